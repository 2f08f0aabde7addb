// The input side of a chart: pointer, wheel, double-click, context-menu and key handling on the
// overlay canvas. It pans, zooms and rescales the view, drags indicator-pane separators and
// trade lines, picks bars, and makes, selects, moves, reshapes, copies, pastes and removes the
// symbol's drawings through its `DrawingStore`. Tools are reached only through `ToolDef`.

import {
  cloneDrawing,
  isDrawing,
  newDrawingId,
  visibleOnTimeframe,
  type Drawing,
  type DrawingPoint,
  type DrawingStyle,
} from "../../drawings/model";
import type { DrawingStore } from "../../drawings/store";
import type { DrawingEnv, PaintReach, PixelBox, PixelPoint, SeedHelp, ToolDef } from "../../drawings/tools";
import { mayPaintIn, reachMeetsPlot } from "../../drawings/catalogue/reach";
import { forgetRecorded, readsNewestBar } from "../../drawings/catalogue/recorded";
import { CanvasSettings } from "../../drawings/catalogue/canvas-settings";
import { formatDate } from "../../../base/format";
import { clamp, formatPrice, indexOfTimeFrom, liveRight, SPACING_MAX, SPACING_MIN, DEFAULT_SPACING } from "../view/kernels";
import { isLineLike, type ChartViewEvents, type ViewPane } from "../view/types";
import type { ChartView } from "../view/ChartView";

export type DragKind = "plot" | "price" | "time" | "sep" | "handle" | "body" | "create" | "trade" | "brush";

export interface DragState {
  kind: DragKind;
  pane: ViewPane;
  x: number;
  y: number;
  right: number;
  min: number;
  max: number;
  spacing: number;
  moved: boolean;
  handle: number;
  idx0: number;
  price0: number;
  orig: DrawingPoint[];
  origIdx: number[];
  h0: number;
  /** Bars prepended during the drag move its indices along. */
  shift(count: number): void;
}

type Zone = "plot" | "price" | "time" | "sep";

/** The page's drawing clipboard: one JSON text shared by every chart of the page. */
export interface DrawingClipboard {
  text: string;
}

/** What the input needs beyond the view: the catalogue, the tools' looks and the page's clipboard. */
export interface DrawingDeps {
  tool(type: string): ToolDef | undefined;
  newDrawingStyle(type: string): DrawingStyle;
  clipboard: DrawingClipboard;
}

/** The view the input drives: the view model plus its overlay canvas and theme. */
export type InputView = ChartView;

const RIGHT_EDGE_MENU_PX = 22;
const TRADE_LINE_PX = 5;
const HANDLE_PX = 8.5;
const SEP_PX = 3;
const MOVE_PX = 4;
const SAMPLE_MS = 90;
const FLING_GAP_MS = 60;
const FLING_MIN = 0.25;
const FLING_MAX = 6;
const MAGNET_PX = 26;
const BRUSH_STEP_PX = 2.5;
const PASTE_BARS = 4;
const PASTE_SHARE = 0.03;

const ZOOM_RECT_ALPHA = 0.12;
const SNAP_ALPHA = 0.25;

/** `#rrggbb` with an opacity, as canvas colour text. */
function withAlpha(color: string, alpha: number): string {
  const m = /^#([0-9a-f]{6})$/i.exec(color);
  if (!m) return color;
  const n = parseInt(m[1]!, 16);
  return `rgba(${n >> 16},${(n >> 8) & 255},${n & 255},${alpha})`;
}

/** Drawings whose price is tagged on the price axis. */
const AXIS_TAGGED = new Set(["hline", "hray", "cross"]);

export class ChartInput {
  store: DrawingStore | null = null;
  tool: string | null = null;
  selectedId = "";
  hoverId = "";
  creating: Drawing | null = null;
  placed = 0;
  zoom: { x0: number; y0: number; x1: number; y1: number } | null = null;
  snapMark: { index: number; price: number } | null = null;
  dragState: DragState | null = null;
  /** Counts the changes made in place to the drawing `changing` gives. */
  editVersion = 0;
  private ctrl = false;
  private readonly listeners: [string, EventListener, AddEventListenerOptions?][] = [];

  constructor(
    private readonly view: InputView,
    private readonly deps: DrawingDeps,
  ) {
    const on = <K extends keyof HTMLElementEventMap>(type: K, fn: (ev: HTMLElementEventMap[K]) => void, opts?: AddEventListenerOptions) =>
      this.listeners.push([type, fn as EventListener, opts]);
    on("pointerdown", (ev) => this.press(ev));
    on("pointermove", (ev) => this.move(ev));
    on("pointerup", (ev) => this.release(ev));
    on("pointercancel", (ev) => this.release(ev));
    on("pointerleave", () => this.leave());
    on("wheel", (ev) => this.wheel(ev), { passive: false });
    on("dblclick", (ev) => this.doubleClick(ev));
    on("contextmenu", (ev) => this.rightClick(ev));
    on("keydown", (ev) => this.key(ev));
    for (const [type, fn, opts] of this.listeners) view.over.addEventListener(type, fn, opts);
  }

  destroy(): void {
    for (const [type, fn, opts] of this.listeners) this.view.over.removeEventListener(type, fn, opts);
  }

  private get events(): ChartViewEvents {
    return this.view.events;
  }

  // -------------------------------------------------------------------------------------------
  // Public operations.

  /** Whether the chart has drawings of its symbol to paint. */
  get hasDrawings(): boolean {
    return (this.store?.list.length ?? 0) > 0;
  }

  setStore(store: DrawingStore | null): void {
    this.store = store;
    this.creating = null;
    this.placed = 0;
    this.selectedId = "";
    this.hoverId = "";
    this.view.invalidate();
  }

  setTool(type: string | null): void {
    this.tool = type;
    this.creating = null;
    this.placed = 0;
    if (type) this.selectedId = "";
    this.view.over.style.cursor = "crosshair";
    this.view.invalidate();
  }

  select(id: string | null): void {
    const next = id ?? "";
    if (next === this.selectedId) return;
    this.selectedId = next;
    this.events.onSelect?.(this.selected);
    this.view.invalidate();
  }

  get selected(): Drawing | null {
    return this.store?.get(this.selectedId) ?? null;
  }

  /**
   * The drawing the pointer is changing in place (the one being made, or the selected one while
   * its handle or body is dragged), or null. Its changes go through `edited`, which leaves the
   * drawings it does not touch as painted.
   */
  changing(): Drawing | null {
    if (this.creating) return this.creating;
    const d = this.dragState;
    return d && d.moved && (d.kind === "handle" || d.kind === "body") ? this.selected : null;
  }

  /** The drawing `changing` gives has changed in place: it is painted again, the others stay as painted. */
  private edited(): void {
    this.editVersion++;
    this.view.invalidate(true, true, false);
  }

