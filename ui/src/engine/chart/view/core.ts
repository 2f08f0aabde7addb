// The model of one chart: its bars, view state (spacing, scroll, scales, panes), coordinate
// maps, layout, price fitting, animation steps, history requests and indicator runs. It knows
// nothing of the DOM: the widget around it owns the canvases and the frame loop, and the
// painters read what `prepareFrame` has laid out.

import { BarBuffer, type FlatBars } from "../../bars";
import type { ContractMath } from "../../markets/contract";
import { indicatorDef, type IndicatorLookup } from "../../indicators/registry";
import { DEFAULT_DATE_LOOK, type DateLook } from "../../../base/format";
import type { IndicatorInstance } from "../../indicators/types";
import {
  AXIS_FIRST_W,
  axisWidthFor,
  clamp,
  clampRight,
  DEFAULT_SPACING,
  fitPrices,
  formatPrice,
  HeikinAshi,
  HISTORY_THRESHOLD,
  indexAtX,
  indexOfTime,
  liveRight,
  LIVE_GAP,
  paneHeights,
  PANE_WEIGHT,
  priceIn,
  RangeFit,
  SPACING_MAX,
  SPACING_MIN,
  TIME_AXIS_H,
  timeOfIndex,
  visibleFrom,
  visibleTo,
  xOfIndex,
  yIn,
  type PriceScale,
} from "./kernels";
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
  type IndicatorRun,
  type LegendInfo,
  type TradeLine,
  type ViewPane,
} from "./types";
import { indicatorCaption } from "../../indicators/captions";

export interface ShownRange {
  from: number;
  to: number;
  low: number;
  high: number;
  bars: number;
}

const autoScale = (): PriceScale => ({ auto: true, min: 0, max: 1 });

/** Measures a text in the price axis font; the widget hands in its canvas context's. */
export type MeasureText = (text: string) => number;

export class ViewCore {
  events: ChartViewEvents;
  dpr = 1;
  w = 1;
  h = 1;
  axisW = AXIS_FIRST_W;
  meta: ChartMeta = { digits: 2, tfSeconds: 60, gmtOffset: 0, countdown: true, shift: () => 0 };

  series = new BarBuffer();
  type: ChartType = "candles";
  higher = new Map<number, BarBuffer>();
  footprint: FootprintData | null = null;
  contract: ContractMath | null = null;

  opts: ChartOptions = defaultChartOptions();
  markers: ChartMarker[] = [];
  compare: CompareSeries[] = [];
  chartEvents: AxisEvent[] = [];
  watermark: { title: string; subtitle: string } | null = null;
  logo: CanvasImageSource | null = null;
  tradeLines: TradeLine[] = [];
  pendingTradeLines: TradeLine[] | null = null;
  /** Id of the trade line being dragged, or null; set by pointer handling. */
  tradeLineDrag: string | null = null;
  ghostTime: number | null = null;
  /** Extra price tags on the axis (alert lines and the like), each with a second line. */
  referenceLines: { price: number; label: string }[] = [];

  spacing = DEFAULT_SPACING;
  targetSpacing = DEFAULT_SPACING;
  zoomAnchor = 0;
  right = 0;
  targetRight: number | null = null;
  velocity = 0;
  samples: { x: number; t: number }[] = [];
  mainScale: PriceScale = autoScale();
  subScales = new Map<string, PriceScale>();
  weights = new Map<string, number>();
  panes: ViewPane[] = [{ top: 0, h: 1, scale: this.mainScale, digits: 2 }];
  dataSignature = "";
  calcDirty = true;
  ha = new HeikinAshi();
  runs: IndicatorRun[] = [];

  /** Pointer over the plot in CSS px, or null. */
  mouse: { x: number; y: number } | null = null;
  pickMode = false;
  /** An active drag's indices move with prepended bars; input handling fills this in. */
  drag: { shift(count: number): void } | null = null;

  raf = 0;
  lastFrame = 0;
  dirtyMain = true;
  dirtyOver = true;
  histPending = false;
  histDone = false;
  atEdge = true;
  lastCross: number | null = null;
  reducedMotion = false;

