// Fixed bars of the chart goldens and the chart benchmark: a seeded random walk of hourly bars
// that starts on a Monday, skips weekends, and carries believable volumes.

import { BAR_FIELDS } from "../../../src/engine/bars";
import type { FootprintData, FootprintCell } from "../../../src/engine/chart/view/types";

const START = Date.UTC(2024, 0, 1) / 1000; // Monday 1 January 2024, 00:00
/** "Now" of the pictures in ms: 20 minutes into the newest bar, so the countdown reads 40:00. */
export function fixtureNow(bars: Float64Array): number {
  return (bars[bars.length - BAR_FIELDS]! + 1200) * 1000;
}

function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function fixtureBars(n: number, step = 3600, seed = 11): Float64Array {
  const rnd = seeded(seed);
  const out = new Float64Array(n * BAR_FIELDS);
  let t = START;
  let price = 100;
  for (let i = 0; i < n; i++) {
    const day = (Math.floor(t / 86_400) + 4) % 7; // 0 Sunday
    if (day === 6) t += 2 * 86_400;
    else if (day === 0) t += 86_400;
    const open = price;
    const drift = (rnd() - 0.48) * 1.6;
    const close = Math.round((open + drift) * 100) / 100;
    const high = Math.round((Math.max(open, close) + rnd() * 0.7) * 100) / 100;
    const low = Math.round((Math.min(open, close) - rnd() * 0.7) * 100) / 100;
    const volume = Math.round(200 + rnd() * 800 + Math.abs(drift) * 600);
    out.set([t, open, high, low, close, volume], i * BAR_FIELDS);
    price = close;
    t += step;
  }
  return out;
}

/** Footprint cells at a step of 0.25 from each bar's low to its high, counts from the same walk. */
export function footprintOf(bars: Float64Array): FootprintData {
  const rnd = seeded(5);
  const step = 0.25;
  const map = new Map<number, FootprintCell[]>();
  for (let o = 0; o < bars.length; o += BAR_FIELDS) {
    const cells: FootprintCell[] = [];
    for (let p = Math.floor(bars[o + 3]! / step) * step; p <= bars[o + 2]!; p += step) {
      cells.push({ price: Math.round(p * 100) / 100, buy: Math.floor(rnd() * 60), sell: Math.floor(rnd() * 60) });
    }
    map.set(bars[o]!, cells);
  }
  return { step, bars: map };
}
