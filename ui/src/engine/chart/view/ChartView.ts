// The canvas chart of one pane: the widget that holds the chart model. It owns the two canvases
// (the picture and the overlay above it), the resize observer, the countdown timer and the frame
// loop; each frame it has the model lay out and hands the renderers the model's paint frame.
// Pointer editing and drawings come on top of it. Callers reach the model through `model`, and
// through the widget's own methods and fields as before.

import type { DateLook } from "../../../base/format";
import type { BarBuffer, FlatBars } from "../../bars";
import type { IndicatorLookup } from "../../indicators/registry";
import type { IndicatorInstance } from "../../indicators/types";
import type { ContractMath } from "../../markets/contract";
import { levelsOf } from "../model/price-scales";
import { ChartModel, type MeasureText, type ShownRange } from "../model/model";
import type { PriceColumns } from "../model/series";
import { axisFont, drawMain, MainScratch } from "../paint/main";
import { drawOverlay, overlayShows } from "../paint/overlay";
import { ChartInput, type DrawingDeps } from "../input/input";
import { defaultDrawingStyle, type Drawing } from "../../drawings/model";
import type { DrawingStore } from "../../drawings/store";
import { loadTools, onToolsLoaded, toolByType, toolsLoaded } from "../../drawings/tools";
import { onPictureLoaded } from "../../drawings/catalogue/pictures";
import { readChartTheme, type ChartTheme } from "../theme";
import { DrawingLayers } from "./drawing-layer";
import { LiveDamage } from "./live-damage";
import { liveFrames } from "./live-frames";
import { COMPARE_COLORS, countdownText, type PriceScale } from "./kernels";
import { chartFacesLoading } from "./typeface";
import type {
  AxisEvent,
  ChartMarker,
  ChartMeta,
  ChartOptions,
  ChartType,
  ChartViewEvents,
  CompareSeries,
  FootprintData,
  IndicatorRun,
  LegendInfo,
  TradeLine,
  ViewPane,
} from "./types";

const COUNTDOWN_MS = 500;
/** Longest the overlay's first clearing paint waits for an idle moment. */
const OVERLAY_CATCH_UP_MS = 2_000;
/** How often a chart holding the live feed's changes looks whether it may paint them. */
const LIVE_HOLD_MS = 250;

/** Whether the rectangles at `i` of `a` and at `k` of `b` (x, y, w, h) are the same. */
function sameRect(a: readonly number[], i: number, b: readonly number[], k: number): boolean {
  return a[i] === b[k] && a[i + 1] === b[k + 1] && a[i + 2] === b[k + 2] && a[i + 3] === b[k + 3];
}

export class ChartView {
  readonly model: ChartModel;
  readonly host: HTMLElement;
  readonly main: HTMLCanvasElement;
  readonly over: HTMLCanvasElement;
  readonly mctx: CanvasRenderingContext2D;
  readonly octx: CanvasRenderingContext2D;
  theme: ChartTheme;
  raf = 0;
  lastFrame = 0;
  private readonly ro: ResizeObserver;
  private readonly timer: ReturnType<typeof setInterval>;
  private readonly motionQuery: MediaQueryList | null;
  private readonly scratch = new MainScratch();
  private readonly measure: MeasureText = (t) => this.mctx.measureText(t).width;
  /** The drawings, kept between frames that change nothing they show. */
  private readonly layers: DrawingLayers;
  private readonly shownScratch: Drawing[] = [];
  private destroyed = false;
  /** The host has been measured (by the observer, or by a caller that needed the size first). */
  private sized = false;
  /** The watermark's text as last painted (or held back a frame): new text may follow the candles. */
  private markTitle: string | null = null;
  private markSubtitle: string | null = null;
  /** The last paint held the watermark back: the next paints it, whole. */
  private markHeld = false;
  /** Pointer, wheel and key handling, and the drawings of the symbol. */
  readonly input: ChartInput;
  private readonly onMotion = () => (this.model.reducedMotion = !!this.motionQuery?.matches);
  /** Stops the repaint when a drawing's picture finishes loading. */
  private readonly offPicture: () => void;
  /** Whether the chart paints with the page's tool catalogue, which may not be in yet (see `toolsPending`). */
  private readonly catalogueTools: boolean;
  private readonly offTools: () => void;
  /** The overlay canvas holds nothing: it is new or was just sized, and no paint has touched it since. */
  private overBlank = true;
  /** An overlay paint that clears as usual is asked for once the page is idle. */
  private overCatchUp = false;
  /** The overlay canvas has its backing store and holds nothing: its last paint only cleared it. */
  private overEmpty = false;
  /**
   * While this says so, the live feed's changes are not painted (they are kept and painted with
   * the next frame): the owner covers the chart, as a dialog's blurred backdrop does, whose every
   * redraw a changed chart underneath would make the compositor do again.
   */
  holdLive: (() => boolean) | null = null;
  private liveHold: ReturnType<typeof setTimeout> | 0 = 0;
  /** Where a paint of only the newest bar's changes touches the main canvas. */
  private readonly damage = new LiveDamage();
  private readonly damageRects: number[] = [];
  private readonly damageStrips: number[] = [];
  private readonly confinedScratch: number[] = [];
  /**
   * A confined paint is painted here and only its places are copied onto the main canvas: the page
   * takes every drawing call on a canvas as changing its whole extent, clip or not, so a grid line
   * or the candles' path painted under a clip would still hand the whole chart to the window.
   * Kept off the page; what it holds outside the places last painted is never copied.
   */
  private back: HTMLCanvasElement | null = null;
  private bctx: CanvasRenderingContext2D | null = null;
  /**
   * The newest bar's column and the price axis, painted in the back canvas and copied onto the
   * main canvas in the next frame. The page hands each frame's changes to the window as a set of
   * rectangles, or as the one rectangle around them all once there are more than ten; the legend
   * and the quote buttons change in the frame of the paint, and their rows would split these tall
   * places into that many pieces. The page takes all a frame's drawing on one canvas as the one
   * rectangle around it, and makes the frame's picture as large as the rectangle around all its
   * changes, so the places are copied one a frame: the close's rows and the volume bar's at the
   * foot would otherwise hand over every row between them. The price line's rows, thin and as
   * wide as the plot, go with the place nearest them (the close's): copied with the legend at the
   * pane's top they made the paint's frame span every row from the legend down to the line.
   * Each entry is one frame's rectangles, the place first.
   */
  private readonly copies: number[][] = [];
  private copyRaf = 0;
  /** The drawings' paint worked out before the main canvas's (see `prepareDrawings`). */
  private drawingsList: Drawing[] = [];
  private drawingsSteady = false;
  private drawingsKept = false;
  private drawingsLiveKept = false;
  private drawingsShown = 0;

