// What the scripts dialog runs on: the active chart's newest bars as the six series, and a
// backtest's account set-up from the practice account and the order ticket's volume.

import { BAR_FIELDS, type FlatBars } from "../../engine/bars";
import { timeframeInfo, type Timeframe } from "../../engine/timeframes";
import { backtestVolume, backtestVolumeProblem, type Prepared } from "../../engine/scripts/optimiser";
import { ScriptError, type BacktestReport, type ScriptInput, type ScriptResult, type ScriptSeries } from "../../engine/scripts/types";
import type { ChartSelection } from "../../engine/workspace/types";
import type { SymbolSpec } from "../../engine/markets/types";

export const NO_CHART_FOR_RUN = "Open a chart first; scripts run on its bars.";
export const NO_BARS = "There are no bars to run on.";
export const NO_CHART_FOR_BACKTEST = "Open a chart first; the backtest runs on its symbol and timeframe.";
export const NO_SPEC = "This symbol's contract details are not available, so profits cannot be worked out. Update the bridge in this terminal.";
export const NOT_A_STRATEGY = "This script does not trade. Add strategy.onBar((i) => { ... }) to make it a strategy.";

/** Bars of a test run while typing. */
export const TEST_BARS = 1_500;
export const BAR_COUNTS = [2_000, 10_000, 30_000, 50_000] as const;

export type LoadBars = (term: string, symbol: string, tf: Timeframe, to: number, count: number) => Promise<FlatBars>;

/**
 * Whether two test runs declared the same inputs (label, default, bounds and step, in the same
 * order): the dialog then keeps its input fields, and the text typed in one, instead of building
 * them all again under the editor. The value a run used is not compared: the fields show the
 * dialog's own values, and a changed field makes the next run use its value.
 */
export function sameInputs(a: readonly ScriptInput[], b: readonly ScriptInput[]): boolean {
  return (
    a.length === b.length &&
    a.every((x, i) => {
      const y = b[i]!;
      return x.label === y.label && x.def === y.def && x.min === y.min && x.max === y.max && x.step === y.step;
    })
  );
}

/** Six values a bar, split into the script's series. */
export function splitBars(flat: FlatBars): ScriptSeries {
  const n = Math.floor(flat.length / BAR_FIELDS);
  const col = (k: number) => {
    const a = new Float64Array(n);
    for (let i = 0; i < n; i++) a[i] = flat[i * BAR_FIELDS + k]!;
    return a;
  };
  return { time: col(0), open: col(1), high: col(2), low: col(3), close: col(4), volume: col(5) };
}

/** The chart's newest bars; fails with the sentence to show when there is no chart or no bar. */
export async function chartSeries(selection: ChartSelection | null, loadBars: LoadBars, count: number, noChart: string): Promise<ScriptSeries> {
  if (!selection) throw new ScriptError(noChart, null);
  const series = splitBars(await loadBars(selection.term, selection.symbol, selection.tf, 0, count));
  if (series.close.length === 0) throw new ScriptError(NO_BARS, null);
  return series;
}

export interface BacktestDeps {
  selection: ChartSelection | null;
  loadBars: LoadBars;
  loadSpec(term: string, symbol: string): Promise<SymbolSpec | null>;
  startBalance: number;
  commissionPerLot: number;
  /** The order ticket's volume text. */
  volumeText: string;
}

/** Bars and set-up of a backtest on the active chart: the spec first, the volume checked against it, then the bars. */
export async function prepareBacktest(d: BacktestDeps, count: number): Promise<Prepared & { spec: SymbolSpec; selection: ChartSelection }> {
  const selection = d.selection;
  if (!selection) throw new ScriptError(NO_CHART_FOR_BACKTEST, null);
  const spec = await d.loadSpec(selection.term, selection.symbol).catch(() => null);
  if (!spec) throw new ScriptError(NO_SPEC, null);
  const volume = backtestVolume(d.volumeText);
  const problem = backtestVolumeProblem(spec, volume);
  if (problem) throw new ScriptError(problem, null);
  const series = await chartSeries(selection, d.loadBars, count, NO_CHART_FOR_BACKTEST);
  return {
    series,
    spec,
    selection,
    setup: {
      spec,
      symbol: selection.symbol,
      startBalance: d.startBalance,
      commissionPerLot: d.commissionPerLot,
      spread: spec.spread * spec.point,
      volume,
    },
  };
}

/** The chart's report of a backtest's result; null when the script does not trade. */
export function reportFor(result: ScriptResult, name: string, selection: ChartSelection, spec: SymbolSpec): BacktestReport | null {
  const bt = result.backtest;
  if (!bt) return null;
  return {
    scriptName: result.name || name,
    symbol: selection.symbol,
    timeframe: timeframeInfo(selection.tf).name,
    digits: spec.digits,
    result: bt,
  };
}

/** An input field's number held inside the input's bounds; null when the text is no finite number. */
export function clampInput(text: string, bounds: { min?: number; max?: number }): number | null {
  const t = text.trim().replace(",", ".");
  const v = t === "" ? NaN : Number(t);
  if (!Number.isFinite(v)) return null;
  return Math.min(bounds.max ?? Infinity, Math.max(bounds.min ?? -Infinity, v));
}