  /** Visible bars of the current frame (from > to when none). */
  from = 0;
  to = -1;

  /** Wall clock in ms; replaced by tests. */
  now: () => number = () => Date.now();

  /** Where instances find their definitions: the built-ins unless the page hands in its registry. */
  indicatorLookup: IndicatorLookup = indicatorDef;

  /** How time labels read; follows the chart preferences. */
  dateLook: Readonly<DateLook> = DEFAULT_DATE_LOOK;

  constructor(events: ChartViewEvents = {}) {
    this.events = events;
  }

  // -------------------------------------------------------------------------------------------
  // Frame requests: the widget overrides `requestFrame`.

  protected requestFrame(): void {}

  invalidate(main = true, over = true): void {
    if (main) this.dirtyMain = true;
    if (over) this.dirtyOver = true;
    this.requestFrame();
  }

  // -------------------------------------------------------------------------------------------
  // Geometry.

  get plotW(): number {
    return Math.max(1, this.w - this.axisW);
  }

  get plotBottom(): number {
    return Math.max(1, this.h - TIME_AXIS_H);
  }

  get last(): number {
    return this.series.length - 1;
  }

  xOf(i: number): number {
    return xOfIndex(i, this.right, this.plotW, this.spacing);
  }

  indexAt(x: number): number {
    return indexAtX(x, this.right, this.plotW, this.spacing);
  }

  liveRight(): number {
    return liveRight(this.last, this.opts.rightBars, this.spacing);
  }

  indexOfTime(t: number): number {
    return indexOfTime(this.series.time, this.series.length, this.meta.tfSeconds, t);
  }

  timeOfIndex(i: number): number {
    return timeOfIndex(this.series.time, this.series.length, this.meta.tfSeconds, i);
  }

  /** Log maps apply to the price pane only. */
  yIn(pane: ViewPane, price: number): number {
    return yIn(pane, price, this.opts.logScale && pane === this.panes[0]);
  }

  priceIn(pane: ViewPane, y: number): number {
    return priceIn(pane, y, this.opts.logScale && pane === this.panes[0]);
  }

  paneAt(y: number): ViewPane | null {
    for (const p of this.panes) if (y >= p.top && y < p.top + p.h) return p;
    return null;
  }

  /** The price columns the price pane shows: Heikin-Ashi values for that type. */
  priceColumns(): { open: Float64Array; high: Float64Array; low: Float64Array; close: Float64Array } {
    return this.type === "heikin" ? this.ha : this.series;
  }

  // -------------------------------------------------------------------------------------------
  // Data.

  setMeta(meta: ChartMeta): void {
    this.meta = meta;
    this.calcDirty = true;
    this.invalidate();
  }

  private endHistory(): void {
    this.histPending = false;
    this.histDone = false;
  }

  setData(flat: FlatBars): void {
    this.series.set(flat);
    this.endHistory();
    this.allScalesAuto();
    this.targetRight = null;
    this.velocity = 0;
    this.spacing = clamp(this.spacing, 3, 24);
    this.targetSpacing = this.spacing;
    this.right = this.liveRight();
    this.calcDirty = true;
    this.invalidate();
  }

  clear(): void {
    this.series.clear();
    this.endHistory();
    this.calcDirty = true;
    this.invalidate();
  }

  prependData(flat: FlatBars): number {
    const k = this.series.prepend(flat);
    this.histPending = false;
    if (k === 0) {
      this.histDone = true;
      return 0;
    }
    this.right += k;
    if (this.targetRight !== null) this.targetRight += k;
    this.drag?.shift(k);
    this.calcDirty = true;
    this.invalidate();
    return k;
  }

  historyFailed(): void {
    this.histPending = false;
  }

  historyDone(): void {
    this.histPending = false;
    this.histDone = true;
  }

  /** The newest bar is on screen. */
  private onNewest(): boolean {
    return this.series.length > 0 && this.right >= this.last;
  }

