// Test page of the chart goldens: one chart on fixed fixture bars, painted in any chart type on
// request, plus a pixel comparison done here so the test needs no image library.

import "../../../src/kit/fonts";
import { loadFirstFonts } from "../../../src/app/first-fonts";
import { CHART_FONT_WEIGHTS, CHART_LATIN_FAMILY } from "../../../src/engine/chart/view/typeface";
import { ChartView } from "../../../src/engine/chart/view/ChartView";
import { CHART_TYPES, type ChartType } from "../../../src/engine/chart/view/types";
import { BarBuffer } from "../../../src/engine/bars";
import { buildPriceBars, priceChartKind } from "../../../src/engine/pricecharts/builders";
import { fixtureBars, fixtureNow, footprintOf } from "./chart-fixture";
import { defaultChartOptions, type ChartOptions } from "../../../src/engine/chart/view/types";

const host = document.getElementById("chart")!;
const view = new ChartView(host);
view.setMeta({ digits: 2, tfSeconds: 3600, gmtOffset: 0, countdown: true, shift: () => 0 });
const sources = new Map<number, Float64Array>();
function fixture(n: number): Float64Array {
  let f = sources.get(n);
  if (!f) sources.set(n, (f = fixtureBars(n)));
  return f;
}

/** Box sizes of the price-based types on the fixture (prices around 100, hourly moves near 1). */
const BOX: Record<string, number> = { renko: 1, range: 1.5, kagi: 2, pnf: 0.5 };

interface Scene {
  type: ChartType;
  indicators?: boolean;
  pointer?: [number, number];
  bars?: number;
  spacing?: number;
  options?: Partial<ChartOptions>;
  overlays?: boolean;
  /** Point at the bar with two calendar events, just above the pane's bottom. */
  eventTip?: boolean;
  /** A watermark of its own (its faces loaded first, whatever the script). */
  watermark?: { title: string; subtitle: string };
}

async function render(scene: Scene): Promise<string> {
  await Promise.all([400, 500, 600].map((w) => document.fonts.load(`${w} 11px "IBM Plex Sans"`)));
  await document.fonts.ready;
  const { type } = scene;
  const kind = priceChartKind(type);
  const source = fixture(scene.bars ?? 420);
  const sourceBuffer = new BarBuffer();
  sourceBuffer.set(source);
  view.now = () => fixtureNow(source);
  view.setIndicators([]);
  view.setFootprint(null);
  view.opts = defaultChartOptions();
  view.setOptions({ box: BOX[type] ?? 0, ...scene.options });
  view.spacing = view.targetSpacing = 8;
  view.setData(kind ? buildPriceBars(kind, sourceBuffer, BOX[kind] ?? 0) : source);
  // Footprint cells need 40 px bars; Kagi and point-and-figure have few, wide columns.
  const wide = scene.spacing ?? (type === "footprint" ? 44 : type === "kagi" || type === "pnf" ? 20 : 0);
  if (wide) {
    view.spacing = view.targetSpacing = wide;
    view.right = view.liveRight();
  }
  if (type === "footprint") view.setFootprint(footprintOf(source));
  view.setChartType(type);
  if (scene.indicators) {
    view.setIndicators([
      { uid: "sma", def: "sma", params: { length: 20, source: 0 } },
      { uid: "rsi", def: "rsi", params: { length: 14 } },
      { uid: "macd", def: "macd", params: { fast: 12, slow: 26, signal: 9 } },
    ]);
  }
  view.setWatermark(null, null);
  view.setTradeLines([]);
  view.setMarkers([]);
  view.setEvents([]);
  view.setCompare([]);
  view.setGhostTime(null);
  if (scene.overlays) addOverlays(source);
  if (scene.watermark) {
    const { title, subtitle } = scene.watermark;
    await Promise.all([document.fonts.load(`600 11px "IBM Plex Sans"`, title), document.fonts.load(`500 11px "IBM Plex Sans"`, subtitle)]);
    view.setWatermark(scene.watermark, null);
  }
  view.pointerAt(scene.pointer?.[0] ?? null, scene.pointer?.[1] ?? null);
  if (scene.eventTip) {
    // Lay out first so the pane and the view position are those of the picture.
    view.render();
    const pane = view.panes[0]!;
    view.pointerAt(view.xOf(source.length / 6 - 40), pane.top + pane.h - 12);
  }
  view.dirtyMain = view.dirtyOver = true;
  view.render();
  // The picture is the main canvas with the overlay drawn over it.
  const out = document.createElement("canvas");
  out.width = view.main.width;
  out.height = view.main.height;
  const ctx = out.getContext("2d")!;
  ctx.drawImage(view.main, 0, 0);
  ctx.drawImage(view.over, 0, 0);
  return out.toDataURL("image/png");
}