  constructor(host: HTMLElement, events: ChartViewEvents = {}, drawing?: DrawingDeps) {
    this.model = new ChartModel(events, (live) => this.requestFrame(live));
    this.host = host;
    const doc = host.ownerDocument;
    const canvas = () => {
      const c = doc.createElement("canvas");
      c.style.cssText = "position:absolute;left:0;top:0;width:100%;height:100%;display:block";
      host.appendChild(c);
      return c;
    };
    this.main = canvas();
    this.over = canvas();
    this.layers = new DrawingLayers(host, this.over);
    this.over.tabIndex = 0;
    this.over.style.outline = "none";
    this.mctx = this.main.getContext("2d", { alpha: false })!;
    this.octx = this.over.getContext("2d")!;
    // A chart made in a frame still being built out of the page has no styles to read: it reads
    // them once it is put in place, as its size is first reported.
    this.themeUnread = !host.isConnected;
    this.theme = readChartTheme(host);
    this.motionQuery = typeof matchMedia === "function" ? matchMedia("(prefers-reduced-motion: reduce)") : null;
    this.model.reducedMotion = !!this.motionQuery?.matches;
    this.motionQuery?.addEventListener("change", this.onMotion);
    this.input = new ChartInput(
      this,
      drawing ?? { tool: toolByType, newDrawingStyle: () => ({ ...defaultDrawingStyle }), clipboard: { text: "" } },
    );
    // The observer's first report comes from the frame's own layout, so the chart takes its size
    // (and paints) there rather than forcing a layout of a page that is still being built.
    this.ro = new ResizeObserver(() => this.resize());
    this.ro.observe(host);
    this.offPicture = onPictureLoaded(() => !this.destroyed && this.invalidate());
    this.catalogueTools = !drawing || drawing.tool === toolByType;
    this.offTools = this.catalogueTools && !toolsLoaded() ? onToolsLoaded(() => !this.destroyed && this.invalidate()) : () => {};
    this.timer = setInterval(() => this.countdownTurn(), COUNTDOWN_MS);
    // Canvas text does not make the page load a font, so ask for the weights the chart uses and
    // paint again once they are in; when they are in already (the window asks for them with its
    // first requests) a second paint would only cost each canvas another hand-over.
    const faces = chartFacesLoading(doc.fonts);
    if (faces) {
      const repaint = () => !this.destroyed && this.invalidate();
      void faces.then(repaint);
      void doc.fonts?.ready.then(repaint);
    }
  }

  destroy(): void {
    this.destroyed = true;
    this.ro.disconnect();
    this.offPicture();
    this.offTools();
    clearInterval(this.timer);
    clearTimeout(this.liveHold);
    if (this.copyRaf) cancelAnimationFrame(this.copyRaf);
    if (this.raf) cancelAnimationFrame(this.raf);
    this.raf = 0;
    if (this.back) this.back.width = this.back.height = 0;
    this.back = this.bctx = null;
    this.motionQuery?.removeEventListener("change", this.onMotion);
    this.input.destroy();
    this.layers.destroy();
    this.main.remove();
    this.over.remove();
  }

  /**
   * The countdown also looks when the page's clock turns (`clockTurned`), beside the chart's own
   * timer: a second that the clock turns first changes in the same frame as the clock shown
   * elsewhere on the page, where the timer alone would paint it in a frame of its own, and every
   * frame costs the page and the window far more than its few changed pixels. The timer stays,
   * so the countdown is never further behind than its own half second.
   */
  followClock(): void {
    this.followsClock = true;
  }
  private followsClock = false;