  update(flat: FlatBars): void {
    const wasLive = this.onNewest();
    const appended = this.series.update(flat);
    if (appended > 0 && wasLive) {
      this.right += appended;
      if (this.targetRight !== null) this.targetRight += appended;
      this.drag?.shift(appended);
    }
    this.calcDirty = true;
    this.invalidate();
  }

  replaceData(flat: FlatBars, keepPosition: boolean): void {
    const before = this.series.length;
    const wasLive = this.onNewest();
    this.series.set(flat);
    this.endHistory();
    if (before === 0) this.right = this.liveRight();
    else {
      const d = this.series.length - before;
      if (d !== 0 && (keepPosition || wasLive)) {
        this.right += d;
        if (this.targetRight !== null) this.targetRight += d;
        if (keepPosition) this.drag?.shift(d);
      }
    }
    this.calcDirty = true;
    this.invalidate();
  }

  replaceSeries(buffer: BarBuffer, count: number): void {
    this.series.copyFrom(buffer, count);
    this.calcDirty = true;
    this.invalidate();
  }

  setHigher(tf: number, flat: FlatBars | null): void {
    if (!flat || flat.length === 0) this.higher.delete(tf);
    else {
      const b = new BarBuffer();
      b.set(flat);
      this.higher.set(tf, b);
    }
    this.calcDirty = true;
    this.invalidate();
  }

  updateHigher(tf: number, flat: FlatBars): void {
    const b = this.higher.get(tf);
    if (!b) return;
    b.update(flat);
    this.calcDirty = true;
    this.invalidate();
  }

  setIndicators(instances: readonly IndicatorInstance[]): void {
    const runs: IndicatorRun[] = [];
    for (const inst of instances) {
      const def = this.indicatorLookup(inst.def);
      if (def) runs.push({ inst, def, out: [] });
    }
    this.runs = runs;
    const uids = new Set(runs.map((r) => r.inst.uid));
    for (const k of [...this.subScales.keys()]) if (!uids.has(k)) this.subScales.delete(k);
    for (const k of [...this.weights.keys()]) if (!uids.has(k)) this.weights.delete(k);
    this.calcDirty = true;
    this.invalidate();
  }

  refreshIndicators(): void {
    this.calcDirty = true;
    this.invalidate();
  }

  setCompare(list: CompareSeries[]): void {
    this.compare = list;
    this.invalidate();
  }

  setMarkers(list: ChartMarker[]): void {
    this.markers = list;
    this.invalidate();
  }

  setEvents(list: AxisEvent[]): void {
    this.chartEvents = list;
    this.invalidate();
  }

  /** Held back while a trade line is dragged; `applyPendingTradeLines` applies it when let go. */
  setTradeLines(list: TradeLine[]): void {
    if (this.tradeLineDrag !== null) this.pendingTradeLines = list;
    else {
      this.tradeLines = list;
      this.pendingTradeLines = null;
    }
    this.invalidate();
  }

  /** Called when a dragged trade line is let go. */
  applyPendingTradeLines(): void {
    this.tradeLineDrag = null;
    if (this.pendingTradeLines) this.setTradeLines(this.pendingTradeLines);
  }

  setFootprint(data: FootprintData | null): void {
    this.footprint = data;
    this.invalidate();
  }

  setContract(math: ContractMath | null): void {
    this.contract = math;
    this.invalidate();
  }

  setWatermark(mark: { title: string; subtitle: string } | null, logo: CanvasImageSource | null = this.logo): void {
    this.watermark = mark;
    this.logo = logo;
    this.invalidate();
  }

  setGhostTime(t: number | null): void {
    this.ghostTime = t;
    this.invalidate(false, true);
  }

