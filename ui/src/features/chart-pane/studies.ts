// Pure pieces of what a pane draws beside its own bars: compared symbols aligned to the chart's
// bars, a terminal's own indicator turned into a definition, and the footprint's tick counts.

import type { BarSet, IndicatorDef, IndicatorOutput } from "../../engine/indicators/types";
import { niceStep } from "../../engine/chart/view/kernels";
import type { FootprintCell, FootprintData } from "../../engine/chart/view/types";
import type { IndicatorValues } from "../../core/records";
import { TICK_FIELDS } from "../../engine/bars";

// ---- compared symbols ----

/**
 * For every chart bar, the close of the compared symbol's last bar at or before the chart bar's
 * time minus `shift` (the difference of the two server clocks); NaN before its first bar.
 */
export function alignCloses(chart: { time: Float64Array; length: number }, other: { time: Float64Array; close: Float64Array; length: number }, shift: number, out?: Float64Array): Float64Array {
  const n = chart.length;
  const res = out && out.length === n ? out : new Float64Array(n);
  let j = -1;
  for (let i = 0; i < n; i++) {
    const t = chart.time[i]! - shift;
    while (j + 1 < other.length && other.time[j + 1]! <= t) j++;
    res[i] = j < 0 ? Number.NaN : other.close[j]!;
  }
  return res;
}

// ---- terminal indicators ----

export const TERMINAL_COLORS: readonly string[] = Object.freeze(["#2f7de1", "#e8833a", "#7b5cf0", "#1aa3b8", "#c0398f", "#5f8a00"]);

/**
 * Joins a fresh answer to the values kept: the kept values older than the answer's first time,
 * then the answer. An empty answer or one with another number of buffers replaces instead.
 */
export function mergeValues(kept: IndicatorValues | null, fresh: IndicatorValues): IndicatorValues {
  if (!kept || fresh.times.length === 0 || kept.buffers.length !== fresh.buffers.length) return fresh;
  const first = fresh.times[0]!;
  let keep = 0;
  while (keep < kept.times.length && kept.times[keep]! < first) keep++;
  if (keep === 0) return fresh;
  const join = (a: Float64Array, b: Float64Array) => {
    const out = new Float64Array(keep + b.length);
    out.set(a.subarray(0, keep));
    out.set(b, keep);
    return out;
  };
  return { times: join(kept.times, fresh.times), buffers: fresh.buffers.map((b, i) => join(kept.buffers[i]!, b)) };
}

function hasFinite(b: Float64Array): boolean {
  for (let i = 0; i < b.length; i++) if (Number.isFinite(b[i]!)) return true;
  return false;
}

/** Only whole numbers from 0 to 63: a colour-index buffer, not something to draw. */
function isColourIndex(b: Float64Array): boolean {
  for (let i = 0; i < b.length; i++) {
    const v = b[i]!;
    if (!Number.isFinite(v)) continue;
    if (v < 0 || v > 63 || v !== Math.floor(v)) return false;
  }
  return true;
}

function lastFinite(b: Float64Array): number {
  for (let i = b.length - 1; i >= 0; i--) if (Number.isFinite(b[i]!)) return b[i]!;
  return Number.NaN;
}

/** Buffer indexes worth drawing. */
export function drawnBuffers(values: IndicatorValues): number[] {
  const finite = values.buffers.map((b, i) => (hasFinite(b) ? i : -1)).filter((i) => i >= 0);
  if (values.buffers.length <= 1) return finite;
  return finite.filter((i) => !isColourIndex(values.buffers[i]!));
}

/** The part of a terminal indicator's name after its folders. */
export function terminalShortName(name: string): string {
  const at = name.lastIndexOf("\\");
  return at >= 0 ? name.slice(at + 1) : name;
}

/**
 * A definition for a terminal's indicator. It draws on the prices when its newest value lies
 * near the range of the chart's last 500 bars; its compute takes each buffer's value at the
 * chart bar of exactly the same time.
 */
export function terminalIndicatorDef(name: string, values: IndicatorValues, chart: BarSet, chartDigits: number): IndicatorDef {
  const kept = drawnBuffers(values);
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = Math.max(0, chart.length - 500); i < chart.length; i++) {
    if (chart.low[i]! < lo) lo = chart.low[i]!;
    if (chart.high[i]! > hi) hi = chart.high[i]!;
  }
  const range = hi - lo;
  const v = kept.length > 0 ? lastFinite(values.buffers[kept[0]!]!) : Number.NaN;
  const overlay = Number.isFinite(v) && Number.isFinite(range) && v >= lo - range && v <= hi + range;
  const digits = overlay ? chartDigits : Math.abs(v) >= 100 ? 2 : 5;
  const outputs: IndicatorOutput[] = kept.map((index, k) => ({ label: `Buffer ${index}`, color: TERMINAL_COLORS[k % TERMINAL_COLORS.length]!, kind: "line" }));
  const short = terminalShortName(name);
  const times = values.times;
  return {
    id: `mt5:${name}`,
    name: short,
    short,
    overlay,
    params: [],
    digits,
    outputs,
    compute: (bars) =>
      kept.map((index) => {
        const src = values.buffers[index]!;
        const out = new Float64Array(bars.length).fill(Number.NaN);
        let j = 0;
        for (let i = 0; i < bars.length; i++) {
          const t = bars.time[i]!;
          while (j < times.length && times[j]! < t) j++;
          if (j < times.length && times[j] === t) out[i] = src[j]!;
        }
        return out;
      }),
  };
}

// ---- footprint ----

/** Bars counted by the footprint, newest last. */
export const FOOTPRINT_BARS = 40;

/**
 * Counts ticks (time ms, bid, ask) into price cells of the bars starting at `times[from..n)`.
 * A tick rising from the previous counted bid is a buy, a falling one a sell; an unchanged bid
 * or a tick before the first bar is skipped.
 */
export function countFootprint(times: Float64Array, highs: Float64Array, lows: Float64Array, n: number, ticks: Float64Array, digits: number): FootprintData {
  const from = Math.max(0, n - FOOTPRINT_BARS);
  let range = 0;
  for (let i = from; i < n; i++) range += highs[i]! - lows[i]!;
  const avg = n > from ? range / (n - from) : 0;
  const step = Math.max(Math.pow(10, -digits), niceStep(avg / 8));
  const cells = new Map<number, Map<number, FootprintCell>>();
  let bar = from - 1;
  let prev = Number.NaN;
  for (let k = 0; k + TICK_FIELDS <= ticks.length; k += TICK_FIELDS) {
    const t = ticks[k]! / 1000;
    const bid = ticks[k + 1]!;
    if (!Number.isFinite(bid)) continue;
    while (bar + 1 < n && times[bar + 1]! <= t) bar++;
    if (bar < from) continue;
    if (bid === prev) continue;
    const buy = Number.isNaN(prev) || bid > prev;
    prev = bid;
    const price = Math.floor(bid / step + 1e-9) * step;
    const time = times[bar]!;
    let row = cells.get(time);
    if (!row) cells.set(time, (row = new Map()));
    let cell = row.get(price);
    if (!cell) row.set(price, (cell = { price, buy: 0, sell: 0 }));
    if (buy) cell.buy++;
    else cell.sell++;
  }
  const bars = new Map<number, FootprintCell[]>();
  for (const [time, row] of cells) bars.set(time, [...row.values()].sort((a, b) => a.price - b.price));
  return { step, bars };
}
