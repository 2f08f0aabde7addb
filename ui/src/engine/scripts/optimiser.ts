// The optimiser's arithmetic apart from the DOM: the ranges of the inputs it varies, the runs
// they make, the scores it ranks by and the loop that runs one backtest per combination.

import type { SymbolSpec } from "../markets/types";
import type { BacktestSetup, BacktestStats, ScriptInput, ScriptRequest, ScriptResult, ScriptSeries } from "./types";

/** At most this many backtests in one optimisation. */
export const MAX_RUNS = 3_000;
/** A range never lists more values than this, so a huge one still counts as too many runs. */
export const MAX_VALUES = MAX_RUNS + 1;
/** Rows of the results table. */
export const SHOWN_RESULTS = 100;
/** Results and progress reach the page after this many runs, and after the last. */
export const PUBLISH_EVERY = 5;

/** One input's range, held as the texts the user typed. */
export interface OptimiserRange {
  vary: boolean;
  from: string;
  to: string;
  step: string;
}

export interface OptimiserResult {
  /** The full params the run used. */
  params: Record<string, number>;
  stats: BacktestStats;
}

export interface OptimiserProgress {
  done: number;
  total: number;
  running: boolean;
}

export type RankBy = "net" | "profitFactor" | "drawdown" | "winRate";

export const RANK_CHOICES: readonly { value: RankBy; label: string }[] = [
  { value: "net", label: "Highest net profit" },
  { value: "profitFactor", label: "Highest profit factor" },
  { value: "drawdown", label: "Smallest drawdown" },
  { value: "winRate", label: "Highest win rate" },
];

/** A number field's text: trimmed, a comma read as the decimal point. */
export function readNumber(text: string): number {
  const t = text.trim().replace(",", ".");
  return t === "" ? NaN : Number(t);
}

/** A value written with at most 6 decimals and no trailing zeros. */
function six(x: number): string {
  const v = Number(x.toFixed(6));
  return String(Object.is(v, -0) ? 0 : v);
}

/** The range an input starts with: about half its value either side, on its step, inside its bounds. */
export function initialRange(input: ScriptInput, params: Record<string, number>): OptimiserRange {
  const given = params[input.label];
  const v = typeof given === "number" && Number.isFinite(given) ? given : input.def;
  const r = input.step !== undefined && input.step > 0 ? input.step : Number.isInteger(v) ? 1 : 0.1;
  const w = Math.max(5 * r, Math.abs(v) * 0.5);
  const snap = (x: number) => six(Math.round(x / r) * r);
  const min = input.min ?? -Infinity;
  const max = input.max ?? Infinity;
  return { vary: false, from: snap(Math.max(min, v - w)), to: snap(Math.min(max, v + w)), step: six(r) };
}

/** Decimals written in a number's text: "0.25" has 2, "1,5" has 1, "3" none. */
function decimalsOf(text: string): number {
  const t = text.trim().replace(",", ".");
  const dot = t.indexOf(".");
  if (dot < 0) return 0;
  const frac = /^\d*/.exec(t.slice(dot + 1))![0];
  return frac.length;
}

/** The values of a range; empty when it does not read as a start, an end at or after it and a step above zero. */
export function rangeValues(range: Pick<OptimiserRange, "from" | "to" | "step">): number[] {
  const from = readNumber(range.from);
  const to = readNumber(range.to);
  const step = readNumber(range.step);
  if (!Number.isFinite(from) || !Number.isFinite(to) || !Number.isFinite(step) || step <= 0 || to < from) return [];
  const count = Math.min(MAX_VALUES, Math.floor((to - from) / step + 0.000000001) + 1);
  const places = Math.min(15, Math.max(decimalsOf(range.from), decimalsOf(range.step)));
  const out: number[] = [];
  for (let k = 0; k < count; k++) out.push(Number((from + k * step).toFixed(places)));
  return out;
}

export interface VariedInput {
  label: string;
  values: number[];
}

export interface OptimiserPlan {
  varied: VariedInput[];
  runs: number;
  /** Why the optimisation cannot run; null when it can. */
  problem: string | null;
}

/** The inputs switched to vary, the number of runs they make and what stops them running. */
export function planRuns(inputs: readonly ScriptInput[], ranges: Readonly<Record<string, OptimiserRange>>, locale?: string): OptimiserPlan {
  const varied: VariedInput[] = [];
  let empty = false;
  for (const input of inputs) {
    const r = ranges[input.label];
    if (!r?.vary) continue;
    const values = rangeValues(r);
    if (values.length === 0) empty = true;
    varied.push({ label: input.label, values });
  }
  const runs = varied.length === 0 ? 0 : varied.reduce((n, v) => n * v.values.length, 1);
  let problem: string | null = null;
  if (varied.length === 0) problem = "Switch on at least one input to vary.";
  else if (empty) problem = "Check the ranges: each needs a start, an end at or after it, and a step above zero.";
  else if (runs > MAX_RUNS)
    problem = `That is ${runs.toLocaleString(locale)} runs. Narrow the ranges or use bigger steps to stay under ${MAX_RUNS.toLocaleString(locale)}.`;
  return { varied, runs, problem };
}

/** Every combination of the varied values, the last input changing fastest. */
export function* combinations(varied: readonly VariedInput[]): Generator<Record<string, number>> {
  if (varied.length === 0 || varied.some((v) => v.values.length === 0)) return;
  const at = varied.map(() => 0);
  for (;;) {
    const combo: Record<string, number> = {};
    varied.forEach((v, k) => (combo[v.label] = v.values[at[k]!]!));
    yield combo;
    let k = varied.length - 1;
    while (k >= 0 && ++at[k]! === varied[k]!.values.length) at[k--] = 0;
    if (k < 0) return;
  }
}

