// The model of one chart: the box it is drawn in, the time scale, the price scales and panes,
// the series and the overlays, and the operations that move them together (a data change moves
// the time scale, a view change frees the price scales). It knows nothing of the DOM: the widget
// holding it owns the canvases and the frame loop, asks it to lay out a frame, and hands the
// renderers the `PaintFrame` it fills in.
import { DEFAULT_DATE_LOOK, type DateLook } from "../../../base/format";
import { BAR_FIELDS, type BarBuffer, type FlatBars } from "../../bars";
import { indicatorCaption } from "../../indicators/captions";
import { indicatorDef, type IndicatorLookup } from "../../indicators/registry";
import type { IndicatorInstance } from "../../indicators/types";
import type { ContractMath } from "../../markets/contract";
import { axisWidthFor, clamp, DEFAULT_SPACING, formatPrice, HISTORY_THRESHOLD, indexOfTime, LIVE_GAP, timeOfIndex } from "../view/kernels";
import {
  defaultChartOptions,
  isLineLike,
  runIsOff,
  type AxisEvent,
  type ChartMarker,
  type ChartMeta,
  type ChartOptions,
  type ChartType,
  type ChartViewEvents,
  type CompareSeries,
  type FootprintData,
  type LegendInfo,
  type TradeLine,
  type ViewPane,
} from "../view/types";
import { ChartBox } from "./box";
import { PaintFrame } from "./frame";
import { ChartOverlays } from "./overlays";
import { PriceScales } from "./price-scales";
import { ChartSeries } from "./series";
import { TimeScale } from "./time-scale";

export interface ShownRange {
  from: number;
  to: number;
  low: number;
  high: number;
  bars: number;
}

/** Measures a text in the price axis font; the widget hands in its canvas context's. */
export type MeasureText = (text: string) => number;

export class ChartModel {
  readonly box = new ChartBox();
  readonly time = new TimeScale(this.box);
  readonly prices = new PriceScales();
  readonly data = new ChartSeries();
  readonly overlays = new ChartOverlays();

  events: ChartViewEvents;
  meta: ChartMeta = { digits: 2, tfSeconds: 60, gmtOffset: 0, countdown: true, shift: () => 0 };
  opts: ChartOptions = defaultChartOptions();

  /** Pointer over the plot in CSS px, or null. */
  mouse: { x: number; y: number } | null = null;
  pickMode = false;
  /** An active drag's indices move with prepended bars; input handling fills this in. */
  drag: { shift(count: number): void } | null = null;

  dirtyMain = true;
  /** The main canvas waits only for changes of the newest bar or the clock (see `LiveDamage`). */
  liveMain = false;
  dirtyOver = true;
  /**
   * The drawings may have changed in a way the widget's drawing layer cannot see by comparing the
   * view, the bars and the list (a drawing edited in place, a font or picture loaded).
   */
  dirtyDrawings = true;
  atEdge = true;
  lastCross: number | null = null;
  reducedMotion = false;

  /** Wall clock in ms; replaced by tests. */
  now: () => number = () => Date.now();

  /** Where instances find their definitions: the built-ins unless the page hands in its registry. */
  indicatorLookup: IndicatorLookup = indicatorDef;

  /** How time labels read; follows the chart preferences. */
  dateLook: Readonly<DateLook> = DEFAULT_DATE_LOOK;

  private readonly paint = new PaintFrame();

  /**
   * `requestFrame` is called whenever something needs painting; the widget schedules it. `live`
   * says only the live feed (or the countdown) asked, which the widget may hold back a while.
   */
  constructor(
    events: ChartViewEvents = {},
    private readonly requestFrame: (live?: boolean) => void = () => {},
  ) {
    this.events = events;
  }

  /**
   * Asks for a frame; `drawings` false when only the bars or overlays changed, nothing of the
   * drawings; `live` when the change came from the live feed or the clock alone.
   */
  invalidate(main = true, over = true, drawings = main, live = false): void {
    if (main) {
      this.liveMain = live && (!this.dirtyMain || this.liveMain);
      this.dirtyMain = true;
    }
    if (over) this.dirtyOver = true;
    if (drawings) this.dirtyDrawings = true;
    this.requestFrame(live);
  }