  /** The page's clock turned (see `followClock`). */
  clockTurned(): void {
    if (!this.destroyed && this.followsClock) this.countdownTurn();
  }

  /** The countdown's text when the timer last looked (null: none shown). */
  private countdown: string | null = null;

  /** Repaints the price axis when the countdown's text turned: a paint of the same text changes nothing. */
  private countdownTurn(): void {
    const m = this.model;
    const n = m.series.length;
    const text = n > 0 && m.meta.countdown ? countdownText(m.now() / 1000 + m.meta.gmtOffset, m.series.time[n - 1]!, m.meta.tfSeconds) : null;
    if (text === this.countdown) return;
    this.countdown = text;
    m.invalidate(true, false, false, true);
  }

  refreshTheme(): void {
    this.theme = readChartTheme(this.host);
    this.invalidate();
  }

  /** Pointer position in CSS px inside the host, or null when it left. */
  pointerAt(x: number | null, y: number | null): void {
    this.model.mouse = x === null || y === null ? null : { x, y };
    this.invalidate(false, true);
  }

  /**
   * Asks for an animation frame. A frame only the live feed or the countdown asked for waits while
   * `holdLive` says so (the chart is covered): looked at again every `LIVE_HOLD_MS`, and any other
   * change paints at once, the held bars with it.
   */
  protected requestFrame(live = false): void {
    if (this.raf || this.destroyed) return;
    if (live && this.holdLive?.()) {
      if (!this.liveHold)
        this.liveHold = setTimeout(() => {
          this.liveHold = 0;
          this.requestFrame(true);
        }, LIVE_HOLD_MS);
      return;
    }
    this.raf = requestAnimationFrame((t) => this.frame(t));
  }

  private frame(now: number): void {
    this.raf = 0;
    // Unsized, the observer paints the chart once this frame's layout gives it a size.
    if (!this.sized) return;
    const m = this.model;
    // A paint of the live feed's changes alone takes its turn with the page's other charts (and
    // waits as any live paint does while the chart is covered).
    if (m.dirtyMain && m.liveMain && !this.lastFrame && !liveFrames.claim(this, now, "paint")) {
      this.requestFrame(true);
      return;
    }
    const dt = this.lastFrame ? Math.min(50, now - this.lastFrame) : 16;
    const moving = m.step(dt);
    if (moving) {
      m.dirtyMain = m.dirtyOver = true;
      m.liveMain = false;
    }
    this.paint(true);
    if (moving) {
      this.lastFrame = now;
      this.requestFrame();
    } else this.lastFrame = 0;
  }

  render(): void {
    this.paint(false);
  }

  /**
   * Paints what changed. The watermark's large text costs its first paint several milliseconds,
   * so a paint of the page's own frames (`deferMark`) lets new watermark text follow the candles
   * by one frame; a paint asked for directly always holds it.
   */
  private paint(deferMark: boolean): void {
    if (this.toolsPending()) return;
    this.ensureSize();
    const m = this.model;
    if (m.dirtyMain) {
      m.dirtyMain = false;
      // The price axis is measured in the font it is drawn in.
      this.mctx.setTransform(1, 0, 0, 1, 0, 0);
      this.mctx.font = axisFont();
      m.prepareFrame(this.measure);
      const frame = m.frame();
      frame.drawingTags = this.input.priceTags();
      const mark = frame.opts.watermark ? frame.watermark : null;
      let markChanged = false;
      if (mark && (mark.title !== this.markTitle || mark.subtitle !== this.markSubtitle)) {
        markChanged = true;
        this.markTitle = mark.title;
        this.markSubtitle = mark.subtitle;
        if (deferMark) frame.watermark = null;
      }
      const steady = this.prepareDrawings();
      // A watermark held back from the paint before is drawn in a whole paint, even when only the
      // live feed changed since.
      const liveOnly = m.liveMain && steady && !markChanged && !this.markHeld;
      this.markHeld = markChanged && deferMark;
      m.liveMain = false;
      const rects = this.damageRects;
      const strips = this.damageStrips;
      if (this.damage.rects(frame, liveOnly, rects, strips)) {
        // Only the newest bar changed: the same frame, painted where it can differ (the strips
        // with it, copied in the next frame).
        this.paintConfined(frame, rects, strips);
      } else {
        this.copies.length = 0;
        drawMain(this.mctx, frame, this.theme, this.scratch);
        this.paintDrawings();
      }
      if (markChanged && deferMark) {
        m.dirtyMain = true;
        this.requestFrame();
      }
      m.afterMainPaint();
    }
    if (m.dirtyOver) {
      m.dirtyOver = false;
      this.paintOverlay();
    }
  }

  /**
   * Whether the chart waits for the tools' code before it paints: it has drawings, and the catalogue
   * they paint with is still on its way (asked for here). A chart never shows its bars without
   * the drawings on them; it paints both once the catalogue is in.
   */
  private toolsPending(): boolean {
    if (!this.catalogueTools || toolsLoaded() || !this.input.hasDrawings) return false;
    this.whenTools(() => {});
    return true;
  }