/** Everything the host can lay over the price pane, on the fixture's last 90 bars. */
function addOverlays(bars: Float64Array): void {
  const n = bars.length / 6;
  const t = (i: number) => bars[i * 6]!;
  const close = (i: number) => bars[i * 6 + 4]!;
  view.setWatermark({ title: "EURUSD", subtitle: "1h · Euro vs US Dollar" }, null);
  view.setTradeLines([
    { id: "pos", draggable: true, price: close(n - 30), color: "#5aa9e6", label: "Buy 0.10", dashed: false },
    { id: "sl", draggable: true, price: close(n - 30) - 1.2, color: "#f06a6a", label: "SL", dashed: true },
  ]);
  view.setMarkers([
    { time: t(n - 30), price: close(n - 30), side: "buy", exit: false },
    { time: t(n - 12), price: close(n - 12), side: "buy", exit: true },
    { time: t(n - 50), price: close(n - 50), side: "sell", exit: false },
  ]);
  view.setEvents([
    { time: t(n - 40) + 600, importance: 3, label: "Rate decision" },
    { time: t(n - 40) + 900, importance: 1, label: "Speech" },
    { time: t(n - 20), importance: 2, label: "Retail sales" },
  ]);
  const other = new Float64Array(n);
  for (let i = 0; i < n; i++) other[i] = i < n - 200 ? Number.NaN : 50 + Math.sin(i / 9) * 3 + (i % 13) / 10;
  view.setCompare([{ id: "GBPUSD", label: "GBPUSD", data: other }]);
  view.setOptions({ profile: true, highLow: true });
  view.setGhostTime(t(n - 60));
}

async function pixels(url: string): Promise<ImageData> {
  const img = new Image();
  img.src = url;
  await img.decode();
  const c = document.createElement("canvas");
  c.width = img.width;
  c.height = img.height;
  const ctx = c.getContext("2d")!;
  ctx.drawImage(img, 0, 0);
  return ctx.getImageData(0, 0, c.width, c.height);
}

/** Pixels whose channels differ by more than `tolerance`, and a picture marking them in red. */
async function diff(a: string, b: string, tolerance: number): Promise<{ differing: number; total: number; sameSize: boolean; marked: string }> {
  const [x, y] = await Promise.all([pixels(a), pixels(b)]);
  if (x.width !== y.width || x.height !== y.height) return { differing: x.width * x.height, total: x.width * x.height, sameSize: false, marked: "" };
  const c = document.createElement("canvas");
  c.width = x.width;
  c.height = x.height;
  const ctx = c.getContext("2d")!;
  const out = ctx.createImageData(x.width, x.height);
  let differing = 0;
  for (let i = 0; i < x.data.length; i += 4) {
    let worst = 0;
    for (let k = 0; k < 3; k++) worst = Math.max(worst, Math.abs(x.data[i + k]! - y.data[i + k]!));
    const bad = worst > tolerance;
    if (bad) differing++;
    out.data[i] = bad ? 255 : x.data[i]! >> 2;
    out.data[i + 1] = bad ? 0 : x.data[i + 1]! >> 2;
    out.data[i + 2] = bad ? 0 : x.data[i + 2]! >> 2;
    out.data[i + 3] = 255;
  }
  ctx.putImageData(out, 0, 0);
  return { differing, total: x.width * x.height, sameSize: true, marked: differing ? c.toDataURL("image/png") : "" };
}