  /**
   * The bars, indicators or overlays changed. Drawings read only the view and the bars, which the
   * drawing layer compares frame to frame, so their picture is kept unless those changed.
   */
  private dataChanged(): void {
    this.invalidate(true, true, false);
  }

  // -------------------------------------------------------------------------------------------
  // Geometry.

  get series(): BarBuffer {
    return this.data.bars;
  }

  get last(): number {
    return this.data.last;
  }

  get plotW(): number {
    return this.box.plotW;
  }

  get plotBottom(): number {
    return this.box.plotBottom;
  }

  get panes(): ViewPane[] {
    return this.prices.panes;
  }

  xOf(i: number): number {
    return this.time.xOf(i);
  }

  indexAt(x: number): number {
    return this.time.indexAt(x);
  }

  liveRight(): number {
    return this.time.liveRight(this.last, this.opts.rightBars);
  }

  indexOfTime(t: number): number {
    return indexOfTime(this.series.time, this.series.length, this.meta.tfSeconds, t);
  }

  timeOfIndex(i: number): number {
    return timeOfIndex(this.series.time, this.series.length, this.meta.tfSeconds, i);
  }

  yIn(pane: ViewPane, price: number): number {
    return this.prices.yIn(pane, price, this.opts.logScale);
  }

  priceIn(pane: ViewPane, y: number): number {
    return this.prices.priceIn(pane, y, this.opts.logScale);
  }

  paneAt(y: number): ViewPane | null {
    return this.prices.paneAt(y);
  }

  // -------------------------------------------------------------------------------------------
  // Data.

  setMeta(meta: ChartMeta): void {
    this.meta = meta;
    this.data.calcDirty = true;
    this.invalidate();
  }

  setData(flat: FlatBars): void {
    const t = this.time;
    this.series.set(flat);
    this.data.endHistory();
    this.prices.allAuto();
    t.targetRight = null;
    t.velocity = 0;
    t.spacing = clamp(t.spacing, 3, 24);
    t.targetSpacing = t.spacing;
    t.right = this.liveRight();
    this.data.calcDirty = true;
    this.invalidate();
  }

  clear(): void {
    this.series.clear();
    this.data.endHistory();
    this.data.calcDirty = true;
    this.invalidate();
  }

  /** Throws (with the bars as they were) when the columns cannot grow for the older bars. */
  prependData(flat: FlatBars): number {
    this.data.histPending = false;
    const k = this.series.prepend(flat);
    if (k === 0) {
      this.data.histDone = true;
      return 0;
    }
    this.time.shift(k);
    this.drag?.shift(k);
    this.data.calcDirty = true;
    this.invalidate();
    return k;
  }

  historyFailed(): void {
    this.data.histPending = false;
  }

  historyDone(): void {
    this.data.histPending = false;
    this.data.histDone = true;
  }

  /** The newest bar is on screen. */
  private onNewest(): boolean {
    return this.series.length > 0 && this.time.right >= this.last;
  }

  update(flat: FlatBars): void {
    const wasLive = this.onNewest();
    const s = this.series;
    // A tick of the newest bar, or a new bar after it: the drawing layer sees what that changes.
    // Several bars at once may rewrite older ones the drawings read, so they are painted again.
    const newestOnly = flat.length === BAR_FIELDS && (s.length === 0 || flat[0]! >= s.time[s.length - 1]!);
    const appended = s.update(flat);
    if (appended > 0 && wasLive) {
      this.time.shift(appended);
      this.drag?.shift(appended);
    }
    this.data.calcDirty = true;
    this.invalidate(true, true, !newestOnly, true);
    if (!newestOnly) this.liveMain = false;
  }

  replaceData(flat: FlatBars, keepPosition: boolean): void {
    const before = this.series.length;
    const wasLive = this.onNewest();
    this.series.set(flat);
    this.data.endHistory();
    if (before === 0) this.time.right = this.liveRight();
    else {
      const d = this.series.length - before;
      if (d !== 0 && (keepPosition || wasLive)) {
        this.time.shift(d);
        if (keepPosition) this.drag?.shift(d);
      }
    }
    this.data.calcDirty = true;
    this.invalidate();
  }