  /**
   * The frame painted in the back canvas inside `rects` and `strips` (x, y, w, h in device px),
   * and `rects` copied onto the main canvas.
   */
  private paintConfined(frame: ReturnType<ChartModel["frame"]>, rects: readonly number[], strips: readonly number[]): void {
    const c = this.backContext();
    const all = this.confinedScratch;
    all.length = 0;
    all.push(...rects, ...strips);
    c.save();
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.beginPath();
    for (let i = 0; i < all.length; i += 4) c.rect(all[i]!, all[i + 1]!, all[i + 2]!, all[i + 3]!);
    c.clip();
    drawMain(c, frame, this.theme, this.scratch, all);
    this.paintDrawings(c);
    c.restore();
    // The countdown alone turned with the page's clock: the legend has nothing new in this frame,
    // and the clock shown at the window's foot changes in it, so the axis's place goes at once.
    if (this.damage.clockOnly && strips.length === 0) {
      this.copyBack(rects);
      return;
    }
    const copies = this.copies;
    const mine: number[][] = [];
    for (let i = 0; i < rects.length; i += 4) {
      let group = copies.find((g) => sameRect(g, 0, rects, i));
      if (!group) copies.push((group = [rects[i]!, rects[i + 1]!, rects[i + 2]!, rects[i + 3]!]));
      mine.push(group);
    }
    for (let i = 0; i < strips.length; i += 4) {
      // The place whose rows lie nearest the strip's (overlapping ones at distance 0).
      let best: number[] | null = null;
      let bestGap = Infinity;
      const top = strips[i + 1]!;
      const bottom = top + strips[i + 3]!;
      for (const g of mine) {
        const gap = Math.max(0, g[1]! - bottom, top - (g[1]! + g[3]!));
        if (gap < bestGap) [best, bestGap] = [g, gap];
      }
      if (!best) this.copyBack(strips.slice(i, i + 4));
      else {
        let known = false;
        for (let k = 4; k < best.length && !known; k += 4) known = sameRect(best, k, strips, i);
        if (!known) best.push(strips[i]!, strips[i + 1]!, strips[i + 2]!, strips[i + 3]!);
      }
    }
    if (copies.length > 0 && !this.copyRaf) this.copyRaf = requestAnimationFrame((t) => this.copyNext(t));
  }

  /** The back canvas, of the main canvas's size, in the state a paint of the main canvas starts from. */
  private backContext(): CanvasRenderingContext2D {
    const W = this.main.width;
    const H = this.main.height;
    if (!this.back) this.back = this.host.ownerDocument.createElement("canvas");
    if (!this.bctx || this.back.width !== W || this.back.height !== H) {
      this.back.width = W;
      this.back.height = H;
      this.bctx = this.back.getContext("2d", { alpha: false })!;
    }
    this.bctx.font = this.mctx.font;
    return this.bctx;
  }

  /** The back canvas's pixels inside `rects` onto the main canvas, each drawn as its own place. */
  private copyBack(rects: readonly number[]): void {
    const c = this.mctx;
    const back = this.back!;
    c.save();
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.globalAlpha = 1;
    c.globalCompositeOperation = "source-over";
    for (let i = 0; i < rects.length; i += 4) {
      const x = rects[i]!;
      const y = rects[i + 1]!;
      const w = rects[i + 2]!;
      const h = rects[i + 3]!;
      if (w > 0 && h > 0) c.drawImage(back, x, y, w, h, x, y, w, h);
    }
    c.restore();
  }

  /** The places a confined paint left to copy, copied as the back canvas holds them (the newest paint wherever one touched). */
  private copyNext(now: number): void {
    this.copyRaf = 0;
    const m = this.model;
    if (!this.destroyed && this.copies.length > 0 && !liveFrames.claim(this, now, this.copies[0]!.length > 4 ? "line" : "copy")) {
      this.copyRaf = requestAnimationFrame((t) => this.copyNext(t));
      return;
    }
    // A whole paint on its way paints everything anyway.
    if (this.destroyed || !this.back || (m.dirtyMain && !m.liveMain)) {
      this.copies.length = 0;
      return;
    }
    const group = this.copies.shift();
    if (group) this.copyBack(group);
    if (this.copies.length > 0) this.copyRaf = requestAnimationFrame((t) => this.copyNext(t));
  }

  private paintOverlay(): void {
    const m = this.model;
    const idx = m.legendIndex();
    const legend = m.legendInfo(idx, (k) => COMPARE_COLORS[k % COMPARE_COLORS.length]!);
    m.events.onLegend?.(legend);
    const cross = m.crossIndex();
    const crossTime = cross < 0 ? null : m.series.time[cross]!;
    if (crossTime !== m.lastCross) {
      m.lastCross = crossTime;
      m.events.onCrosshair?.(crossTime);
    }
    const frame = m.frame();
    const shows = overlayShows(frame, legend) || this.input.hasPointerMarks();
    // An overlay cleared by its last paint stays clear: clearing it again would only hand the
    // compositor a new picture of the same empty canvas, in every frame of every tick.
    if (this.overEmpty && !shows) return;
    if (drawOverlay(this.octx, frame, this.theme, legend, this.overBlank)) {
      this.overBlank = false;
      this.overEmpty = !shows;
      this.clipToPricePlot(this.octx, () => this.input.paintPointerMarks(this.octx));
    } else {
      // Left untouched: the marks that follow the pointer come with the pointer's next paint.
      this.clearOverlayWhenIdle();
    }
  }

