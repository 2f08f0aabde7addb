// Records a chart view is fed with and reports through.

import type { IndicatorDef, IndicatorInstance } from "../../indicators/types";
import { visibleOnTimeframe } from "../../drawings/model";
import type { PriceScale } from "./kernels";

export const CHART_TYPES = [
  ["candles", "Candles"],
  ["hollow", "Hollow candles"],
  ["bars", "Bars"],
  ["heikin", "Heikin Ashi"],
  ["volcandles", "Volume candles"],
  ["footprint", "Volume footprint (tick counts)"],
  ["tpo", "Time price opportunity"],
  ["svp", "Session volume profile"],
  ["renko", "Renko"],
  ["linebreak", "Line break"],
  ["range", "Range"],
  ["kagi", "Kagi"],
  ["pnf", "Point & figure"],
  ["line", "Line"],
  ["markers", "Line with markers"],
  ["step", "Step line"],
  ["area", "Area"],
  ["hlcarea", "HLC area"],
  ["baseline", "Baseline"],
  ["columns", "Columns"],
  ["highlow", "High-low"],
] as const;

export type ChartType = (typeof CHART_TYPES)[number][0];

export function chartTypeLabel(type: ChartType): string {
  return CHART_TYPES.find((t) => t[0] === type)?.[1] ?? type;
}

/** Types that draw a line through the closes; their prices are fitted on closes only. */
export function isLineLike(type: string): boolean {
  return type === "line" || type === "markers" || type === "step" || type === "area" || type === "baseline" || type === "columns";
}

/** Types that paint no candles, and so no wick or border colours. */
export function paintsNoCandles(type: string): boolean {
  return isLineLike(type) || type === "hlcarea" || type === "highlow";
}

export interface ChartMeta {
  digits: number;
  tfSeconds: number;
  /** Broker server's offset from UTC in seconds. */
  gmtOffset: number;
  countdown: boolean;
  /** Seconds to add to a bar time for display. */
  shift: (time: number) => number;
}

export interface ChartOptions {
  magnet: boolean;
  magnetStrong: boolean;
  stay: boolean;
  hideDrawings: boolean;
  lockDrawings: boolean;
  volume: boolean;
  logScale: boolean;
  profile: boolean;
  watermark: boolean;
  grid: boolean;
  gridV: boolean;
  gridH: boolean;
  priceLine: boolean;
  highLow: boolean;
  prevClose: boolean;
  sessionBreaks: boolean;
  byPrevClose: boolean;
  borderUp: string | null;
  borderDown: string | null;
  wickUp: string | null;
  wickDown: string | null;
  marginTop: number;
  marginBottom: number;
  rightBars: number;
  crossDash: number;
  crossColor: string | null;
  background2: string | null;
  mode: "none" | "zoom" | "eraser";
  /** Point-and-figure box size. */
  box: number;
}

export function defaultChartOptions(): ChartOptions {
  return {
    magnet: false,
    magnetStrong: false,
    stay: false,
    hideDrawings: false,
    lockDrawings: false,
    volume: true,
    logScale: false,
    profile: false,
    watermark: true,
    grid: true,
    gridV: true,
    gridH: true,
    priceLine: true,
    highLow: false,
    prevClose: false,
    sessionBreaks: false,
    byPrevClose: false,
    borderUp: null,
    borderDown: null,
    wickUp: null,
    wickDown: null,
    marginTop: 0.1,
    marginBottom: 0.1,
    rightBars: 0,
    crossDash: 1,
    crossColor: null,
    background2: null,
    mode: "none",
    box: 0,
  };
}

export interface AxisEvent {
  time: number;
  importance: number;
  label: string;
}

export interface ChartMarker {
  time: number;
  price: number;
  side: "buy" | "sell";
  exit: boolean;
}

export interface TradeLine {
  id: string;
  draggable: boolean;
  price: number;
  color: string;
  label: string;
  dashed: boolean;
}

export interface CompareSeries {
  id: string;
  label: string;
  data: Float64Array;
}

export interface FootprintCell {
  price: number;
  buy: number;
  sell: number;
}

export interface FootprintData {
  step: number;
  bars: Map<number, FootprintCell[]>;
}

export interface LegendValue {
  text: string;
  color: string;
}

export interface LegendInfo {
  time: number;
  open: number;
  high: number;
  low: number;
  close: number;
  volume: number;
  change: number;
  changePct: number;
  indicators: { uid: string; title: string; overlay: boolean; values: LegendValue[] }[];
  compare: { id: string; label: string; value: number; color: string }[];
}

export interface ChartContextMenu {
  clientX: number;
  clientY: number;
  price: number;
  index: number;
  time: number;
  drawing?: string;
}

export interface ChartViewEvents {
  onNeedHistory?(firstTime: number): void;
  onLiveEdge?(live: boolean): void;
  onDataChanged?(): void;
  onLegend?(info: LegendInfo | null): void;
  onCrosshair?(time: number | null): void;
  onSelect?(drawing: unknown): void;
  onContextMenu?(menu: ChartContextMenu): void;
  onEditDrawing?(drawing: unknown): void;
  onEditIndicator?(uid: string): void;
  onToolChange?(tool: null): void;
  onModeDone?(): void;
  onPickBar?(index: number): void;
  onPickCancel?(): void;
  onTradeLineDrop?(id: string, price: number): void;
}

export interface IndicatorRun {
  inst: IndicatorInstance;
  def: IndicatorDef;
  /** One series per output, aligned with the chart's bars. */
  out: Float64Array[];
}

/** One horizontal band of the plot: the price pane first, then one per indicator pane. */
export interface ViewPane {
  top: number;
  h: number;
  scale: PriceScale;
  digits: number;
  run?: IndicatorRun;
}

/** A run is off when hidden or not shown on this timeframe. */
export function runIsOff(run: IndicatorRun, tfSeconds: number): boolean {
  return !!run.inst.hidden || !visibleOnTimeframe({ vis: run.inst.style?.vis }, tfSeconds);
}