  replaceSeries(buffer: BarBuffer, count: number): void {
    this.series.copyFrom(buffer, count);
    this.data.calcDirty = true;
    this.invalidate();
  }

  setHigher(tf: number, flat: FlatBars | null): void {
    this.data.setHigher(tf, flat);
    this.dataChanged();
  }

  updateHigher(tf: number, flat: FlatBars): void {
    if (this.data.updateHigher(tf, flat)) this.dataChanged();
  }

  setIndicators(instances: readonly IndicatorInstance[]): void {
    this.prices.keepOnly(this.data.setIndicators(instances, this.indicatorLookup));
    this.dataChanged();
  }

  refreshIndicators(): void {
    this.data.calcDirty = true;
    this.dataChanged();
  }

  setCompare(list: CompareSeries[]): void {
    this.overlays.compare = list;
    this.dataChanged();
  }

  setMarkers(list: ChartMarker[]): void {
    this.overlays.markers = list;
    this.dataChanged();
  }

  setEvents(list: AxisEvent[]): void {
    this.overlays.events = list;
    this.dataChanged();
  }

  /**
   * Held back while a trade line is dragged; `applyPendingTradeLines` applies it when let go. The
   * pane hands its lines over again at every quote: lines that read as those in place (a dragged
   * line reads at its dragged price) need no paint.
   */
  setTradeLines(list: TradeLine[]): void {
    const o = this.overlays;
    if (sameTradeLines(o.pendingTradeLines ?? o.tradeLines, list)) return;
    o.setTradeLines(list);
    this.dataChanged();
  }

  /** Called when a dragged trade line is let go. */
  applyPendingTradeLines(): void {
    const pending = this.overlays.pendingTradeLines;
    this.overlays.applyPendingTradeLines();
    if (pending) this.dataChanged();
  }

  setFootprint(data: FootprintData | null): void {
    this.data.footprint = data;
    this.dataChanged();
  }

  setContract(math: ContractMath | null): void {
    this.data.contract = math;
    this.invalidate();
  }

  setWatermark(mark: { title: string; subtitle: string } | null, logo: CanvasImageSource | null = this.overlays.logo): void {
    this.overlays.watermark = mark;
    this.overlays.logo = logo;
    this.dataChanged();
  }

  setGhostTime(t: number | null): void {
    this.overlays.ghostTime = t;
    this.invalidate(false, true);
  }

  setChartType(type: ChartType): void {
    this.data.type = type;
    this.data.calcDirty = true;
    this.invalidate();
  }

  setOptions(patch: Partial<ChartOptions>): void {
    Object.assign(this.opts, patch);
    this.invalidate();
  }

  setPickMode(on: boolean): void {
    this.pickMode = on;
    this.invalidate(false, true);
  }

  // -------------------------------------------------------------------------------------------
  // View operations.

  scrollToLive(): void {
    this.time.velocity = 0;
    this.time.targetRight = this.liveRight();
    this.prices.main.auto = true;
    this.invalidate();
  }

  resetView(): void {
    this.time.stopMotion();
    this.prices.allAuto();
    this.time.right = this.liveRight();
    this.invalidate();
  }

  setBarSpacing(px: number): void {
    this.time.zoomToward(px);
    this.invalidate();
  }

  showSpan(seconds: number): void {
    const n = this.series.length;
    if (n === 0) return;
    const i = Math.max(0, this.series.indexAtOrBefore(this.series.time[n - 1]! - seconds));
    const bars = Math.max(10, n - i);
    const t = this.time;
    t.stopMotion();
    t.spacing = t.targetSpacing = t.fitSpacing(bars);
    t.right = this.liveRight();
    this.prices.main.auto = true;
    this.invalidate();
  }

  showRange(a: number, b: number): void {
    if (this.series.length === 0) return;
    const ia = this.indexOfTime(Math.min(a, b));
    const ib = this.indexOfTime(Math.max(a, b));
    const bars = Math.max(10, ib - ia);
    const t = this.time;
    t.stopMotion();
    t.spacing = t.targetSpacing = t.fitSpacing(bars);
    t.right = ib + LIVE_GAP / t.spacing;
    this.invalidate();
  }

