// Spotting a hole in the live feed (the terminal or the connection dropped out for a while and
// the next push skips bars) and joining the reload that mends it to the bars already shown.

import { BAR_FIELDS, type FlatBars } from "../../engine/bars";

/** Bars of the chart looked at when an update's bar is older than the newest shown. */
const LOOK_BACK = 7;
/** Repairs allowed between two loads, and their least distance in time. */
export const MAX_REPAIRS = 20;
export const REPAIR_GAP_MS = 4_000;
/** Bars asked for by a load and by a repair. */
export const LOAD_BARS = 3_000;

/**
 * The time of the chart's bar from which a hole starts, or null when the update joins the
 * chart. A push carries the bar before the forming one; when that bar is further on than one
 * timeframe past the chart's newest, or is missing among the chart's last bars, bars were lost.
 */
export function gapPoint(update: FlatBars, times: Float64Array, count: number, tfSeconds: number): number | null {
  const k = Math.floor(update.length / BAR_FIELDS);
  if (k < 2 || count < 2) return null;
  const t = update[(k - 2) * BAR_FIELDS]!;
  const newest = times[count - 1]!;
  if (t > newest) return t - newest > tfSeconds ? newest : null;
  for (let i = count - 1; i >= Math.max(0, count - LOOK_BACK); i--) {
    const s = times[i]!;
    if (s === t) return null;
    if (s < t) return s;
  }
  return null;
}

/** Rate limit of repairs within one load. */
export class RepairBudget {
  count = 0;
  last = -Infinity;
  point: number | null = null;

  reset(): void {
    this.count = 0;
    this.last = -Infinity;
    this.point = null;
  }

  /** Takes one repair when the budget allows it at `now` (ms). */
  take(now: number, point: number): boolean {
    if (this.count >= MAX_REPAIRS || now - this.last < REPAIR_GAP_MS) return false;
    this.count++;
    this.last = now;
    this.point = point;
    return true;
  }
}

/**
 * The bars after a repair: when the reload reaches back to the hole, the chart's older bars stay
 * in front of it (so scrolled-in history is not lost); otherwise the reload alone.
 */
export function joinRepair(
  chart: { time: Float64Array; open: Float64Array; high: Float64Array; low: Float64Array; close: Float64Array; volume: Float64Array; length: number },
  reload: FlatBars,
  point: number,
): FlatBars {
  const first = reload[0]!;
  if (!(first <= point)) return reload;
  let keep = 0;
  while (keep < chart.length && chart.time[keep]! < first) keep++;
  if (keep === 0) return reload;
  const out = new Float64Array(keep * BAR_FIELDS + reload.length);
  for (let i = 0; i < keep; i++) {
    const o = i * BAR_FIELDS;
    out[o] = chart.time[i]!;
    out[o + 1] = chart.open[i]!;
    out[o + 2] = chart.high[i]!;
    out[o + 3] = chart.low[i]!;
    out[o + 4] = chart.close[i]!;
    out[o + 5] = chart.volume[i]!;
  }
  out.set(reload, keep * BAR_FIELDS);
  return out;
}

/** Bars of a buffer as one flat array (for rebuilding price-based bars and repairs). */
export function flatOf(b: { time: Float64Array; open: Float64Array; high: Float64Array; low: Float64Array; close: Float64Array; volume: Float64Array; length: number }): FlatBars {
  const out = new Float64Array(b.length * BAR_FIELDS);
  for (let i = 0; i < b.length; i++) {
    const o = i * BAR_FIELDS;
    out[o] = b.time[i]!;
    out[o + 1] = b.open[i]!;
    out[o + 2] = b.high[i]!;
    out[o + 3] = b.low[i]!;
    out[o + 4] = b.close[i]!;
    out[o + 5] = b.volume[i]!;
  }
  return out;
}
