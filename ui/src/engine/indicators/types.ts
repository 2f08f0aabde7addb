// The records every indicator is described by: inputs, drawn outputs, the definition with its
// compute function, and an indicator as it sits on a chart with the user's style.

import type { Timeframe } from "../timeframes";

/** One value per bar; NaN means "no value" (warm-up, undefined ratio). */
export type Series = Float64Array;

/**
 * What every `compute` reads. A `BarBuffer` fits, as does any object of this shape; the columns
 * may hold spare capacity past `length`.
 */
export interface BarSet {
  readonly length: number;
  readonly time: Float64Array;
  readonly open: Float64Array;
  readonly high: Float64Array;
  readonly low: Float64Array;
  readonly close: Float64Array;
  readonly volume: Float64Array;
}

export type BarColumn = "time" | "open" | "high" | "low" | "close" | "volume";

export interface IndicatorParam {
  key: string;
  label: string;
  def: number;
  min: number;
  max: number;
  /** Present only for fractional inputs. */
  step?: number;
  /** The value is an index into these texts. */
  options?: readonly string[];
}

export type OutputKind = "line" | "step" | "area" | "hist" | "dots";

export interface IndicatorOutput {
  label: string;
  color: string;
  kind: OutputKind;
  /** Histograms only: "sign" (or absent) colours by the value, "candle" by the chart bar. */
  colorBy?: "sign" | "candle";
}

export type IndicatorParams = Record<string, number>;

export interface IndicatorDef {
  id: string;
  name: string;
  short: string;
  overlay: boolean;
  params: readonly IndicatorParam[];
  outputs: readonly IndicatorOutput[];
  fill?: readonly [number, number];
  digits?: number;
  range?: readonly [number, number];
  levels?: readonly number[];
  /** Bar offset per output: the value of bar t is drawn at bar t + offset. */
  shifts?: (params: IndicatorParams) => number[];
  /** One series per output, each `bars.length` long; never changes the bar set. */
  compute: (bars: BarSet, params: IndicatorParams) => Series[];
}

export interface OutputStyle {
  color?: string;
  width?: number;
  /** 0 solid, 1 dashed, 2 dotted. */
  dash?: number;
  kind?: OutputKind;
  hidden?: boolean;
}

export interface LevelStyle {
  v: number;
  color?: string;
  hidden?: boolean;
}

/** Timeframe visibility as drawings keep it: unit to false or [min, max]. */
export type VisibilityMap = Partial<Record<"s" | "m" | "h" | "d" | "w" | "M", false | [number, number]>>;

/** Only the members the user changed are present. */
export interface IndicatorStyle {
  outputs?: (OutputStyle | null | undefined)[];
  levels?: LevelStyle[];
  fill?: boolean;
  fillColor?: string;
  fillAlpha?: number;
  precision?: number;
  priceLabel?: boolean;
  showValues?: boolean;
  showInputs?: boolean;
  vis?: VisibilityMap;
}

export interface IndicatorInstance {
  uid: string;
  def: string;
  params: IndicatorParams;
  style?: IndicatorStyle;
  tf?: Timeframe;
  hidden?: boolean;
}

/** Line width an output is drawn with when its style does not say. */
export const DEFAULT_LINE_WIDTH = 1.3;
/** Opacity of a definition's shaded band when its style does not say. */
export const DEFAULT_FILL_ALPHA = 0.07;
/** Shown by the settings dialog for a level whose colour is the chart's own. */
export const DEFAULT_LEVEL_COLOR = "#7e93a6";

export const AVERAGE_TYPES: readonly string[] = Object.freeze(["SMA", "EMA", "WMA", "RMA", "HMA", "VWMA"]);
export const PRICE_SOURCES: readonly string[] = Object.freeze(["Close", "Open", "High", "Low", "HL2", "HLC3", "OHLC4"]);
