// The regression channel's figures: a least-squares line over bar values, the standard deviation
// of the values about it and Pearson's r.

import type { DrawingEnv } from "../tools";

export interface RegressionFit {
  /** Price change per bar. */
  slope: number;
  /** The line's value at the first bar. */
  base: number;
  /** Standard deviation of the values about the line (population, divided by n). */
  dev: number;
  /** Pearson's correlation of value and bar number; 0 when either does not vary. */
  r: number;
}

/**
 * The fit of values y_k over k = 0..n-1. The sums are taken about the first value, which leaves
 * slope and r as they are but keeps prices in the thousands from losing digits when squared.
 */
export function regressionFit(ys: ArrayLike<number>): RegressionFit {
  const n = ys.length;
  if (n === 0) return { slope: 0, base: NaN, dev: NaN, r: 0 };
  const ref = ys[0]!;
  let sk = 0;
  let sy = 0;
  let skk = 0;
  let sky = 0;
  let syy = 0;
  for (let k = 0; k < n; k++) {
    const y = ys[k]! - ref;
    sk += k;
    sy += y;
    skk += k * k;
    sky += k * y;
    syy += y * y;
  }
  const dk = n * skk - sk * sk;
  const dy = n * syy - sy * sy;
  const slope = dk > 0 ? (n * sky - sk * sy) / dk : 0;
  const base = (sy - slope * sk) / n;
  let sq = 0;
  for (let k = 0; k < n; k++) {
    const e = ys[k]! - ref - base - slope * k;
    sq += e * e;
  }
  const root = Math.sqrt(dk * dy);
  const r = root > 0 ? (n * sky - sk * sy) / root : 0;
  return { slope, base: base + ref, dev: Math.sqrt(sq / n), r };
}

export type RegressionSource = "close" | "open" | "high" | "low" | "hl2" | "hlc3" | "ohlc4";

/** The value of a bar the channel is fitted to. */
export function sourceValue(s: DrawingEnv["s"], i: number, source: string): number {
  const o = s.open[i]!;
  const h = s.high[i]!;
  const l = s.low[i]!;
  const c = s.close[i]!;
  switch (source) {
    case "open":
      return o;
    case "high":
      return h;
    case "low":
      return l;
    case "hl2":
      return (h + l) / 2;
    case "hlc3":
      return (h + l + c) / 3;
    case "ohlc4":
      return (o + h + l + c) / 4;
    default:
      return c;
  }
}

/** The fit over bars u..v (inclusive) of the chart's bars. */
export function regressionOfBars(s: DrawingEnv["s"], u: number, v: number, source: string): RegressionFit {
  const ys = new Float64Array(v - u + 1);
  for (let i = u; i <= v; i++) ys[i - u] = sourceValue(s, i, source);
  return regressionFit(ys);
}