  /**
   * An overlay left untouched has no backing store yet, and its first operation sets one up (tens
   * of milliseconds): that is done in a paint of its own once the page is idle rather than in the
   * frame of the first crosshair (a while later where the page has no idle callbacks).
   */
  private clearOverlayWhenIdle(): void {
    if (this.overCatchUp) return;
    this.overCatchUp = true;
    const catchUp = () => {
      this.overCatchUp = false;
      if (this.destroyed || !this.overBlank) return;
      this.overBlank = false;
      // Nothing new to show: under a dialog it waits with the live feed's paints.
      this.model.invalidate(false, true, false, true);
    };
    const idle = (globalThis as { requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number }).requestIdleCallback;
    if (idle) idle(catchUp, { timeout: OVERLAY_CATCH_UP_MS });
    else setTimeout(catchUp, OVERLAY_CATCH_UP_MS);
  }

  /**
   * The drawings over the picture just painted: left in their layer as last painted unless
   * something they read changed (the chart was told so, or a value the key compares differs).
   */
  private prepareDrawings(): boolean {
    const m = this.model;
    const input = this.input;
    const told = m.dirtyDrawings;
    m.dirtyDrawings = false;
    const list = input.shown(this.shownScratch);
    this.drawingsList = list;
    const before = this.drawingsShown;
    this.drawingsShown = list.length;
    if (list.length === 0) {
      this.drawingsSteady = before === 0;
      return this.drawingsSteady;
    }
    const main = m.panes[0]!;
    const s = m.series;
    const n = s.length;
    // Painted again while the rest stay as painted: the drawings a tick on the newest bar may
    // change, and the one the pointer is changing in place.
    const live = this.liveScratch;
    live.length = 0;
    const changing = input.changing();
    for (let i = 0; i < list.length; i++) {
      const d = list[i]!;
      if (d === changing || (n > 0 && input.readsNewestBarAt(list, i))) live.push(i);
    }
    const k = this.layers.key;
    k.begin();
    k.add(this.main.width);
    k.add(this.main.height);
    k.add(this.dpr);
    k.add(m.plotW);
    k.add(main.top);
    k.add(main.h);
    k.add(main.scale.min);
    k.add(main.scale.max);
    k.add(m.opts.logScale);
    k.add(m.time.right);
    k.add(m.time.spacing);
    k.add(s);
    k.add(n);
    k.add(n > 0 ? s.time[0] : 0);
    k.add(n > 0 ? s.time[n - 1] : 0);
    k.add(m.meta);
    k.add(m.meta.digits);
    k.add(m.meta.tfSeconds);
    k.add(m.dateLook);
    k.add(this.contract);
    k.add(this.theme);
    k.add(input.store);
    k.add(input.store?.list);
    k.add(list.length);
    k.add(input.selectedId);
    k.add(input.creating);
    k.add(live.length);
    for (const i of live) k.add(i);
    const same = k.same();
    const lk = this.layers.liveKey;
    lk.begin();
    lk.add(input.editVersion);
    if (n > 0 && live.length > 0) {
      lk.add(s.open[n - 1]);
      lk.add(s.high[n - 1]);
      lk.add(s.low[n - 1]);
      lk.add(s.close[n - 1]);
      lk.add(s.volume[n - 1]);
    }
    const liveSame = lk.same();
    this.drawingsKept = same && !told;
    this.drawingsLiveKept = liveSame;
    // A tick may leave the drawings' picture as it is only when none of them reads the newest bar.
    this.drawingsSteady = this.drawingsKept && live.length === 0 && before === list.length;
    return this.drawingsSteady;
  }

  /** The drawings over the picture just painted in `c`, as `prepareDrawings` worked out. */
  private paintDrawings(c: CanvasRenderingContext2D = this.mctx): void {
    const list = this.drawingsList;
    if (list.length === 0) {
      this.layers.hide();
      return;
    }
    const input = this.input;
    const live = this.liveScratch;
    this.layers.paint(c, { count: list.length, live }, this.drawingsKept, this.drawingsLiveKept, (l, from, to) =>
      this.clipToPricePlot(l, () => input.paintList(l, list, from, to)),
    );
  }

  /** The places in the frame's list of the drawings painted again while the others stay. */
  private readonly liveScratch: number[] = [];

  /** Drawings and the marks that follow the pointer stay inside the price pane's plot. */
  private clipToPricePlot(c: CanvasRenderingContext2D, paint: () => void): void {
    const main = this.model.panes[0]!;
    c.save();
    c.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
    c.beginPath();
    c.rect(0, main.top, this.plotW, main.h);
    c.clip();
    paint();
    c.restore();
  }