  goToTime(time: number): boolean {
    if (this.series.length === 0 || time < this.series.time[0]!) return false;
    const t = this.time;
    t.velocity = 0;
    t.targetRight = this.indexOfTime(time) + this.plotW / t.spacing / 2;
    this.prices.main.auto = true;
    this.invalidate();
    return true;
  }

  nav(action: string): void {
    const t = this.time;
    switch (action) {
      case "in":
      case "out":
        t.zoomToward(action === "in" ? t.targetSpacing * 1.25 : t.targetSpacing / 1.25);
        break;
      case "left":
      case "right": {
        const fifth = this.plotW / t.spacing / 5;
        const base = t.targetRight ?? t.right;
        t.velocity = 0;
        t.targetRight = base + (action === "left" ? -fifth : fifth);
        break;
      }
      default:
        t.targetSpacing = DEFAULT_SPACING;
        t.zoomAnchor = this.plotW;
        this.resetView();
        return;
    }
    this.invalidate();
  }

  shown(): ShownRange | null {
    if (this.series.length === 0) return null;
    const t = this.time;
    const bars = this.plotW / t.spacing;
    return {
      from: this.timeOfIndex(Math.round(t.right - bars)),
      to: this.timeOfIndex(Math.round(t.right)),
      low: this.prices.main.min,
      high: this.prices.main.max,
      bars: Math.round(bars),
    };
  }

  priceSpan(): number {
    const { min, max } = this.prices.main;
    return min > 0 && min < max ? max / min - 1 : 0;
  }

  /** One step of fling, zoom and glide. True while anything still moves. */
  step(dt: number): boolean {
    return this.time.step(dt, this.drag !== null, this.reducedMotion);
  }

  clampView(): void {
    if (this.series.length === 0) return;
    this.time.clampTo(this.last);
  }

  // -------------------------------------------------------------------------------------------
  // Recalculation, layout, fitting.

  recalc(): void {
    this.data.recalc(() => this.events.onDataChanged?.());
  }

  layout(): void {
    this.prices.layout(this.data.runs, this.meta.tfSeconds, this.plotBottom, this.meta.digits);
  }

  /** Volume bars show when switched on, the bars are not dense and there is volume on screen. */
  volumeShown(): boolean {
    const t = this.time;
    if (!this.opts.volume || t.spacing * this.box.dpr < 2 || t.from > t.to) return false;
    return this.data.hasVolume(t.from, t.to);
  }

  private fitAll(): void {
    const t = this.time;
    if (this.prices.main.auto && t.from <= t.to) {
      const cols = this.data.priceColumns();
      const lineLike = isLineLike(this.data.type);
      this.prices.fitMain(lineLike ? cols.close : cols.low, lineLike ? cols.close : cols.high, t.from, t.to, this.opts, this.volumeShown());
    }
    const panes = this.prices.panes;
    for (let i = 1; i < panes.length; i++) this.prices.fitRun(panes[i]!, t.from, t.to);
  }

  /**
   * Everything a main paint reads: recalculation, layout, view limits, visible range, fitted
   * scales and the price axis width (a change of width takes effect at once).
   */
  prepareFrame(measure: MeasureText): void {
    const t = this.time;
    this.recalc();
    this.layout();
    if (this.series.length === 0) {
      t.from = 0;
      t.to = -1;
      return;
    }
    this.clampView();
    t.updateVisible(this.last);
    this.fitAll();
    let widest = 0;
    for (const p of this.prices.panes) {
      widest = Math.max(widest, measure(formatPrice(p.scale.max, p.digits)), measure(formatPrice(p.scale.min, p.digits)));
    }
    const w = axisWidthFor(widest);
    if (w !== this.box.axisW) {
      this.box.axisW = w;
      this.clampView();
      t.updateVisible(this.last);
      this.fitAll();
    }
  }