  redraw(): void {
    if (this.selectedId && !this.store?.get(this.selectedId)) this.selectedId = "";
    if (this.hoverId && !this.store?.get(this.hoverId)) this.hoverId = "";
    this.view.invalidate();
  }

  /** Adds a drawing given in times and prices; false without a store or bars. */
  place(d: Drawing): boolean {
    if (!this.store || this.view.series.length === 0) return false;
    const tool = this.deps.tool(d.type);
    if (tool?.seed && d.points.length === 1) d.points = tool.seed(d.points[0]!, this.seedHelp());
    tool?.onCreate?.(this.env(this.view.over.getContext("2d")!, false), d);
    this.store.add(d);
    this.view.invalidate();
    return true;
  }

  copySelected(): boolean {
    const d = this.selected;
    if (!d) return false;
    const text = JSON.stringify(d);
    this.deps.clipboard.text = text;
    void navigator.clipboard?.writeText(text).catch(() => {});
    return true;
  }

  /** Adds a copy of a copied drawing: at the pointer when it is over the price pane, else a little on. */
  pasteDrawing(text: string): boolean {
    if (!this.store || this.view.series.length === 0) return false;
    let d: Drawing;
    try {
      const v: unknown = JSON.parse(text);
      if (!isDrawing(v) || v.points.length === 0 || !this.deps.tool(v.type)) return false;
      d = cloneDrawing(v);
    } catch {
      return false;
    }
    d.id = newDrawingId();
    delete d.locked;
    delete d.hidden;
    const m = this.view.mouse;
    const main = this.view.panes[0]!;
    let bars: number;
    let dp: number;
    if (m && this.zoneAt(m.x, m.y).zone === "plot" && this.zoneAt(m.x, m.y).pane === main) {
      const first = d.points[0]!;
      bars = Math.round(this.view.indexAt(m.x) - this.view.indexOfTime(first.t));
      dp = this.view.priceIn(main, m.y) - first.p;
    } else {
      bars = PASTE_BARS;
      dp = (main.scale.max - main.scale.min) * PASTE_SHARE;
    }
    this.shiftPoints(d, bars, dp);
    this.store.add(d);
    this.select(d.id);
    return true;
  }

  cloneSelected(): boolean {
    const src = this.selected;
    if (!src || !this.store) return false;
    const d = cloneDrawing(src);
    d.id = newDrawingId();
    delete d.locked;
    const main = this.view.panes[0]!;
    this.shiftPoints(d, PASTE_BARS, (main.scale.max - main.scale.min) * PASTE_SHARE);
    this.store.add(d);
    this.select(d.id);
    return true;
  }

  removeSelected(): void {
    const id = this.selectedId;
    if (!id) return;
    this.select(null);
    this.store?.remove(id);
    this.view.invalidate();
  }

  /** Moves every point by whole bars (so a shape keeps itself across weekends) and by a price. */
  private shiftPoints(d: Drawing, bars: number, dp: number): void {
    for (const p of d.points) {
      p.t = this.view.timeOfIndex(Math.round(this.view.indexOfTime(p.t)) + bars);
      p.p += dp;
    }
  }

  // -------------------------------------------------------------------------------------------
  // Geometry.

  zoneAt(x: number, y: number): { zone: Zone; pane: ViewPane } {
    const v = this.view;
    const panes = v.panes;
    if (y > v.plotBottom) return { zone: "time", pane: panes[0]! };
    let pane = panes[0]!;
    for (const p of panes) if (p.top <= y) pane = p;
    if (x < v.plotW && pane !== panes[0] && y - pane.top <= SEP_PX) return { zone: "sep", pane };
    if (x >= v.plotW) return { zone: "price", pane };
    return { zone: "plot", pane };
  }

  private onPricePlot(x: number, y: number): boolean {
    const z = this.zoneAt(x, y);
    return z.zone === "plot" && z.pane === this.view.panes[0];
  }

  private nearestBar(x: number): number {
    return clamp(Math.round(this.view.indexAt(x)), 0, Math.max(0, this.view.series.length - 1));
  }

  private get locked(): boolean {
    return this.view.opts.lockDrawings;
  }

  private kept: DrawingEnv | null = null;

  /** The drawing environment of this frame; one object reused across the drawings of a pass. */
  env(c: CanvasRenderingContext2D, selected: boolean): DrawingEnv {
    const e = this.kept ?? this.freshEnv(c);
    this.kept = e;
    const v = this.view;
    const digits = v.meta.digits;
    const pipBase = v.contract?.pip ?? Math.pow(10, -digits);
    e.c = c;
    e.w = v.plotW;
    e.h = v.panes[0]!.h;
    e.s = v.series;
    e.pip = v.contract ? pipBase : digits === 5 || digits === 3 ? pipBase * 10 : pipBase;
    e.contract = v.contract;
    e.bg = v.theme.bg;
    e.text = v.theme.textStrong;
    e.up = v.theme.up;
    e.down = v.theme.down;
    e.selected = selected;
    return e;
  }

  private freshEnv(c: CanvasRenderingContext2D): DrawingEnv {
    const v = this.view;
    const main = v.panes[0]!;
    const digits = v.meta.digits;
    const pipBase = v.contract?.pip ?? Math.pow(10, -digits);
    return {
      c,
      w: v.plotW,
      h: main.h,
      fmt: (p) => formatPrice(p, v.meta.digits),
      y: (p) => v.yIn(v.panes[0]!, p),
      idx: (t) => v.indexOfTime(t),
      x: (i) => v.xOf(i) + 0.5,
      s: v.series,
      pip: v.contract ? pipBase : digits === 5 || digits === 3 ? pipBase * 10 : pipBase,
      when: (t) => formatDate(t + v.meta.shift(t), v.meta.tfSeconds, v.dateLook),
      contract: v.contract,
      bg: v.theme.bg,
      text: v.theme.textStrong,
      up: v.theme.up,
      down: v.theme.down,
      selected: false,
    };
  }

  /**
   * The box a drawing's points span in the plot, as `pixels` places them: the places of its first
   * and last times and of its lowest and highest prices, the maps from both being monotonic.
   */
  private readonly boxOf = (d: Drawing): PixelBox => {
    const v = this.view;
    const main = v.panes[0]!;
    let t0 = Infinity;
    let t1 = -Infinity;
    let p0 = Infinity;
    let p1 = -Infinity;
    // Math.min and Math.max carry a NaN through, so the box is not finite when a point is not.
    for (const p of d.points) {
      t0 = Math.min(t0, p.t);
      t1 = Math.max(t1, p.t);
      p0 = Math.min(p0, p.p);
      p1 = Math.max(p1, p.p);
    }
    const hints = this.barHints(d);
    const x0 = v.xOf(this.indexOfTime(t0, hints, d.points.length)) + 0.5;
    const x1 = v.xOf(this.indexOfTime(t1, hints, d.points.length + 1)) + 0.5;
    const y0 = v.yIn(main, p0);
    const y1 = v.yIn(main, p1);
    const box = this.boxScratch;
    box.left = Math.min(x0, x1);
    box.right = Math.max(x0, x1);
    box.top = Math.min(y0, y1);
    box.bottom = Math.max(y0, y1);
    return box;
  };