  // Drawing editing, as the chart pane and the panels call it.
  setStore(store: DrawingStore | null): void {
    this.input.setStore(store);
  }
  setTool(type: string | null): void {
    // The tool's code is asked for as it is chosen, to be in by the first click on the chart.
    if (type) this.whenTools(() => {});
    this.input.setTool(type);
  }
  select(id: string | null): void {
    this.input.select(id);
  }
  get selected(): Drawing | null {
    return this.input.selected;
  }
  redraw(): void {
    this.input.redraw();
  }
  place(d: Drawing): boolean {
    // A new drawing is seeded and set up by its tool's code: placed once that is in.
    return this.whenTools(() => this.input.place(d)) ?? true;
  }
  copySelected(): boolean {
    return this.input.copySelected();
  }
  pasteDrawing(text: string): boolean {
    return this.whenTools(() => this.input.pasteDrawing(text)) ?? true;
  }

  /**
   * Runs `fn` now when the chart's tools are in (its result), else once they are (undefined now;
   * nothing when the chart is gone by then).
   */
  private whenTools<T>(fn: () => T): T | undefined {
    if (!this.catalogueTools || toolsLoaded()) return fn();
    loadTools().then(
      () => void (!this.destroyed && fn()),
      () => {},
    );
    return undefined;
  }
  cloneSelected(): boolean {
    return this.input.cloneSelected();
  }
  removeSelected(): void {
    this.input.removeSelected();
  }
  zoomInto(r: { x0: number; y0: number; x1: number; y1: number }): void {
    this.input.zoomInto(r);
  }

  /** Sizes the chart now when something needs its size before the observer has reported. */
  private ensureSize(): void {
    // Out of the page it has no size to take: the observer reports one once it is put in place.
    if (!this.sized && this.host.isConnected) this.measureHost();
  }

  resize(): void {
    // An observer reports an element's size as soon as a frame is drawn after it is observed, in
    // the page or not: a chart made out of the page (the window's frame, built while the first
    // bars travel) would take a size of 1 x 1 there and paint at it, and its first candles then
    // went into that picture before the size it is put in place at was reported in the same frame.
    if (!this.host.isConnected) return;
    const themed = this.themeUnread;
    if (themed) {
      this.themeUnread = false;
      this.theme = readChartTheme(this.host);
      this.model.dirtyMain = this.model.dirtyOver = true;
      this.model.liveMain = false;
    }
    if (this.measureHost() || themed) this.paint(true);
  }
  /** Made out of the page: the theme is read once the chart is in it. */
  private themeUnread = false;

  /** Takes the host's size; true when it changed. */
  private measureHost(): boolean {
    this.sized = true;
    const box = this.host.getBoundingClientRect();
    const w = Math.max(1, Math.floor(box.width));
    const h = Math.max(1, Math.floor(box.height));
    const dpr = (typeof devicePixelRatio === "number" && devicePixelRatio) || 1;
    const b = this.model.box;
    if (w === b.w && h === b.h && dpr === b.dpr && this.main.width > 0 && this.main.width === Math.round(w * dpr)) return false;
    b.w = w;
    b.h = h;
    b.dpr = dpr;
    for (const c of [this.main, this.over]) {
      c.width = Math.round(w * dpr);
      c.height = Math.round(h * dpr);
    }
    // Setting a canvas's size clears it.
    this.overBlank = true;
    this.overEmpty = false;
    this.model.layout();
    this.model.dirtyMain = this.model.dirtyOver = true;
    this.model.liveMain = false;
    return true;
  }

  /** The picture with the drawings painted into it (not kept apart in their layer). */
  snapshot(): string {
    this.model.dirtyMain = this.model.dirtyDrawings = true;
    this.model.liveMain = false;
    this.render();
    return this.main.toDataURL("image/png");
  }

  picture(maxWidth = 1280): string {
    this.model.mouse = null;
    this.model.dirtyMain = this.model.dirtyOver = this.model.dirtyDrawings = true;
    this.model.liveMain = false;
    this.render();
    const scale = Math.min(1, maxWidth / this.main.width);
    const c = this.host.ownerDocument.createElement("canvas");
    c.width = Math.max(1, Math.round(this.main.width * scale));
    c.height = Math.max(1, Math.round(this.main.height * scale));
    const ctx = c.getContext("2d")!;
    ctx.fillStyle = this.theme.bg;
    ctx.fillRect(0, 0, c.width, c.height);
    ctx.drawImage(this.main, 0, 0, c.width, c.height);
    return c.toDataURL("image/jpeg", 0.82);
  }

  recalc(): void {
    this.model.recalc();
  }

  layout(): void {
    this.model.layout();
  }

  // -------------------------------------------------------------------------------------------
  // The model's state and operations, as callers of the widget have always reached them.

  get events(): ChartViewEvents {
    return this.model.events;
  }

  set events(value: ChartViewEvents) {
    this.model.events = value;
  }

  get meta(): ChartMeta {
    return this.model.meta;
  }

  get opts(): ChartOptions {
    return this.model.opts;
  }

