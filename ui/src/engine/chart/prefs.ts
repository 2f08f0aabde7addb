// The persisted look of all charts, shared by every chart of every window: what is stored, its
// defaults, and the chart options it gives (the reactive value over it is in prefs-state.ts).

import type { LocalStore } from "../../core/storage";

export const CHART_PREFS_KEY = "zentavira.chart-prefs.v1";

export interface ChartPrefs {
  byPrevClose: boolean;
  borderUp: string | null;
  borderDown: string | null;
  wickUp: string | null;
  wickDown: string | null;
  precision: number | null;
  legendDesc: boolean;
  legendBroker: boolean;
  legendOhlc: boolean;
  legendChange: boolean;
  legendButtons: boolean;
  legendValues: boolean;
  countdown: boolean;
  priceLine: boolean;
  highLow: boolean;
  prevClose: boolean;
  gridV: boolean;
  gridH: boolean;
  sessionBreaks: boolean;
  crossDash: number;
  crossColor: string | null;
  /** Percent of the price range. */
  marginTop: number;
  marginBottom: number;
  rightBars: number;
  background2: string | null;
  navButtons: boolean;
  hour12: boolean;
  dateFormat: number;
  weekday: boolean;
  tradeLines: boolean;
  tradeMarks: boolean;
  alertLines: boolean;
  futureEventsOnly: boolean;
  [other: string]: unknown;
}

export const DEFAULT_CHART_PREFS: Readonly<ChartPrefs> = Object.freeze({
  byPrevClose: false,
  borderUp: null,
  borderDown: null,
  wickUp: null,
  wickDown: null,
  precision: null,
  legendDesc: true,
  legendBroker: true,
  legendOhlc: true,
  legendChange: true,
  legendButtons: true,
  legendValues: true,
  countdown: true,
  priceLine: true,
  highLow: false,
  prevClose: false,
  gridV: true,
  gridH: true,
  sessionBreaks: false,
  crossDash: 1,
  crossColor: null,
  marginTop: 10,
  marginBottom: 10,
  rightBars: 0,
  background2: null,
  navButtons: true,
  hour12: false,
  dateFormat: 0,
  weekday: true,
  tradeLines: true,
  tradeMarks: true,
  alertLines: true,
  futureEventsOnly: false,
});

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The defaults overlaid by the stored object; keys the defaults lack are carried along. */
export function readChartPrefs(store: LocalStore): ChartPrefs {
  return { ...DEFAULT_CHART_PREFS, ...store.readJson<Record<string, unknown>>(CHART_PREFS_KEY, () => ({}), isObject) } as ChartPrefs;
}

/** The part of a chart's options that follows the preferences (margins become fractions). */
export function optionsFromPrefs(p: ChartPrefs) {
  return {
    byPrevClose: p.byPrevClose,
    borderUp: p.borderUp,
    borderDown: p.borderDown,
    wickUp: p.wickUp,
    wickDown: p.wickDown,
    priceLine: p.priceLine,
    highLow: p.highLow,
    prevClose: p.prevClose,
    gridV: p.gridV,
    gridH: p.gridH,
    sessionBreaks: p.sessionBreaks,
    crossDash: p.crossDash,
    crossColor: p.crossColor,
    marginTop: p.marginTop / 100,
    marginBottom: p.marginBottom / 100,
    rightBars: p.rightBars,
    background2: p.background2,
  };
}