  private readonly boxScratch: PixelBox = { left: 0, top: 0, right: 0, bottom: 0 };

  /**
   * The bar each time of a drawing (its points', then its first and last) fell in when last
   * placed, where `indexOfTime` looks first: only ever a hint, checked against the bars' times.
   */
  private readonly lastBars = new WeakMap<Drawing, Int32Array>();

  private barHints(d: Drawing): Int32Array {
    let hints = this.lastBars.get(d);
    if (!hints || hints.length < d.points.length + 2) this.lastBars.set(d, (hints = new Int32Array(d.points.length + 2).fill(-1)));
    return hints;
  }

  /**
   * The chart's fractional bar index of time `t`, looked for first in the bar `hints[k]` holds: a
   * drawing's points keep their bars from frame to frame, and two reads of the bars' times cost
   * far less than a search of tens of thousands of them, a cache miss a step once the frame's
   * painting has moved the times out of the processor's caches.
   */
  private indexOfTime(t: number, hints: Int32Array, k: number): number {
    const v = this.view;
    const s = v.series;
    const i = indexOfTimeFrom(s.time, s.length, v.meta.tfSeconds, t, hints[k]!);
    hints[k] = Math.floor(i);
    return i;
  }

  private pixels(d: Drawing, out: PixelPoint[] = []): PixelPoint[] {
    const v = this.view;
    const main = v.panes[0]!;
    const hints = this.barHints(d);
    out.length = d.points.length;
    for (let i = 0; i < d.points.length; i++) {
      const p = d.points[i]!;
      const o = out[i] ?? { x: 0, y: 0 };
      o.x = v.xOf(this.indexOfTime(p.t, hints, i)) + 0.5;
      o.y = v.yIn(main, p.p);
      out[i] = o;
    }
    return out;
  }

  seedHelp(): SeedHelp {
    const v = this.view;
    return {
      shift: (t, n) => v.timeOfIndex(Math.round(v.indexOfTime(t)) + n),
      span: v.panes[0]!.scale.max - v.panes[0]!.scale.min,
      visibleBars: v.plotW / v.spacing,
    };
  }

  private hitScratch: PixelPoint[] = [];
  private handleScratch: PixelPoint[] = [];

  /** A drawing's handles in pixels: its points, and for a two-point box its corners and edge middles. */
  handles(d: Drawing, pts: PixelPoint[], out: PixelPoint[] = this.handleScratch): PixelPoint[] {
    out.length = 0;
    for (const p of pts) out.push(p);
    if (this.deps.tool(d.type)?.box && pts.length === 2) {
      const [a, b] = [pts[0]!, pts[1]!];
      const mx = (a.x + b.x) / 2;
      const my = (a.y + b.y) / 2;
      out.push({ x: a.x, y: b.y }, { x: b.x, y: a.y }, { x: mx, y: a.y }, { x: mx, y: b.y }, { x: a.x, y: my }, { x: b.x, y: my });
    }
    return out;
  }

  /** The drawing under (x, y): the selected drawing's handles first, then the shown drawings from the top. */
  hitDrawing(x: number, y: number): { d: Drawing; handle: number } | null {
    const store = this.store;
    if (!store || this.view.opts.hideDrawings) return null;
    const sel = this.selected;
    if (sel && !sel.hidden) {
      const pts = this.handles(sel, this.pixels(sel, this.hitScratch));
      for (let i = 0; i < pts.length; i++) if (Math.hypot(pts[i]!.x - x, pts[i]!.y - y) <= HANDLE_PX) return { d: sel, handle: i };
    }
    const tf = this.view.meta.tfSeconds;
    const ctx = this.view.over.getContext("2d")!;
    for (let i = store.list.length - 1; i >= 0; i--) {
      const d = store.list[i]!;
      if (d.hidden || !visibleOnTimeframe(d, tf)) continue;
      const tool = this.deps.tool(d.type);
      if (!tool || d.points.length === 0) continue;
      if (tool.hit(this.env(ctx, d.id === this.selectedId), d, this.pixels(d, this.hitScratch), x, y)) return { d, handle: -1 };
    }
    return null;
  }

  /** The magnet's price for a pointer at (x, y), or null when nothing is near enough. */
  magnetAt(x: number, y: number): { index: number; price: number } | null {
    const v = this.view;
    if (!v.opts.magnet || v.series.length === 0) return null;
    const i = Math.round(v.indexAt(x));
    if (i < 0 || i >= v.series.length) return null;
    const cols = v.priceColumns();
    const candidates = isLineLike(v.type)
      ? [cols.close[i]!]
      : v.type === "highlow"
        ? [cols.high[i]!, cols.low[i]!]
        : [cols.open[i]!, cols.high[i]!, cols.low[i]!, cols.close[i]!];
    const main = v.panes[0]!;
    let best: number | null = null;
    let bestD = Infinity;
    for (const p of candidates) {
      const dy = Math.abs(v.yIn(main, p) - y);
      if (dy < bestD) {
        bestD = dy;
        best = p;
      }
    }
    if (best === null || (bestD >= MAGNET_PX && !v.opts.magnetStrong)) return null;
    return { index: i, price: best };
  }

  pointAt(x: number, y: number, free: boolean, noMagnet: boolean): DrawingPoint {
    const v = this.view;
    const index = v.indexAt(x);
    let price = v.priceIn(v.panes[0]!, y);
    this.snapMark = null;
    if (!noMagnet && !free) {
      const snap = this.magnetAt(x, y);
      if (snap) {
        price = snap.price;
        this.snapMark = snap;
      }
    }
    return { t: v.timeOfIndex(free ? index : Math.round(index)), p: price };
  }