  set opts(value: ChartOptions) {
    this.model.opts = value;
  }

  get now(): () => number {
    return this.model.now;
  }

  set now(value: () => number) {
    this.model.now = value;
  }

  get indicatorLookup(): IndicatorLookup {
    return this.model.indicatorLookup;
  }

  set indicatorLookup(value: IndicatorLookup) {
    this.model.indicatorLookup = value;
  }

  get dateLook(): Readonly<DateLook> {
    return this.model.dateLook;
  }

  set dateLook(value: Readonly<DateLook>) {
    this.model.dateLook = value;
  }

  get mouse(): { x: number; y: number } | null {
    return this.model.mouse;
  }

  set mouse(value: { x: number; y: number } | null) {
    this.model.mouse = value;
  }

  get pickMode(): boolean {
    return this.model.pickMode;
  }

  get drag(): { shift(count: number): void } | null {
    return this.model.drag;
  }

  set drag(value: { shift(count: number): void } | null) {
    this.model.drag = value;
  }

  get dirtyMain(): boolean {
    return this.model.dirtyMain;
  }

  set dirtyMain(value: boolean) {
    this.model.dirtyMain = value;
    if (value) this.model.liveMain = false;
  }

  get dirtyOver(): boolean {
    return this.model.dirtyOver;
  }

  set dirtyOver(value: boolean) {
    this.model.dirtyOver = value;
  }

  get reducedMotion(): boolean {
    return this.model.reducedMotion;
  }

  set reducedMotion(value: boolean) {
    this.model.reducedMotion = value;
  }

  get atEdge(): boolean {
    return this.model.atEdge;
  }

  get dpr(): number {
    return this.model.box.dpr;
  }

  get w(): number {
    this.ensureSize();
    return this.model.box.w;
  }

  get h(): number {
    this.ensureSize();
    return this.model.box.h;
  }

  get axisW(): number {
    return this.model.box.axisW;
  }

  get spacing(): number {
    return this.model.time.spacing;
  }

  set spacing(value: number) {
    this.model.time.spacing = value;
  }

  get targetSpacing(): number {
    return this.model.time.targetSpacing;
  }

  set targetSpacing(value: number) {
    this.model.time.targetSpacing = value;
  }

  get zoomAnchor(): number {
    return this.model.time.zoomAnchor;
  }

  set zoomAnchor(value: number) {
    this.model.time.zoomAnchor = value;
  }

  get right(): number {
    return this.model.time.right;
  }

  set right(value: number) {
    this.model.time.right = value;
  }

  get targetRight(): number | null {
    return this.model.time.targetRight;
  }

  set targetRight(value: number | null) {
    this.model.time.targetRight = value;
  }

  get velocity(): number {
    return this.model.time.velocity;
  }

  set velocity(value: number) {
    this.model.time.velocity = value;
  }

  get samples(): { x: number; t: number }[] {
    return this.model.time.samples;
  }

  set samples(value: { x: number; t: number }[]) {
    this.model.time.samples = value;
  }

  get from(): number {
    return this.model.time.from;
  }

  get to(): number {
    return this.model.time.to;
  }

  get mainScale(): PriceScale {
    return this.model.prices.main;
  }

  get subScales(): Map<string, PriceScale> {
    return this.model.prices.subs;
  }

  get weights(): Map<string, number> {
    return this.model.prices.weights;
  }

  get type(): ChartType {
    return this.model.data.type;
  }

  get higher(): Map<number, BarBuffer> {
    return this.model.data.higher;
  }

  get footprint(): FootprintData | null {
    return this.model.data.footprint;
  }

  get contract(): ContractMath | null {
    return this.model.data.contract;
  }

  get runs(): IndicatorRun[] {
    return this.model.data.runs;
  }

  get histPending(): boolean {
    return this.model.data.histPending;
  }

  get histDone(): boolean {
    return this.model.data.histDone;
  }

  get markers(): ChartMarker[] {
    return this.model.overlays.markers;
  }

  get compare(): CompareSeries[] {
    return this.model.overlays.compare;
  }

  get chartEvents(): AxisEvent[] {
    return this.model.overlays.events;
  }

  get watermark(): { title: string; subtitle: string } | null {
    return this.model.overlays.watermark;
  }

  get logo(): CanvasImageSource | null {
    return this.model.overlays.logo;
  }

  get tradeLines(): TradeLine[] {
    return this.model.overlays.tradeLines;
  }

  get tradeLineDrag(): string | null {
    return this.model.overlays.tradeLineDrag;
  }

  set tradeLineDrag(value: string | null) {
    this.model.overlays.tradeLineDrag = value;
  }

  get ghostTime(): number | null {
    return this.model.overlays.ghostTime;
  }

  get referenceLines(): { price: number; label: string }[] {
    return this.model.overlays.referenceLines;
  }

  set referenceLines(value: { price: number; label: string }[]) {
    this.model.overlays.referenceLines = value;
  }

  get series(): BarBuffer {
    return this.model.series;
  }

  get panes(): ViewPane[] {
    return this.model.panes;
  }