  setChartType(type: ChartType): void {
    this.type = type;
    this.calcDirty = true;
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

  private allScalesAuto(): void {
    this.mainScale.auto = true;
    for (const s of this.subScales.values()) s.auto = true;
  }

  private stopMotion(): void {
    this.targetRight = null;
    this.velocity = 0;
  }

  scrollToLive(): void {
    this.velocity = 0;
    this.targetRight = this.liveRight();
    this.mainScale.auto = true;
    this.invalidate();
  }

  resetView(): void {
    this.stopMotion();
    this.allScalesAuto();
    this.right = this.liveRight();
    this.invalidate();
  }

  setBarSpacing(px: number): void {
    this.targetSpacing = clamp(px, SPACING_MIN, SPACING_MAX);
    this.zoomAnchor = this.plotW;
    this.invalidate();
  }

  private fitSpacing(bars: number): number {
    return clamp((this.plotW - LIVE_GAP) / bars, SPACING_MIN, SPACING_MAX);
  }

  showSpan(seconds: number): void {
    const n = this.series.length;
    if (n === 0) return;
    const i = Math.max(0, this.series.indexAtOrBefore(this.series.time[n - 1]! - seconds));
    const bars = Math.max(10, n - i);
    this.stopMotion();
    this.spacing = this.targetSpacing = this.fitSpacing(bars);
    this.right = this.liveRight();
    this.mainScale.auto = true;
    this.invalidate();
  }

  showRange(a: number, b: number): void {
    if (this.series.length === 0) return;
    const ia = this.indexOfTime(Math.min(a, b));
    const ib = this.indexOfTime(Math.max(a, b));
    const bars = Math.max(10, ib - ia);
    this.stopMotion();
    this.spacing = this.targetSpacing = this.fitSpacing(bars);
    this.right = ib + LIVE_GAP / this.spacing;
    this.invalidate();
  }

  goToTime(t: number): boolean {
    if (this.series.length === 0 || t < this.series.time[0]!) return false;
    this.velocity = 0;
    this.targetRight = this.indexOfTime(t) + this.plotW / this.spacing / 2;
    this.mainScale.auto = true;
    this.invalidate();
    return true;
  }

  nav(action: string): void {
    switch (action) {
      case "in":
      case "out":
        this.targetSpacing = clamp(action === "in" ? this.targetSpacing * 1.25 : this.targetSpacing / 1.25, SPACING_MIN, SPACING_MAX);
        this.zoomAnchor = this.plotW;
        break;
      case "left":
      case "right": {
        const fifth = this.plotW / this.spacing / 5;
        const base = this.targetRight ?? this.right;
        this.velocity = 0;
        this.targetRight = base + (action === "left" ? -fifth : fifth);
        break;
      }
      default:
        this.targetSpacing = DEFAULT_SPACING;
        this.zoomAnchor = this.plotW;
        this.resetView();
        return;
    }
    this.invalidate();
  }

  shown(): ShownRange | null {
    if (this.series.length === 0) return null;
    const bars = this.plotW / this.spacing;
    return {
      from: this.timeOfIndex(Math.round(this.right - bars)),
      to: this.timeOfIndex(Math.round(this.right)),
      low: this.mainScale.min,
      high: this.mainScale.max,
      bars: Math.round(bars),
    };
  }

  priceSpan(): number {
    const { min, max } = this.mainScale;
    return min > 0 && min < max ? max / min - 1 : 0;
  }

  // -------------------------------------------------------------------------------------------
  // Animation: one step of fling, zoom and glide. True while anything still moves.

  step(dt: number): boolean {
    const dragging = this.drag !== null;
    if (this.reducedMotion) {
      this.velocity = 0;
      if (this.targetSpacing !== this.spacing) this.zoomTo(this.targetSpacing);
      if (this.targetRight !== null) {
        this.right = this.targetRight;
        this.targetRight = null;
      }
    }
    if (this.velocity !== 0 && !dragging) {
      this.right -= (this.velocity * dt) / this.spacing;
      this.velocity *= Math.exp(-dt / 260);
      if (Math.abs(this.velocity) < 0.02) this.velocity = 0;
    }
    if (Math.abs(this.targetSpacing - this.spacing) > 0.001) {
      let next = this.spacing + (this.targetSpacing - this.spacing) * (1 - Math.exp(-dt / 55));
      if (Math.abs(this.targetSpacing - next) < 0.01) next = this.targetSpacing;
      this.zoomTo(next);
    } else this.spacing = this.targetSpacing;
    if (this.targetRight !== null) {
      const gap = this.targetRight - this.right;
      if (Math.abs(gap) * this.spacing < 0.5) {
        this.right = this.targetRight;
        this.targetRight = null;
      } else this.right += gap * (1 - Math.exp(-dt / 70));
    }
    return (this.velocity !== 0 && !dragging) || this.targetSpacing !== this.spacing || this.targetRight !== null;
  }

  /** Changes the spacing keeping the bar under `zoomAnchor` in place. */
  private zoomTo(spacing: number): void {
    const anchor = this.indexAt(this.zoomAnchor);
    this.spacing = spacing;
    this.right = anchor + (this.plotW - this.zoomAnchor) / spacing;
  }

  /** With v visible bars the right edge stays between min(last, 0.15 v) and last + 0.85 v. */
  clampView(): void {
    if (this.series.length === 0) return;
    const v = this.plotW / this.spacing;
    const r = clampRight(this.right, this.last, v);
    if (r !== this.right) {
      this.right = r;
      this.stopMotion();
    }
  }

  // -------------------------------------------------------------------------------------------
  // Recalculation, layout, fitting.

  recalc(): void {
    if (!this.calcDirty) return;
    this.calcDirty = false;
    const s = this.series;
    const n = s.length;
    const sig =
      n === 0 ? "" : [n, s.time[0], s.time[n - 1], s.close[n - 1], s.high[n - 1], s.low[n - 1]].join("|");
    if (sig !== this.dataSignature) {
      this.dataSignature = sig;
      this.events.onDataChanged?.();
    }
    for (const run of this.runs) run.out = n === 0 ? [] : this.computeRun(run);
    if (this.type === "heikin") this.ha.compute(s.open, s.high, s.low, s.close, n);
  }

  private computeRun(run: IndicatorRun): Float64Array[] {
    const { inst, def } = run;
    if (inst.tf === undefined) return def.compute(this.series, inst.params);
    const n = this.series.length;
    const src = this.higher.get(inst.tf);
    if (!src || src.length === 0) return def.outputs.map(() => new Float64Array(n).fill(Number.NaN));
    const outs = def.compute(src, inst.params);
    // A chart bar takes the value of the last higher bar opening at or before it.
    return outs.map((o) => {
      const mapped = new Float64Array(n);
      let j = -1;
      for (let i = 0; i < n; i++) {
        const t = this.series.time[i]!;
        while (j + 1 < src.length && src.time[j + 1]! <= t) j++;
        mapped[i] = j < 0 ? Number.NaN : o[j]!;
      }
      return mapped;
    });
  }

  /** The indicator runs that get panes of their own. */
  private paneRuns: IndicatorRun[] = [];
  private weightScratch: number[] = [];
  private heightScratch: number[] = [];

  layout(): void {
    const tf = this.meta.tfSeconds;
    this.paneRuns.length = 0;
    for (const r of this.runs) if (!r.def.overlay && !runIsOff(r, tf)) this.paneRuns.push(r);
    const pb = this.plotBottom;
    const weights = this.weightScratch;
    weights.length = this.paneRuns.length;
    for (let i = 0; i < this.paneRuns.length; i++) weights[i] = this.weights.get(this.paneRuns[i]!.inst.uid) ?? PANE_WEIGHT;
    const heights = paneHeights(pb, weights, this.heightScratch);
    let sub = 0;
    for (const h of heights) sub += h;
    const main = this.panes[0]!;
    main.top = 0;
    main.h = Math.max(1, pb - sub);
    main.scale = this.mainScale;
    main.digits = this.meta.digits;
    this.panes.length = 1 + this.paneRuns.length;
    let top = main.h;
    for (let i = 0; i < this.paneRuns.length; i++) {
      const run = this.paneRuns[i]!;
      let scale = this.subScales.get(run.inst.uid);
      if (!scale) {
        scale = autoScale();
        this.subScales.set(run.inst.uid, scale);
      }
      const pane = this.panes[i + 1] ?? ({} as ViewPane);
      pane.top = top;
      pane.h = heights[i]!;
      pane.scale = scale;
      pane.digits = run.inst.style?.precision ?? run.def.digits ?? this.meta.digits;
      pane.run = run;
      this.panes[i + 1] = pane;
      top += pane.h;
    }
  }

  private updateVisible(): void {
    this.from = visibleFrom(this.right, this.plotW, this.spacing);
    this.to = visibleTo(this.right, this.last);
  }

  private fitMain(): void {
    if (!this.mainScale.auto || this.from > this.to) return;
    const cols = this.priceColumns();
    const lineLike = isLineLike(this.type);
    const volume = this.volumeShown();
    fitPrices(
      lineLike ? cols.close : cols.low,
      lineLike ? cols.close : cols.high,
      this.from,
      this.to,
      this.opts.marginTop,
      this.opts.marginBottom + (volume ? 0.06 : 0),
      this.mainScale,
    );
  }

  private fit = new RangeFit();

  private fitRun(pane: ViewPane): void {
    const run = pane.run!;
    if (!pane.scale.auto || this.from > this.to) return;
    const range = run.def.range;
    if (range) {
      pane.scale.min = range[0];
      pane.scale.max = range[1];
      return;
    }
    const fit = this.fit.reset();
    const shifts = run.def.shifts?.(run.inst.params);
    for (let o = 0; o < run.out.length; o++) {
      const style = run.inst.style?.outputs?.[o];
      if (style?.hidden) continue;
      const sh = shifts?.[o] ?? 0;
      fit.addSeries(run.out[o]!, this.from - sh, this.to - sh);
      const kind = style?.kind ?? run.def.outputs[o]?.kind;
      if (kind === "hist") fit.add(0);
    }
    for (const v of this.levelsOf(run)) fit.add(v.v);
    fit.apply(pane.scale);
  }

  /** Shown levels of a run: the style's when it has any, else the definition's. */
  levelsOf(run: IndicatorRun): { v: number; color?: string }[] {
    const style = run.inst.style?.levels;
    if (style) return style.filter((l) => !l.hidden);
    return (run.def.levels ?? []).map((v) => ({ v }));
  }

  /** Volume bars show when switched on, the bars are not dense and there is volume on screen. */
  volumeShown(): boolean {
    if (!this.opts.volume || this.spacing * this.dpr < 2 || this.from > this.to) return false;
    const v = this.series.volume;
    for (let i = this.from; i <= this.to; i++) if (v[i]! > 0) return true;
    return false;
  }

  /**
   * Everything a main paint reads: recalculation, layout, view limits, visible range, fitted
   * scales and the price axis width (a change of width takes effect at once).
   */
  prepareFrame(measure: MeasureText): void {
    this.recalc();
    this.layout();
    if (this.series.length === 0) {
      this.from = 0;
      this.to = -1;
      return;
    }
    this.clampView();
    this.updateVisible();
    this.fitAll();
    let widest = 0;
    for (const p of this.panes) {
      widest = Math.max(widest, measure(formatPrice(p.scale.max, p.digits)), measure(formatPrice(p.scale.min, p.digits)));
    }
    const w = axisWidthFor(widest);
    if (w !== this.axisW) {
      this.axisW = w;
      this.clampView();
      this.updateVisible();
      this.fitAll();
    }
  }

  private fitAll(): void {
    this.fitMain();
    for (let i = 1; i < this.panes.length; i++) this.fitRun(this.panes[i]!);
  }

  /** After a main paint: ask for older bars near the left end; report the live edge on change. */
  afterMainPaint(): void {
    if (!this.histPending && !this.histDone && this.series.length > 0) {
      if (this.right - this.plotW / this.spacing < HISTORY_THRESHOLD) {
        this.histPending = true;
        this.events.onNeedHistory?.(this.series.time[0]!);
      }
    }
    const edge = this.series.length === 0 || this.right >= this.last;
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
    for (const run of this.runs) {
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
      compare: this.compare.map((c, k) => ({ id: c.id, label: c.label, value: c.data[i] ?? Number.NaN, color: compareColor(k) })),
    };
  }
}
