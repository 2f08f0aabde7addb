// Deterministic bar sets for the indicator checks and the benchmark: a seeded random walk with
// believable candles, hourly bars from a midnight on, and tick volumes that are never 0 unless
// asked for.

import type { BarSet } from "./types";

/** Small, fast, seedable generator (mulberry32); identical sequence on every machine. */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface FixtureOptions {
  seed?: number;
  start?: number;
  step?: number;
  /** Share of bars with volume 0. */
  zeroVolume?: number;
}

export function randomBars(length: number, opts: FixtureOptions = {}): BarSet {
  const rnd = seededRandom(opts.seed ?? 7);
  const start = opts.start ?? 1_704_067_200; // 2024-01-01 00:00 server time
  const step = opts.step ?? 3600;
  const time = new Float64Array(length);
  const open = new Float64Array(length);
  const high = new Float64Array(length);
  const low = new Float64Array(length);
  const close = new Float64Array(length);
  const volume = new Float64Array(length);
  let price = 100;
  for (let t = 0; t < length; t++) {
    time[t] = start + t * step;
    const o = price;
    const c = o * (1 + (rnd() - 0.5) * 0.02);
    const h = Math.max(o, c) * (1 + rnd() * 0.006);
    const l = Math.min(o, c) * (1 - rnd() * 0.006);
    open[t] = o;
    high[t] = h;
    low[t] = l;
    close[t] = c;
    volume[t] = opts.zeroVolume && rnd() < opts.zeroVolume ? 0 : 1 + Math.floor(rnd() * 1000);
    price = c;
  }
  return { length, time, open, high, low, close, volume };
}

/** A bar set from explicit rows [open, high, low, close, volume], hourly from `start`. */
export function barsOf(rows: readonly (readonly number[])[], start = 1_704_067_200, step = 3600): BarSet {
  const n = rows.length;
  const b = {
    length: n,
    time: new Float64Array(n),
    open: new Float64Array(n),
    high: new Float64Array(n),
    low: new Float64Array(n),
    close: new Float64Array(n),
    volume: new Float64Array(n),
  };
  rows.forEach((r, i) => {
    b.time[i] = start + i * step;
    b.open[i] = r[0];
    b.high[i] = r[1];
    b.low[i] = r[2];
    b.close[i] = r[3];
    b.volume[i] = r[4] ?? 1;
  });
  return b;
}

/** Bars whose open, high, low and close are all one price. */
export function flatBars(length: number, price = 1.5): BarSet {
  return barsOf(Array.from({ length }, () => [price, price, price, price, 10]));
}