  get last(): number {
    return this.model.last;
  }

  get plotW(): number {
    this.ensureSize();
    return this.model.plotW;
  }

  get plotBottom(): number {
    return this.model.plotBottom;
  }

  /** Asks for a frame; `drawings` false when nothing of the drawings changed (see the model's). */
  invalidate(main = true, over = true, drawings = main): void {
    this.model.invalidate(main, over, drawings);
  }

  xOf(i: number): number {
    return this.model.xOf(i);
  }

  indexAt(x: number): number {
    return this.model.indexAt(x);
  }

  liveRight(): number {
    return this.model.liveRight();
  }

  indexOfTime(t: number): number {
    return this.model.indexOfTime(t);
  }

  timeOfIndex(i: number): number {
    return this.model.timeOfIndex(i);
  }

  yIn(pane: ViewPane, price: number): number {
    return this.model.yIn(pane, price);
  }

  priceIn(pane: ViewPane, y: number): number {
    return this.model.priceIn(pane, y);
  }

  paneAt(y: number): ViewPane | null {
    return this.model.paneAt(y);
  }

  setMeta(meta: ChartMeta): void {
    this.model.setMeta(meta);
  }

  setData(flat: FlatBars): void {
    this.model.setData(flat);
  }

  clear(): void {
    this.model.clear();
  }

  prependData(flat: FlatBars): number {
    return this.model.prependData(flat);
  }

  historyFailed(): void {
    this.model.historyFailed();
  }

  historyDone(): void {
    this.model.historyDone();
  }

  update(flat: FlatBars): void {
    this.model.update(flat);
  }

  replaceData(flat: FlatBars, keepPosition: boolean): void {
    this.model.replaceData(flat, keepPosition);
  }

  replaceSeries(buffer: BarBuffer, count: number): void {
    this.model.replaceSeries(buffer, count);
  }

  setHigher(tf: number, flat: FlatBars | null): void {
    this.model.setHigher(tf, flat);
  }

  updateHigher(tf: number, flat: FlatBars): void {
    this.model.updateHigher(tf, flat);
  }

  setIndicators(instances: readonly IndicatorInstance[]): void {
    this.model.setIndicators(instances);
  }

  refreshIndicators(): void {
    this.model.refreshIndicators();
  }

  setCompare(list: CompareSeries[]): void {
    this.model.setCompare(list);
  }

  setMarkers(list: ChartMarker[]): void {
    this.model.setMarkers(list);
  }

  setEvents(list: AxisEvent[]): void {
    this.model.setEvents(list);
  }

  setTradeLines(list: TradeLine[]): void {
    this.model.setTradeLines(list);
  }

  applyPendingTradeLines(): void {
    this.model.applyPendingTradeLines();
  }

  setFootprint(data: FootprintData | null): void {
    this.model.setFootprint(data);
  }

  setContract(math: ContractMath | null): void {
    this.model.setContract(math);
  }

  setWatermark(mark: { title: string; subtitle: string } | null, logo: CanvasImageSource | null = this.model.overlays.logo): void {
    this.model.setWatermark(mark, logo);
  }

  setGhostTime(t: number | null): void {
    this.model.setGhostTime(t);
  }

  setChartType(type: ChartType): void {
    this.model.setChartType(type);
  }

  setOptions(patch: Partial<ChartOptions>): void {
    this.model.setOptions(patch);
  }

  setPickMode(on: boolean): void {
    this.model.setPickMode(on);
  }

  scrollToLive(): void {
    this.model.scrollToLive();
  }

  resetView(): void {
    this.model.resetView();
  }

  setBarSpacing(px: number): void {
    this.ensureSize();
    this.model.setBarSpacing(px);
  }

  showSpan(seconds: number): void {
    this.ensureSize();
    this.model.showSpan(seconds);
  }

  showRange(a: number, b: number): void {
    this.ensureSize();
    this.model.showRange(a, b);
  }

  goToTime(t: number): boolean {
    this.ensureSize();
    return this.model.goToTime(t);
  }

  nav(action: string): void {
    this.ensureSize();
    this.model.nav(action);
  }

  shown(): ShownRange | null {
    this.ensureSize();
    return this.model.shown();
  }

  priceSpan(): number {
    return this.model.priceSpan();
  }

  step(dt: number): boolean {
    return this.model.step(dt);
  }

  clampView(): void {
    this.model.clampView();
  }

  volumeShown(): boolean {
    return this.model.volumeShown();
  }

  legendIndex(): number {
    return this.model.legendIndex();
  }

  crossIndex(): number {
    return this.model.crossIndex();
  }

  legendInfo(i: number, compareColor: (k: number) => string): LegendInfo | null {
    return this.model.legendInfo(i, compareColor);
  }

  priceColumns(): PriceColumns {
    return this.model.data.priceColumns();
  }

  levelsOf(run: IndicatorRun): { v: number; color?: string }[] {
    return levelsOf(run);
  }

  prepareFrame(measure: MeasureText): void {
    this.model.prepareFrame(measure);
  }

  afterMainPaint(): void {
    this.model.afterMainPaint();
  }
}