  /** The frame the renderers read, filled in from the model as it is now. */
  frame(): PaintFrame {
    const f = this.paint;
    const b = this.box;
    const t = this.time;
    const d = this.data;
    const o = this.overlays;
    f.dpr = b.dpr;
    f.w = b.w;
    f.h = b.h;
    f.plotW = b.plotW;
    f.plotBottom = b.plotBottom;
    f.from = t.from;
    f.to = t.to;
    f.last = d.last;
    f.spacing = t.spacing;
    f.right = t.right;
    f.bars = d.bars;
    f.cols = d.priceColumns();
    f.type = d.type;
    f.runs = d.runs;
    f.footprint = d.footprint;
    f.panes = this.prices.panes;
    f.opts = this.opts;
    f.meta = this.meta;
    f.dateLook = this.dateLook;
    f.now = this.now;
    f.markers = o.markers;
    f.compare = o.compare;
    f.events = o.events;
    f.watermark = o.watermark;
    f.logo = o.logo;
    f.tradeLines = o.tradeLines;
    f.ghostTime = o.ghostTime;
    f.referenceLines = o.referenceLines;
    f.mouse = this.mouse;
    f.pickMode = this.pickMode;
    return f;
  }

  /** After a main paint: ask for older bars near the left end; report the live edge on change. */
  afterMainPaint(): void {
    const d = this.data;
    const t = this.time;
    if (!d.histPending && !d.histDone && this.series.length > 0) {
      if (t.right - this.plotW / t.spacing < HISTORY_THRESHOLD) {
        d.histPending = true;
        this.events.onNeedHistory?.(this.series.time[0]!);
      }
    }
    const edge = this.series.length === 0 || t.right >= this.last;
    if (edge !== this.atEdge) {
      this.atEdge = edge;
      this.events.onLiveEdge?.(edge);
    }
  }

  // -------------------------------------------------------------------------------------------
  // Legend.

  /** The bar under the pointer when it is over the plot, else the newest; -1 without bars. */
  legendIndex(): number {
    const n = this.series.length;
    if (n === 0) return -1;
    const m = this.mouse;
    if (m && m.x >= 0 && m.x < this.plotW && m.y >= 0 && m.y < this.plotBottom) {
      const i = Math.round(this.indexAt(m.x));
      if (i >= 0 && i < n) return i;
    }
    return n - 1;
  }

  /** The bar exactly under the pointer, or -1. */
  crossIndex(): number {
    const m = this.mouse;
    if (!m || m.x < 0 || m.x >= this.plotW || m.y < 0 || m.y >= this.plotBottom) return -1;
    const i = Math.round(this.indexAt(m.x));
    return i >= 0 && i < this.series.length ? i : -1;
  }

  legendInfo(i: number, compareColor: (k: number) => string): LegendInfo | null {
    if (i < 0) return null;
    const s = this.series;
    const base = i > 0 ? s.close[i - 1]! : s.open[i]!;
    const change = s.close[i]! - base;
    const indicators: LegendInfo["indicators"] = [];
    for (const run of this.data.runs) {
      if (runIsOff(run, this.meta.tfSeconds)) continue;
      const style = run.inst.style;
      const title = style?.showInputs === false ? run.def.short : indicatorCaption(run.def, run.inst.params, run.inst.tf);
      const values: LegendInfo["indicators"][number]["values"] = [];
      if (style?.showValues !== false) {
        const shifts = run.def.shifts?.(run.inst.params);
        const digits = style?.precision ?? run.def.digits ?? this.meta.digits;
        run.def.outputs.forEach((out, o) => {
          const os = style?.outputs?.[o];
          if (os?.hidden) return;
          const v = run.out[o]?.[i - (shifts?.[o] ?? 0)];
          values.push({ text: v === undefined || !Number.isFinite(v) ? "-" : formatPrice(v, digits), color: os?.color ?? out.color });
        });
      }
      indicators.push({ uid: run.inst.uid, title, overlay: run.def.overlay, values });
    }
    return {
      time: s.time[i]!,
      open: s.open[i]!,
      high: s.high[i]!,
      low: s.low[i]!,
      close: s.close[i]!,
      volume: s.volume[i]!,
      change,
      changePct: base !== 0 ? (change / base) * 100 : 0,
      indicators,
      compare: this.overlays.compare.map((c, k) => ({ id: c.id, label: c.label, value: c.data[i] ?? Number.NaN, color: compareColor(k) })),
    };
  }
}

function sameTradeLines(a: readonly TradeLine[], b: readonly TradeLine[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i]!;
    const y = b[i]!;
    if (x.id !== y.id || x.price !== y.price || x.label !== y.label || x.color !== y.color || x.dashed !== y.dashed || x.draggable !== y.draggable) return false;
  }
  return true;
}