/** A second chart in a host of its own, its events logged, for the widget checks. */
const log: unknown[][] = [];
let widget: ChartView | null = null;
function widgetHost(): HTMLElement {
  let el = document.getElementById("widget");
  if (!el) {
    el = document.createElement("div");
    el.id = "widget";
    el.style.cssText = "position:relative;width:400px;height:300px";
    document.body.appendChild(el);
  }
  return el;
}
let drawn: { frames(): number[][] } | null = null;
const widgetApi = {
  create(bars: number, host = widgetHost()): void {
    widget?.destroy();
    log.length = 0;
    widget = new ChartView(host, {
      onNeedHistory: (t) => log.push(["history", t]),
      onCrosshair: (t) => log.push(["cross", t]),
      onLegend: (l) => log.push(["legend", l ? l.close : null]),
      onLiveEdge: (e) => log.push(["edge", e]),
    });
    widget.setMeta({ digits: 2, tfSeconds: 3600, gmtOffset: 0, countdown: false, shift: () => 0 });
    if (bars > 0) widget.setData(fixture(bars));
  },
  /** As `create`, on the host taken out of the page, which is put back once the chart is made. */
  createOutside(bars: number): void {
    const host = widgetHost();
    host.remove();
    widgetApi.create(bars, host);
    document.body.appendChild(host);
  },
  canvases: () => [...widgetHost().querySelectorAll("canvas")].map((c) => [c.width, c.height]),
  resize(w: number, h: number): void {
    widgetHost().style.width = `${w}px`;
    widgetHost().style.height = `${h}px`;
  },
  watermark(title: string | null): void {
    widget!.setWatermark(title === null ? null : { title, subtitle: "1h · Euro vs US Dollar" });
  },
  /** The main canvas as the chart's own frames left it. */
  mainPicture: () => widget!.main.toDataURL("image/png"),
  /** The main canvas painted now, on request. */
  paintedNow(): string {
    widget!.dirtyMain = true;
    widget!.render();
    return widget!.main.toDataURL("image/png");
  },
  set(field: "right", value: number): void {
    widget![field] = value;
    widget!.invalidate();
  },
  destroy(): void {
    widget?.destroy();
    widget = null;
  },
  /**
   * At least `n` frames, and more while the chart still has places of a live paint to copy (one
   * a frame), up to 20.
   */
  async copied(n: number): Promise<void> {
    await widgetApi.frames(n);
    for (let k = 0; k < 20 && (widget as unknown as { copyRaf: number }).copyRaf; k++) await widgetApi.frames(1);
  },
  frames: (n: number) => new Promise<void>((r) => {
    const step = (k: number) => (k === 0 ? r() : requestAnimationFrame(() => step(k - 1)));
    step(n);
  }),
  /**
   * A tick of the newest bar: its close `share` of the way from its low to its high (beyond them
   * below 0 or above 1, moving the high or low), its volume times `volume`; then the chart's own
   * paint as a live update asks for it, and the frames after it. Returns what the main canvas
   * then shows and whether the paint was confined to the places a tick changes.
   */
  async tick(share: number, volume: number): Promise<{ picture: string; confined: boolean }> {
    const w = widget!;
    const s = w.series;
    const n = s.length - 1;
    const close = s.low[n]! + share * (s.high[n]! - s.low[n]!);
    w.update(Float64Array.of(s.time[n]!, s.open[n]!, Math.max(s.high[n]!, close), Math.min(s.low[n]!, close), close, s.volume[n]! * volume));
    w.render();
    const confined = (w as unknown as { damageRects: number[] }).damageRects.length > 0;
    await widgetApi.copied(2);
    return { picture: w.main.toDataURL("image/png"), confined };
  },
  /** A new bar after the newest, then the chart's own paint as for a tick. */
  async newBar(): Promise<string> {
    const w = widget!;
    const s = w.series;
    const n = s.length - 1;
    w.update(Float64Array.of(s.time[n]! + 3600, s.close[n]!, s.close[n]!, s.close[n]!, s.close[n]!, 1));
    w.render();
    await widgetApi.copied(2);
    return w.main.toDataURL("image/png");
  },
  indicators(on: boolean): void {
    widget!.setIndicators(
      on
        ? [
            { uid: "sma", def: "sma", params: { length: 20, source: 0 } },
            { uid: "rsi", def: "rsi", params: { length: 14 } },
          ]
        : [],
    );
    widget!.render();
  },
  chartType(type: string): void {
    widget!.setChartType(type as Parameters<ChartView["setChartType"]>[0]);
    widget!.render();
  },
  /**
   * Records what each frame draws onto the main canvas, as the page counts a canvas's change: the
   * extent of every drawing call, whatever the clip. Rectangles and images count as where they
   * land; a path or a text counts as the whole canvas. `stopDrawn` returns each frame's rectangle
   * around its calls (x0, y0, x1, y1 in device px), in order.
   */
  recordDrawn(): void {
    const c = widget!.mctx as CanvasRenderingContext2D & Record<string, unknown>;
    const frames = new Map<number, number[]>();
    // Frames counted by a callback asked for before any of the chart's, so it runs first in each.
    let frame = 0;
    const count = () => {
      frame++;
      if (drawn) requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
    const note = (x0: number, y0: number, x1: number, y1: number) => {
      const at = frame;
      const m = c.getTransform();
      const xs = [x0 * m.a + m.e, x1 * m.a + m.e];
      const ys = [y0 * m.d + m.f, y1 * m.d + m.f];
      const b = frames.get(at) ?? [Infinity, Infinity, -Infinity, -Infinity];
      frames.set(at, [Math.min(b[0]!, ...xs), Math.min(b[1]!, ...ys), Math.max(b[2]!, ...xs), Math.max(b[3]!, ...ys)]);
    };
    const whole = () => {
      c.save();
      c.setTransform(1, 0, 0, 1, 0, 0);
      note(0, 0, c.canvas.width, c.canvas.height);
      c.restore();
    };
    const wrap = (name: string, extent: (...a: never[]) => void) => {
      const f = (CanvasRenderingContext2D.prototype as unknown as Record<string, (...a: unknown[]) => unknown>)[name]!;
      c[name] = function (this: CanvasRenderingContext2D, ...a: unknown[]) {
        (extent as (...a: unknown[]) => void)(...a);
        return f.apply(this, a);
      };
    };
    for (const n of ["fillRect", "clearRect", "strokeRect"]) wrap(n, (x: number, y: number, w: number, h: number) => note(x, y, x + w, y + h));
    wrap("drawImage", (...a: number[]) => {
      const [x, y, w, h] = a.length === 9 ? a.slice(5) : a.length === 5 ? a.slice(1) : [a[1]!, a[2]!, 0, 0];
      if (a.length === 3) whole();
      else note(x!, y!, x! + w!, y! + h!);
    });
    wrap("putImageData", (img: ImageData, x: number, y: number) => note(x, y, x + img.width, y + img.height));
    for (const n of ["fill", "stroke", "fillText", "strokeText"]) wrap(n, whole);
    drawn = { frames: () => [...frames.values()] };
  },
  /** The frames recorded so far (see `recordDrawn`). */
  drawnSoFar: (): number[][] => drawn?.frames() ?? [],
  stopDrawn(): number[][] {
    const out = drawn?.frames() ?? [];
    drawn = null;
    for (const n of ["fillRect", "clearRect", "strokeRect", "drawImage", "putImageData", "fill", "stroke", "fillText", "strokeText"])
      delete (widget!.mctx as unknown as Record<string, unknown>)[n];
    return out;
  },
  /** A tick as `tick` makes it, painted by the chart's own frames as the live feed's are. */
  async tickFramed(share: number, volume: number): Promise<{ confined: boolean }> {
    const w = widget!;
    const s = w.series;
    const n = s.length - 1;
    const close = s.low[n]! + share * (s.high[n]! - s.low[n]!);
    w.update(Float64Array.of(s.time[n]!, s.open[n]!, Math.max(s.high[n]!, close), Math.min(s.low[n]!, close), close, s.volume[n]! * volume));
    await widgetApi.copied(3);
    return { confined: (w as unknown as { damageRects: number[] }).damageRects.length > 0 };
  },
  /** The countdown turned by a second on the chart's clock, and the frames after it painted. */
  /** The chart's countdown turns with the page's clock from now on, beside its own timer. */
  followClock(): void {
    widget!.followClock();
  },
  /** The page's clock turned, then one frame. */
  async clockTurned(): Promise<void> {
    widget!.clockTurned();
    await widgetApi.frames(1);
  },
  async clockTurn(): Promise<void> {
    const w = widget!;
    const t = w.series.time[w.series.length - 1]!;
    w.setMeta({ ...w.meta, countdown: true });
    w.now = () => (t + 600) * 1000;
    w.render();
    await widgetApi.frames(2);
    widgetApi.recordDrawn();
    w.now = () => (t + 601) * 1000;
  },
  /** Where the newest bar's open lies between its low (0) and high (1), and whether it closes above it. */
  openShare: () => {
    const s = widget!.series;
    const n = s.length - 1;
    return { share: (s.open[n]! - s.low[n]!) / (s.high[n]! - s.low[n]!), up: s.close[n]! >= s.open[n]! };
  },
  /** The newest bar's high and low rows in the price pane, in device px. */
  newestRows: () => {
    const s = widget!.series;
    const n = s.length - 1;
    const pane = widget!.panes[0]!;
    return { high: widget!.yIn(pane, s.high[n]!) * widget!.dpr, low: widget!.yIn(pane, s.low[n]!) * widget!.dpr };
  },
  /** The chart's frame size and where its plot ends, in device px. */
  box: () => ({ w: widget!.main.width, h: widget!.main.height, plotW: widget!.plotW * widget!.dpr }),
  log: () => log.map((e) => [...e]),
  time: (i: number) => widget!.series.time[i]!,
  xOf: (i: number) => widget!.xOf(i),
};

/** The window's own font set-up (the chart then draws in its Latin faces first), once they are in. */
async function latinFaces(): Promise<void> {
  loadFirstFonts();
  await Promise.all(CHART_FONT_WEIGHTS.map((w) => document.fonts.load(`${w} 11px ${CHART_LATIN_FAMILY}`)));
}

declare global {
  interface Window {
    goldens: { types: string[]; render: typeof render; diff: typeof diff; latinFaces: typeof latinFaces };
    widget: typeof widgetApi;
  }
}

window.goldens = { types: CHART_TYPES.map((t) => t[0]), render, diff, latinFaces };
window.widget = widgetApi;