const PF_CAP = 1_000_000_000;

/** A result's score under a ranking; higher is better. Without trades only net profit counts. */
export function score(stats: BacktestStats, by: RankBy): number {
  if (by === "net") return stats.net;
  if (stats.trades === 0) return -Infinity;
  if (by === "profitFactor") return Math.min(stats.profitFactor, PF_CAP);
  if (by === "drawdown") return -stats.maxDrawdownPct;
  return stats.winRate;
}

/** The best results, highest score first; equal scores keep their run order. */
export function rankResults(results: readonly OptimiserResult[], by: RankBy, limit = SHOWN_RESULTS): OptimiserResult[] {
  return results
    .map((r, i) => ({ r, i, s: score(r.stats, by) }))
    .sort((a, b) => (a.s === b.s ? a.i - b.i : b.s > a.s ? 1 : -1))
    .slice(0, limit)
    .map((x) => x.r);
}

/** What a backtest runs on: the chart's bars and the account set-up. */
export interface Prepared {
  series: ScriptSeries;
  setup: BacktestSetup;
}

/** What the optimiser dialog is given by the scripts dialog that opens it. */
export interface OptimiserViewProps {
  name: string;
  code: string;
  /** The script's inputs from its last test run. */
  inputs: readonly ScriptInput[];
  params: Record<string, number>;
  /** The bars and set-up of the runs, or a failure with the scripts dialog's message. */
  prepare(): Promise<Prepared>;
  runScript(req: ScriptRequest, timeoutMs: number): Promise<ScriptResult>;
  onApply(values: Record<string, number>): void;
  onClose(): void;
}

export interface OptimiseOptions {
  code: string;
  params: Record<string, number>;
  varied: readonly VariedInput[];
  total: number;
  prepare(): Promise<Prepared>;
  run(req: ScriptRequest, timeoutMs: number): Promise<ScriptResult>;
  timeoutMs: number;
  /** False once the run token has moved on: the loop then ends without publishing more. */
  live(): boolean;
  publish(results: OptimiserResult[], progress: OptimiserProgress): void;
}

export interface OptimiseOutcome {
  /** The problem to show at the end, or null. */
  problem: string | null;
  /** False when the loop was stopped before its end. */
  finished: boolean;
}

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/**
 * Runs one backtest per combination, one after another. A failure before any success ends it
 * with that failure; later failures are told at the end beside the results.
 */
export async function optimise(o: OptimiseOptions): Promise<OptimiseOutcome> {
  let prepared: Prepared;
  try {
    prepared = await o.prepare();
  } catch (e) {
    if (o.live()) o.publish([], { done: 0, total: o.total, running: false });
    return { problem: messageOf(e), finished: false };
  }
  if (!o.live()) return { problem: null, finished: false };
  const results: OptimiserResult[] = [];
  let failure: string | null = null;
  let done = 0;
  for (const combo of combinations(o.varied)) {
    const params = { ...o.params, ...combo };
    try {
      const r = await o.run({ code: o.code, series: prepared.series, params, backtest: prepared.setup }, o.timeoutMs);
      if (!o.live()) return { problem: null, finished: false };
      if (r.backtest) results.push({ params, stats: r.backtest.stats });
    } catch (e) {
      if (!o.live()) return { problem: null, finished: false };
      failure = messageOf(e);
      if (results.length === 0) {
        done++;
        o.publish([...results], { done, total: o.total, running: false });
        return { problem: failure, finished: false };
      }
    }
    done++;
    if (done % PUBLISH_EVERY === 0 || done === o.total) o.publish([...results], { done, total: o.total, running: done < o.total });
  }
  o.publish([...results], { done, total: o.total, running: false });
  const problem = failure === null ? null : results.length === 0 ? failure : `Some runs failed: ${failure}`;
  return { problem, finished: true };
}

/** The progress line: "5 of 20, stopped", "20 of 20, done" or "3 of 20" while running. */
export function progressText(p: OptimiserProgress, locale?: string): string {
  const head = `${p.done.toLocaleString(locale)} of ${p.total.toLocaleString(locale)}`;
  if (p.running) return head;
  return `${head}, ${p.done < p.total ? "stopped" : "done"}`;
}

/**
 * Why a backtest's volume cannot be traded on this symbol, or null. Checked before a run: the
 * account would refuse every order and the tester would put the refusals down to stops or margin.
 */
export function backtestVolumeProblem(spec: Pick<SymbolSpec, "volMin" | "volStep">, volume: number): string | null {
  const step = spec.volStep > 0 ? spec.volStep : 0;
  const min = spec.volMin > 0 ? spec.volMin : 0;
  const steps = step > 0 ? volume / step : 0;
  const offStep = step > 0 && Math.abs(steps - Math.round(steps)) > 1e-6;
  const below = !(volume >= min - 1e-12) || volume <= 0;
  if (!below && !offStep) return null;
  const reason = below ? "is below this symbol's smallest volume" : "is not a whole number of this symbol's volume steps";
  return `A backtest volume of ${volume} lots ${reason}: the minimum is ${min} lots and the step is ${step} lots. Change the volume in the trade panel's order ticket.`;
}

/** The ticket's volume text as a backtest's volume: a comma read as the point; 0.1 when it is 0 or not a number. */
export function backtestVolume(text: string): number {
  const v = readNumber(text);
  return Number.isFinite(v) && v !== 0 ? v : 0.1;
}