  pointFor(x: number, y: number, ev: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }, anchor: DrawingPoint | null): DrawingPoint {
    const noMagnet = ev.ctrlKey || ev.metaKey;
    if (!ev.shiftKey || !anchor) return this.pointAt(x, y, false, noMagnet);
    const v = this.view;
    const main = v.panes[0]!;
    const ax = v.xOf(v.indexOfTime(anchor.t));
    const ay = v.yIn(main, anchor.p);
    const dx = x - ax;
    const dy = y - ay;
    const angle = Math.round(Math.atan2(dy, dx) / (Math.PI / 4)) * 45;
    this.snapMark = null;
    const a = ((angle % 180) + 180) % 180;
    if (a === 0) return { t: v.timeOfIndex(Math.round(v.indexAt(x))), p: anchor.p };
    if (a === 90) return { t: anchor.t, p: v.priceIn(main, y) };
    // a 45° line on screen: as far up or down as it runs across
    const sign = Math.sign(dy) || 1;
    return { t: v.timeOfIndex(Math.round(v.indexAt(x))), p: v.priceIn(main, ay + sign * Math.abs(dx)) };
  }

  // -------------------------------------------------------------------------------------------
  // Drawing creation.

  private toolDef(): ToolDef | undefined {
    return this.tool ? this.deps.tool(this.tool) : undefined;
  }

  private placePoint(pt: DrawingPoint): void {
    const d = this.creating;
    const tool = this.toolDef();
    if (!d || !tool) return;
    d.points[this.placed] = pt;
    this.placed++;
    if (tool.clicks > 0 && this.placed >= tool.clicks) {
      d.points.length = this.placed;
      this.finishCreate();
    } else d.points[this.placed] = { ...pt };
  }

  private startDrawing(pt: DrawingPoint, tool: ToolDef): void {
    const d: Drawing = { id: newDrawingId(), type: tool.type, points: [pt], style: this.deps.newDrawingStyle(tool.type) };
    this.creating = d;
    this.placed = 1;
    if (tool.clicks === 1) {
      if (tool.seed) d.points = tool.seed(pt, this.seedHelp());
      this.finishCreate();
      return;
    }
    if (tool.clicks !== 0) d.points.push({ ...pt });
  }

  finishCreate(): void {
    const d = this.creating;
    const tool = this.toolDef();
    if (!d || !tool || !this.store) return;
    this.creating = null;
    this.placed = 0;
    this.snapMark = null;
    tool.onCreate?.(this.env(this.view.over.getContext("2d")!, true), d);
    this.store.add(d);
    this.select(d.id);
    if (!this.view.opts.stay) {
      this.tool = null;
      this.events.onToolChange?.(null);
    }
    if (tool.picture) this.events.onEditDrawing?.(d);
    this.view.invalidate();
  }

  /** Finishes an open-ended drawing with the points fixed so far (dropped with fewer than two). */
  private finishOpen(dropLast: boolean): void {
    const d = this.creating;
    if (!d) return;
    const keep = this.placed - (dropLast ? 1 : 0);
    d.points.length = Math.max(0, keep);
    this.placed = d.points.length;
    if (d.points.length < 2) this.dropCreate();
    else this.finishCreate();
  }

  private dropCreate(): void {
    this.creating = null;
    this.placed = 0;
    this.snapMark = null;
    this.view.invalidate();
  }

  private get openEnded(): boolean {
    return !!this.creating && (this.toolDef()?.clicks ?? 0) < 0;
  }

  // -------------------------------------------------------------------------------------------
  // Pointer handling.

  private newDrag(kind: DragKind, pane: ViewPane, x: number, y: number): DragState {
    const v = this.view;
    const main = v.panes[0]!;
    const d: DragState = {
      kind,
      pane,
      x,
      y,
      right: v.right,
      min: pane.scale.min,
      max: pane.scale.max,
      spacing: v.spacing,
      moved: false,
      handle: -1,
      idx0: v.indexAt(x),
      price0: v.priceIn(main, y),
      orig: [],
      origIdx: [],
      h0: pane.h,
      shift(count: number) {
        d.right += count;
        d.idx0 += count;
        for (let i = 0; i < d.origIdx.length; i++) d.origIdx[i]! += count;
      },
    };
    this.dragState = d;
    v.drag = d;
    return d;
  }

  private press(ev: PointerEvent): void {
    if (ev.button !== 0) return;
    const v = this.view;
    const x = ev.offsetX;
    const y = ev.offsetY;
    v.over.focus({ preventScroll: true });
    try {
      v.over.setPointerCapture(ev.pointerId);
    } catch {
      // a synthetic pointer the page does not know
    }
    v.velocity = 0;
    v.targetRight = null;
    v.targetSpacing = v.spacing;
    v.samples.length = 0;
    v.samples.push({ x, t: ev.timeStamp });
    this.ctrl = ev.ctrlKey || ev.metaKey;

    const { zone, pane } = this.zoneAt(x, y);
    const main = v.panes[0]!;
    const onPrice = zone === "plot" && pane === main;
    const mode = v.opts.mode;
    if ((mode === "eraser" || mode === "zoom") && onPrice) {
      if (mode === "eraser") {
        const hit = this.hitDrawing(x, y);
        if (hit && !hit.d.locked && !this.locked) {
          if (hit.d.id === this.selectedId) this.select(null);
          this.store?.remove(hit.d.id);
          v.invalidate();
        }
      } else this.zoom = { x0: x, y0: y, x1: x, y1: y };
      return;
    }
    const bars = v.series.length > 0;
    if (zone === "plot" && !this.tool && !v.pickMode && bars && x >= v.plotW - RIGHT_EDGE_MENU_PX) {
      const index = this.nearestBar(x);
      this.events.onContextMenu?.({
        clientX: ev.clientX,
        clientY: ev.clientY,
        price: v.priceIn(pane, y),
        index,
        time: v.series.time[index]!,
      });
      return;
    }
    if (v.pickMode && zone === "plot") {
      if (bars) this.events.onPickBar?.(this.nearestBar(x));
      return;
    }
    if (onPrice && this.pressPricePlot(ev, x, y)) return;
    const kind: DragKind = zone;
    this.newDrag(kind, pane, x, y);
  }

  /** A press on the price pane's plot; true when it started something of its own. */
  private pressPricePlot(ev: PointerEvent, x: number, y: number): boolean {
    const v = this.view;
    const main = v.panes[0]!;
    const tool = this.toolDef();
    if (!tool) {
      for (let i = v.tradeLines.length - 1; i >= 0; i--) {
        const line = v.tradeLines[i]!;
        if (line.draggable && Math.abs(v.yIn(main, line.price) - y) <= TRADE_LINE_PX) {
          const d = this.newDrag("trade", main, x, y);
          d.handle = i;
          v.tradeLineDrag = line.id;
          return true;
        }
      }
    }
    if (!this.store) return false;
    if (tool) {
      if (v.series.length === 0) return true;
      if (this.creating) {
        const anchor = tool.clicks !== 0 ? (this.creating.points[this.placed - 1] ?? null) : null;
        this.placePoint(this.pointFor(x, y, ev, anchor));
        if (this.creating) this.newDrag("create", main, x, y);
      } else {
        const pt = tool.clicks === 0 ? this.pointAt(x, y, true, true) : this.pointAt(x, y, false, ev.ctrlKey || ev.metaKey);
        this.startDrawing(pt, tool);
        if (this.creating) this.newDrag(tool.clicks === 0 ? "brush" : "create", main, x, y);
      }
      v.invalidate();
      return true;
    }
    const hit = this.hitDrawing(x, y);
    if (!hit) {
      this.select(null);
      return false;
    }
    let target = hit.d;
    const wantsCopy = (ev.ctrlKey || ev.metaKey) && hit.handle < 0;
    if (wantsCopy && !this.locked && !target.locked) {
      target = cloneDrawing(target);
      target.id = newDrawingId();
      delete target.locked;
      this.store.add(target);
    }
    this.select(target.id);
    if (target.locked || this.locked) return true;
    this.store.checkpoint();
    const d = this.newDrag(hit.handle >= 0 ? "handle" : "body", main, x, y);
    d.handle = hit.handle;
    d.orig = target.points.map((p) => ({ ...p }));
    d.origIdx = target.points.map((p) => v.indexOfTime(p.t));
    return true;
  }

  private move(ev: PointerEvent): void {
    const v = this.view;
    const x = ev.offsetX;
    const y = ev.offsetY;
    v.pointerAt(x, y);
    if (this.zoom) {
      this.zoom.x1 = x;
      this.zoom.y1 = y;
      v.invalidate(false, true);
    }
    const d = this.dragState;
    if (!d) {
      this.hover(ev, x, y);
      return;
    }
    const dx = x - d.x;
    const dy = y - d.y;
    if (!d.moved && Math.hypot(dx, dy) > MOVE_PX) d.moved = true;
    const main = v.panes[0]!;
    switch (d.kind) {
      case "plot": {
        v.right = d.right - dx / d.spacing;
        const s = d.pane.scale;
        if (!s.auto) {
          const log = v.opts.logScale && d.pane === main && d.min > 0;
          if (log) {
            const k = Math.exp((dy / d.pane.h) * Math.log(d.max / d.min));
            s.min = d.min * k;
            s.max = d.max * k;
          } else {
            const shift = (dy * (d.max - d.min)) / d.pane.h;
            s.min = d.min + shift;
            s.max = d.max + shift;
          }
        }
        const samples = v.samples;
        samples.push({ x, t: ev.timeStamp });
        while (samples.length > 2 && ev.timeStamp - samples[0]!.t > SAMPLE_MS) samples.shift();
        v.invalidate();
        break;
      }
      case "price": {
        const s = d.pane.scale;
        s.auto = false;
        const half = ((d.max - d.min) / 2) * Math.exp(0.006 * dy);
        const mid = (d.max + d.min) / 2;
        s.min = mid - half;
        s.max = mid + half;
        v.invalidate();
        break;
      }
      case "time":
        v.spacing = v.targetSpacing = clamp(d.spacing * Math.exp(-0.006 * dx), SPACING_MIN, SPACING_MAX);
        v.right = d.right;
        v.invalidate();
        break;
      case "sep": {
        const uid = d.pane.run?.inst.uid;
        if (uid) {
          v.weights.set(uid, clamp((d.h0 - dy) / v.plotBottom, 0.08, 0.6));
          v.layout();
          v.invalidate();
        }
        break;
      }
      case "handle":
      case "body":
        if (d.moved) this.reshape(d, ev, x, y);
        break;
      case "create":
        if (d.moved && this.creating) {
          this.creating.points[this.placed] = this.pointFor(x, y, ev, this.creating.points[this.placed - 1] ?? null);
          this.edited();
        }
        break;
      case "trade":
        if (d.moved) {
          const line = v.tradeLines[d.handle];
          if (line) line.price = v.priceIn(main, clamp(y, 1, main.h - 1));
          v.invalidate();
        }
        break;
      case "brush": {
        const c = this.creating;
        if (!c) break;
        const last = c.points[c.points.length - 1]!;
        const lx = v.xOf(v.indexOfTime(last.t));
        const ly = v.yIn(main, last.p);
        if (Math.hypot(x - lx, y - ly) > BRUSH_STEP_PX) {
          c.points.push(this.pointAt(x, y, true, true));
          this.placed = c.points.length;
          this.edited();
        }
        break;
      }
    }
  }

  private reshape(d: DragState, ev: PointerEvent, x: number, y: number): void {
    const v = this.view;
    const target = this.selected;
    if (!target) return;
    if (d.kind === "body") {
      const bars = Math.round(v.indexAt(x) - d.idx0);
      const dp = v.priceIn(v.panes[0]!, y) - d.price0;
      for (let i = 0; i < target.points.length && i < d.orig.length; i++) {
        target.points[i] = { t: v.timeOfIndex(d.origIdx[i]! + bars), p: d.orig[i]!.p + dp };
      }
    } else {
      const tool = this.deps.tool(target.type);
      const h = d.handle;
      if (tool?.box && h >= 2 && target.points.length === 2) {
        this.reshapeBox(target, h, ev, x, y);
        this.edited();
        return;
      }
      let anchor: DrawingPoint | null = null;
      if (tool && tool.clicks !== 1) anchor = h > 0 ? target.points[h - 1]! : (target.points[1] ?? null);
      target.points[h] = this.pointFor(x, y, ev, anchor);
      tool?.normalize?.(target, h);
    }
    this.edited();
  }

  /** A box's corner or edge handle moves one coordinate of each point, or one of one point. */
  private reshapeBox(d: Drawing, h: number, ev: PointerEvent, x: number, y: number): void {
    const [a, b] = [d.points[0]!, d.points[1]!];
    const noMagnet = ev.ctrlKey || ev.metaKey;
    if (h === 2) {
      const pt = this.pointFor(x, y, ev, { t: b.t, p: a.p });
      a.t = pt.t;
      b.p = pt.p;
    } else if (h === 3) {
      const pt = this.pointFor(x, y, ev, { t: a.t, p: b.p });
      a.p = pt.p;
      b.t = pt.t;
    } else if (h === 4 || h === 5) (h === 4 ? a : b).p = this.pointAt(x, y, false, noMagnet).p;
    else (h === 6 ? a : b).t = this.pointAt(x, y, false, true).t;
  }

  private hover(ev: PointerEvent, x: number, y: number): void {
    const v = this.view;
    const main = v.panes[0]!;
    if (this.creating && this.toolDef()?.clicks !== 0) {
      this.creating.points[this.placed] = this.pointFor(x, y, ev, this.creating.points[this.placed - 1] ?? null);
      this.edited();
      return;
    }
    const { zone } = this.zoneAt(x, y);
    const onPrice = zone === "plot" && this.onPricePlot(x, y);
    const tool = this.toolDef();
    const hadSnap = this.snapMark !== null;
    if (tool && tool.clicks !== 0 && onPrice && !(ev.ctrlKey || ev.metaKey)) this.magnetMark(x, y);
    else this.snapMark = null;
    let cursor = "crosshair";
    let hoverId = "";
    if (zone === "price") cursor = "ns-resize";
    else if (zone === "time") cursor = "ew-resize";
    else if (zone === "sep") cursor = "row-resize";
    else if (onPrice && !tool) {
      if (v.tradeLines.some((l) => l.draggable && Math.abs(v.yIn(main, l.price) - y) <= TRADE_LINE_PX)) cursor = "ns-resize";
      else {
        const hit = this.hitDrawing(x, y);
        if (hit) {
          hoverId = hit.d.id;
          const boxEdge = hit.handle >= 4 && !!this.deps.tool(hit.d.type)?.box;
          cursor = hit.handle < 0 ? "pointer" : boxEdge ? (hit.handle < 6 ? "ns-resize" : "ew-resize") : "grab";
        }
      }
    }
    if (v.over.style.cursor !== cursor) v.over.style.cursor = cursor;
    if (hoverId !== this.hoverId || hadSnap || this.snapMark) {
      this.hoverId = hoverId;
      v.invalidate(false, true);
    }
  }

  private magnetMark(x: number, y: number): void {
    this.snapMark = this.magnetAt(x, y);
  }

  private release(ev: PointerEvent): void {
    const v = this.view;
    const d = this.dragState;
    this.dragState = null;
    v.drag = null;
    this.snapMark = null;
    try {
      if (v.over.hasPointerCapture(ev.pointerId)) v.over.releasePointerCapture(ev.pointerId);
    } catch {
      // nothing captured
    }
    if (this.zoom) {
      const z = this.zoom;
      this.zoom = null;
      this.zoomInto(z);
    }
    if (!d) return;
    switch (d.kind) {
      case "handle":
      case "body":
        if (d.moved) this.store?.changed();
        else this.store?.discardCheckpoint();
        this.events.onSelect?.(this.selected);
        break;
      case "create":
        if (d.moved && this.creating) this.placePoint(this.pointFor(ev.offsetX, ev.offsetY, ev, this.creating.points[this.placed - 1] ?? null));
        break;
      case "brush":
        if (this.creating && this.creating.points.length > 1) this.finishCreate();
        else this.dropCreate();
        break;
      case "trade": {
        const line = v.tradeLines[d.handle];
        v.tradeLineDrag = null;
        if (d.moved && line) this.events.onTradeLineDrop?.(line.id, line.price);
        v.applyPendingTradeLines();
        break;
      }
      case "plot": {
        const s = v.samples;
        if (s.length >= 2) {
          const first = s[0]!;
          const last = s[s.length - 1]!;
          const elapsed = last.t - first.t;
          if (ev.timeStamp - last.t < FLING_GAP_MS && elapsed > 0) {
            const vel = (last.x - first.x) / elapsed;
            if (Math.abs(vel) > FLING_MIN) v.velocity = clamp(vel, -FLING_MAX, FLING_MAX);
          }
        }
        break;
      }
    }
    v.invalidate();
  }

  private leave(): void {
    if (this.dragState) return;
    this.view.pointerAt(null, null);
    this.snapMark = null;
    if (this.hoverId) {
      this.hoverId = "";
      this.view.invalidate();
    }
  }

  /** Shows the bars and prices inside a rectangle drawn on the price pane. */
  zoomInto(r: { x0: number; y0: number; x1: number; y1: number }): void {
    const v = this.view;
    const main = v.panes[0]!;
    if (Math.abs(r.x1 - r.x0) < 4 || Math.abs(r.y1 - r.y0) < 4) return;
    const i0 = v.indexAt(Math.min(r.x0, r.x1));
    const i1 = v.indexAt(Math.max(r.x0, r.x1));
    const bars = Math.max(2, i1 - i0);
    v.spacing = v.targetSpacing = clamp(v.plotW / bars, SPACING_MIN, SPACING_MAX);
    v.right = i1;
    v.targetRight = null;
    v.velocity = 0;
    main.scale.auto = false;
    main.scale.max = v.priceIn(main, Math.min(r.y0, r.y1));
    main.scale.min = v.priceIn(main, Math.max(r.y0, r.y1));
    v.invalidate();
  }

  private wheel(ev: WheelEvent): void {
    ev.preventDefault();
    const v = this.view;
    const unit = ev.deltaMode === 1 ? 32 : ev.deltaMode === 2 ? 400 : 1;
    const dx = ev.deltaX * unit;
    const dy = ev.deltaY * unit;
    const x = ev.offsetX;
    const { zone, pane } = this.zoneAt(x, ev.offsetY);
    if (zone === "price") {
      const s = pane.scale;
      s.auto = false;
      const half = ((s.max - s.min) / 2) * Math.exp(0.0012 * dy);
      const mid = (s.max + s.min) / 2;
      s.min = mid - half;
      s.max = mid + half;
      v.invalidate();
      return;
    }
    v.velocity = 0;
    v.targetRight = null;
    if (ev.shiftKey || Math.abs(dx) > Math.abs(dy)) {
      const delta = Math.abs(dx) > Math.abs(dy) ? dx : dy;
      v.right += delta / v.spacing;
    } else {
      const k = ev.ctrlKey ? 0.01 : 0.0016;
      v.targetSpacing = clamp(v.targetSpacing * Math.exp(-dy * k), SPACING_MIN, SPACING_MAX);
      v.zoomAnchor = zone === "time" ? v.plotW : Math.min(x, v.plotW);
    }
    v.invalidate();
  }

  private rightClick(ev: MouseEvent): void {
    ev.preventDefault();
    const v = this.view;
    const x = ev.offsetX;
    const y = ev.offsetY;
    if (!this.onPricePlot(x, y) || v.series.length === 0) return;
    const hit = this.tool ? null : this.hitDrawing(x, y);
    if (hit) this.select(hit.d.id);
    const index = this.nearestBar(x);
    this.events.onContextMenu?.({
      clientX: ev.clientX,
      clientY: ev.clientY,
      price: v.priceIn(v.panes[0]!, y),
      index,
      time: v.series.time[index]!,
      ...(hit ? { drawing: hit.d.id } : {}),
    });
  }

  private doubleClick(ev: MouseEvent): void {
    const v = this.view;
    const x = ev.offsetX;
    const y = ev.offsetY;
    if (this.openEnded) {
      // the double click's second press placed a point of its own, and the following point goes too
      this.finishOpen(true);
      return;
    }
    const { zone, pane } = this.zoneAt(x, y);
    if (zone === "plot" && pane === v.panes[0] && !this.tool) {
      const hit = this.hitDrawing(x, y);
      if (hit) {
        this.select(hit.d.id);
        this.events.onEditDrawing?.(hit.d);
      }
      return;
    }
    if (zone === "plot" && pane.run) this.events.onEditIndicator?.(pane.run.inst.uid);
    else if (zone === "price") {
      pane.scale.auto = true;
      v.invalidate();
    } else if (zone === "time") {
      v.targetSpacing = DEFAULT_SPACING;
      v.zoomAnchor = v.plotW;
      v.scrollToLive();
      // the live edge of the spacing the zoom is going to, not of the one it leaves
      v.targetRight = liveRight(v.last, v.opts.rightBars, DEFAULT_SPACING);
    }
  }

  private key(ev: KeyboardEvent): void {
    if (ev.altKey) return;
    const v = this.view;
    const mod = ev.ctrlKey || ev.metaKey;
    const k = ev.key;
    let handled = true;
    if (mod && (k === "z" || k === "Z")) {
      const changed = ev.shiftKey ? this.store?.redo() : this.store?.undo();
      if (changed) this.redraw();
    } else if (mod && (k === "y" || k === "Y")) {
      if (this.store?.redo()) this.redraw();
    } else if (mod && (k === "c" || k === "C")) {
      handled = this.copySelected();
    } else if (mod && (k === "v" || k === "V")) {
      if (this.deps.clipboard.text && this.store) this.pasteDrawing(this.deps.clipboard.text);
    } else if (mod) {
      handled = false;
    } else if (k === "Enter") {
      if (this.openEnded) this.finishOpen(false);
      else handled = false;
    } else if (k === "Escape") {
      this.escape();
    } else if (k === "Delete" || k === "Backspace") {
      if (this.selectedId) this.removeSelected();
      else handled = false;
    } else if (k === "ArrowLeft" || k === "ArrowRight") {
      v.nav(k === "ArrowLeft" ? "left" : "right");
    } else if (k === "ArrowUp" || k === "ArrowDown") {
      v.nav(k === "ArrowUp" ? "in" : "out");
    } else if (k === "End") {
      v.scrollToLive();
    } else handled = false;
    if (!handled) return;
    ev.preventDefault();
    v.invalidate();
  }

  /** Escape steps back one level at a time. */
  escape(): void {
    const v = this.view;
    if (this.openEnded) this.finishOpen(false);
    else if (v.opts.mode !== "none") this.events.onModeDone?.();
    else if (this.creating) this.dropCreate();
    else if (this.tool) {
      this.tool = null;
      this.events.onToolChange?.(null);
    } else if (v.pickMode) this.events.onPickCancel?.();
    else this.select(null);
  }

  // -------------------------------------------------------------------------------------------
  // Painting into the main canvas (in CSS px, clipped to the price pane by the caller).

  private paintScratch: PixelPoint[] = [];

  /** Whether `paintPointerMarks` may paint anything (a zoom box, a snap mark, a hovered drawing's points). */
  hasPointerMarks(): boolean {
    return !!this.zoom || !!this.snapMark || (!!this.hoverId && this.hoverId !== this.selectedId);
  }

  /**
   * The marks that follow the pointer (zoom rectangle, magnet mark, the hovered drawing's points)
   * go on the overlay canvas, so a pointer move never repaints the chart's picture.
   */
  paintPointerMarks(c: CanvasRenderingContext2D): void {
    const v = this.view;
    const theme = v.theme;
    const main = v.panes[0]!;
    if (this.zoom) {
      const z = this.zoom;
      const x = Math.min(z.x0, z.x1);
      const y = Math.min(z.y0, z.y1);
      const w = Math.abs(z.x1 - z.x0);
      const h = Math.abs(z.y1 - z.y0);
      c.fillStyle = withAlpha(theme.accent, ZOOM_RECT_ALPHA);
      c.fillRect(x, y, w, h);
      c.strokeStyle = theme.accent;
      c.lineWidth = 1;
      c.strokeRect(Math.round(x) + 0.5, Math.round(y) + 0.5, Math.round(w), Math.round(h));
    }
    if (this.snapMark) {
      const sx = v.xOf(this.snapMark.index) + 0.5;
      const sy = v.yIn(main, this.snapMark.price);
      c.beginPath();
      c.arc(sx, sy, 5, 0, Math.PI * 2);
      c.fillStyle = withAlpha(theme.accent, SNAP_ALPHA);
      c.fill();
      c.lineWidth = 1.5;
      c.strokeStyle = theme.accent;
      c.stroke();
    }
    const hovered = this.hoverId && this.hoverId !== this.selectedId ? this.store?.get(this.hoverId) : undefined;
    if (hovered && !hovered.hidden && this.deps.tool(hovered.type)?.clicks !== 0) {
      const pts = this.pixels(hovered, this.paintScratch);
      c.fillStyle = hovered.style.color;
      for (const p of pts) {
        c.beginPath();
        c.arc(p.x, p.y, 2.5, 0, Math.PI * 2);
        c.fill();
      }
    }
  }

  /** The drawings of the store and the one being made, over the price pane's picture. */
  /** The price tags the shown level drawings put on the price axis, in list order. */
  priceTags(): { price: number; color: string }[] {
    const out: { price: number; color: string }[] = [];
    const store = this.store;
    if (!store || this.view.opts.hideDrawings) return out;
    const tf = this.view.meta.tfSeconds;
    for (const d of store.list) {
      if (!AXIS_TAGGED.has(d.type) || d.hidden || d.points.length === 0 || d.style.labels === false || !visibleOnTimeframe(d, tf)) continue;
      out.push({ price: d.points[0]!.p, color: d.style.color });
    }
    return out;
  }

  paint(c: CanvasRenderingContext2D): void {
    const list = this.shown(this.shownScratch);
    this.paintList(c, list, 0, list.length);
  }

  private shownScratch: Drawing[] = [];

  /** The drawings `paint` paints, in its order: the store's shown ones, then the one being made. */
  shown(out: Drawing[]): Drawing[] {
    this.shownCount++;
    out.length = 0;
    const v = this.view;
    const store = this.store;
    const tf = v.meta.tfSeconds;
    if (store && !v.opts.hideDrawings) for (const d of store.list) if (!d.hidden && visibleOnTimeframe(d, tf)) out.push(d);
    if (this.creating) out.push(this.creating);
    return out;
  }

  /**
   * Paints `list[from..to)` (as `shown` made it this frame), in CSS px, clipped by the caller. Each drawing starts
   * from the canvas state the paint began with, so none looks different for the one painted
   * before it (a dashed line took round ends from a trend line before it), and a run of drawings
   * painted apart from the rest looks as it does among them: the settings a drawing may change
   * are put back after it (cheaper than a save and restore around each).
   */
  paintList(c: CanvasRenderingContext2D, list: readonly Drawing[], from: number, to: number): void {
    const state = this.canvasState;
    state.take(c);
    this.checkReachBars();
    const env = this.env(c, false);
    // A drawing left out touched nothing, so nothing needs putting back after it.
    for (let i = from; i < to; i++) if (this.paintOne(env, list[i]!, this.keptReach(list, i))) state.putBack(c);
  }

  private readonly canvasState = new CanvasSettings();

  /** Whether a drawing's picture reads the newest bar, so a tick on that bar may change it. */
  readsNewestBar(d: Drawing): boolean {
    const v = this.view;
    const tool = this.deps.tool(d.type);
    return !!tool && readsNewestBar(tool, d, (t) => v.indexOfTime(t), v.series.length - 1);
  }

  /** `readsNewestBar` of `list[i]` (from `shown`), as kept with its reach. */
  readsNewestBarAt(list: readonly Drawing[], i: number): boolean {
    this.checkReachBars();
    const kept = this.keptReach(list, i);
    return kept ? kept.newest : this.readsNewestBar(list[i]!);
  }

  // Most drawings of a chart scrolled back through its history lie far beside the plot, or above
  // or below it. Each keeps its tool's reach (what of its area holds however the view moves) from
  // frame to frame, by its place in the frame's list, while its points, style and data and the
  // bars stay as they were: a frame tells from it with a few multiplications that a drawing
  // paints nothing in the plot, without placing it or asking its tool. The bars are told apart by
  // their buffer, count, first and last times, timeframe and symbol.
  private readonly reaches: KeptReach[] = [];
  private reachBars = 0;
  /** Counts the lists `shown` made: a frame's passes over its list come after it made it. */
  private shownCount = 0;
  private barsSeen: { s: unknown; time: unknown; n: number; first: number; last: number; tf: number; meta: unknown } = { s: null, time: null, n: -1, first: 0, last: 0, tf: 0, meta: null };

  /** A new count of the bars when they differ from those the kept reaches were found on. */
  private checkReachBars(): void {
    const v = this.view;
    const s = v.series;
    const n = s.length;
    const first = n > 0 ? s.time[0]! : 0;
    const last = n > 0 ? s.time[n - 1]! : 0;
    const b = this.barsSeen;
    if (b.s === s && b.time === s.time && b.n === n && b.first === first && b.last === last && b.tf === v.meta.tfSeconds && b.meta === v.meta) return;
    this.barsSeen = { s, time: s.time, n, first, last, tf: v.meta.tfSeconds, meta: v.meta };
    this.reachBars++;
  }

  /**
   * The reach kept for `list[i]`, found again when the drawing (its points, as the pointer changes
   * them in place too) or the bars changed; null for the drawing being made, always painted, and
   * for a tool that keeps none.
   */
  private keptReach(list: readonly Drawing[], i: number): KeptReach | null {
    const d = list[i]!;
    if (d === this.creating) return null;
    let k = this.reaches[i];
    // Checked against the drawing since the list was made: the frame's second pass over it
    // reads nothing of the drawings it leaves out.
    if (k && k.d === d && k.checked === this.shownCount && k.bars === this.reachBars) return k.has ? k : null;
    let t0 = Infinity;
    let t1 = -Infinity;
    let low = Infinity;
    let high = -Infinity;
    const points = d.points;
    for (let j = 0; j < points.length; j++) {
      const p = points[j]!;
      if (p.t < t0) t0 = p.t;
      if (p.t > t1) t1 = p.t;
      if (p.p < low) low = p.p;
      if (p.p > high) high = p.p;
    }
    if (!k) this.reaches[i] = k = new KeptReach();
    k.checked = this.shownCount;
    // A point not a number fails a comparison, so such a drawing's reach is found every frame.
    if (k.d !== d || k.style !== d.style || k.data !== d.data || k.count !== points.length || k.t0 !== t0 || k.t1 !== t1 || k.low !== low || k.high !== high || k.bars !== this.reachBars) {
      k.d = d;
      k.style = d.style;
      k.data = d.data;
      k.count = points.length;
      k.t0 = t0;
      k.t1 = t1;
      k.low = low;
      k.high = high;
      k.bars = this.reachBars;
      k.out = false;
      const tool = this.deps.tool(d.type);
      k.has = !!tool?.reach;
      if (tool?.reach) {
        tool.reach(this.env(this.kept?.c ?? this.view.over.getContext("2d")!, false), d, k.reach);
        k.newest = this.readsNewestBar(d);
      }
    }
    return k.has ? k : null;
  }

  /** A drawing left out of the frame: nothing of it is in sight to hit. */
  private leftOut(env: DrawingEnv, d: Drawing, kept: KeptReach | null): false {
    if (!kept?.out) forgetRecorded(env, d);
    if (kept) kept.out = true;
    return false;
  }

  /** Paints one drawing with the pass's `env`; false when it was left out without touching the canvas. */
  private paintOne(env: DrawingEnv, d: Drawing, kept: KeptReach | null): boolean {
    if (kept && !reachMeetsPlot(kept.reach, env)) return this.leftOut(env, d, kept);
    const tool = this.deps.tool(d.type);
    if (!tool || d.points.length === 0) return false;
    const c = env.c;
    env.selected = d.id === this.selectedId || d === this.creating;
    // Where the tool can tell from the box its points span, that box is found without placing
    // each point.
    let pts: PixelPoint[] | null = null;
    if (d !== this.creating && tool.area) {
      let area = tool.areaOfBox?.(env, d, this.boxOf) ?? null;
      if (area === null) {
        pts = this.pixels(d, this.paintScratch);
        area = tool.area(env, d, pts);
      }
      if (!mayPaintIn(area, env.w, env.h)) return this.leftOut(env, d, kept);
    }
    if (kept) kept.out = false;
    pts ??= this.pixels(d, this.paintScratch);
    tool.draw(env, d, pts);
    if (d.id === this.selectedId) {
      const hs = this.handles(d, pts);
      c.fillStyle = this.view.theme.bg;
      c.lineWidth = 1.5;
      c.strokeStyle = d.style.color;
      for (let i = 0; i < hs.length; i++) {
        const p = hs[i]!;
        c.beginPath();
        if (i >= 4 && tool.box) c.roundRect(p.x - 4, p.y - 4, 8, 8, 2);
        else c.arc(p.x, p.y, 4.5, 0, Math.PI * 2);
        c.fill();
        c.stroke();
      }
    }
    return true;
  }
}

/** A drawing's reach as a chart keeps it (see `ChartInput.keptReach`), with what it was found from. */
class KeptReach {
  d: Drawing | null = null;
  style: DrawingStyle | null = null;
  data: unknown = undefined;
  count = 0;
  t0 = 0;
  t1 = 0;
  low = 0;
  high = 0;
  bars = -1;
  /** The list `shown` made when it was last checked against the drawing. */
  checked = -1;
  /** Its tool keeps one. */
  has = false;
  readonly reach: PaintReach = { from: 0, to: 0, low: 0, high: 0, barFrom: 0, barTo: 0, left: true, right: true, up: true, down: true, pad: 0, perBar: 0, perSpread: 0, perPlot: 0 };
  /** It reads the newest bar (see `readsNewestBar`). */
  newest = false;
  /** Left out of the frame last painting it, so what it recorded to hit is gone. */
  out = false;
}
