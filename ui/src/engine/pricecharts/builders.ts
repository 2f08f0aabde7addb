// Price-based bars: Renko bricks, line-break lines, range bars, Kagi lines and point-and-figure
// columns built from the closes of time bars. The chart draws the first three as candles and has
// painters of its own for the other two. Every builder returns six values a bar (time, open,
// high, low, close, volume); the volume of a built bar is that of the source bars since the last.

import { regrown } from "../../base/arrays";
import { BAR_FIELDS, type FlatBars } from "../bars";
import type { BarSet } from "../indicators/types";

export type PriceChartType = "renko" | "linebreak" | "range" | "kagi" | "pnf";

const PRICE_TYPES: readonly string[] = ["renko", "linebreak", "range", "kagi", "pnf"];
/** One source bar never yields more than this many bricks or range bars. */
const MAX_PER_BAR = 400;
/**
 * Renko and range charts keep at most this many built bars, the newest: a box far too small for
 * the history would otherwise build millions of bars. The chart pane says so when it happens.
 */
export const MAX_BUILT_BARS = 100_000;
const LINE_BREAK_LINES = 3;
const PNF_REVERSAL = 3;

export function priceChartKind(type: string): PriceChartType | null {
  return PRICE_TYPES.includes(type) ? (type as PriceChartType) : null;
}

export function needsBoxSize(type: string): boolean {
  return type !== "linebreak";
}

export function priceChartCaption(type: string, size: string): string {
  switch (type) {
    case "renko":
      return `Renko ${size}`;
    case "range":
      return `Range ${size}`;
    case "kagi":
      return `Kagi ${size}`;
    case "pnf":
      return `Point & figure ${size} x 3`;
    default:
      return "Line break";
  }
}

/**
 * Grows as bars are added; `done` hands back exactly the bars written. With a cap it keeps only
 * the newest `cap` bars (a ring once full), so a tiny box on a long history stays bounded.
 */
class BuiltBars implements BarSink {
  private out: Float64Array;
  n = 0;
  /** Bars written in all, including those the cap let go. */
  total = 0;
  constructor(
    hint: number,
    private readonly cap = Infinity,
  ) {
    this.out = new Float64Array(Math.max(16, Math.min(hint, cap)) * BAR_FIELDS);
  }
  push(t: number, o: number, h: number, l: number, c: number, v: number): void {
    let slot: number;
    if (this.total < this.cap) {
      if ((this.n + 1) * BAR_FIELDS > this.out.length) {
        this.out = regrown(this.out, Math.min(this.out.length * 2, this.cap * BAR_FIELDS), this.out.length);
      }
      slot = this.n++;
    } else slot = this.total % this.cap;
    this.total++;
    const i = slot * BAR_FIELDS;
    this.out[i] = t;
    this.out[i + 1] = o;
    this.out[i + 2] = h;
    this.out[i + 3] = l;
    this.out[i + 4] = c;
    this.out[i + 5] = v;
  }
  done(): FlatBars {
    if (this.total <= this.cap) return this.out.slice(0, this.n * BAR_FIELDS);
    // Unroll the ring: the oldest kept bar sits where the next write would go.
    const at = (this.total % this.cap) * BAR_FIELDS;
    const flat = new Float64Array(this.cap * BAR_FIELDS);
    flat.set(this.out.subarray(at, this.cap * BAR_FIELDS), 0);
    flat.set(this.out.subarray(0, at), this.cap * BAR_FIELDS - at);
    return flat;
  }
}

export function buildPriceBars(type: string, bars: BarSet, size: number): FlatBars {
  switch (type) {
    case "renko":
      return buildRenko(bars, size);
    case "range":
      return buildRange(bars, size);
    case "kagi":
      return buildKagi(bars, size);
    case "pnf":
      return buildPointFigure(bars, size, PNF_REVERSAL);
    default:
      return buildLineBreak(bars, LINE_BREAK_LINES);
  }
}

export const usable = (bars: BarSet, size: number) => bars.length > 0 && size > 0 && Number.isFinite(size);

/** Where a builder's bars go, one at a time. */
export interface BarSink {
  push(t: number, o: number, h: number, l: number, c: number, v: number): void;
}

/** What Renko carries from one source bar to the next: the last brick's close, its direction, the volume since. */
export interface RenkoState {
  level: number;
  dir: number;
  vol: number;
}

/** What range bars carry from one source bar to the next: the forming bar's open, high and low, the volume since. */
export interface RangeState {
  open: number;
  high: number;
  low: number;
  vol: number;
}

/** The Renko state before the first source bar: its close, rounded to the box. */
export function renkoStart(close: number, b: number): RenkoState {
  return { level: Math.round(close / b) * b, dir: 0, vol: 0 };
}

/** Takes source bars `from` up to `to` (not included) into `s`, writing the bricks they complete. */
export function renkoSteps(s: RenkoState, bars: BarSet, from: number, to: number, b: number, out: BarSink): void {
  const eps = b * 1e-9;
  let { level, dir, vol } = s;
  for (let i = from; i < to; i++) {
    const x = bars.close[i]!;
    vol += bars.volume[i]!;
    for (let k = 0; k < MAX_PER_BAR; k++) {
      let open: number;
      let close: number;
      if (dir >= 0 && x >= level + b - eps) {
        open = level;
        close = level + b;
        dir = 1;
      } else if (dir <= 0 && x <= level - b + eps) {
        open = level;
        close = level - b;
        dir = -1;
      } else if (dir > 0 && x <= level - 2 * b + eps) {
        open = level - b;
        close = level - 2 * b;
        dir = -1;
      } else if (dir < 0 && x >= level + 2 * b - eps) {
        open = level + b;
        close = level + 2 * b;
        dir = 1;
      } else break;
      out.push(bars.time[i]! + k / 1024, open, Math.max(open, close), Math.min(open, close), close, vol);
      vol = 0;
      level = close;
    }
  }
  s.level = level;
  s.dir = dir;
  s.vol = vol;
}

/** The range state before the first source bar: a bar opening at its close. */
export function rangeStart(close: number): RangeState {
  return { open: close, high: close, low: close, vol: 0 };
}

/** Takes source bars `from` up to `to` (not included) into `s`, writing the range bars they complete. */
export function rangeSteps(s: RangeState, bars: BarSet, from: number, to: number, b: number, out: BarSink): void {
  let { open, high, low, vol } = s;
  for (let i = from; i < to; i++) {
    const x = bars.close[i]!;
    vol += bars.volume[i]!;
    for (let k = 0; k < MAX_PER_BAR; k++) {
      let c: number;
      if (x >= low + b) c = low + b;
      else if (x <= high - b) c = high - b;
      else break;
      out.push(bars.time[i]! + k / 1024, open, Math.max(high, c), Math.min(low, c), c, vol);
      vol = 0;
      open = high = low = c;
    }
    if (x > high) high = x;
    if (x < low) low = x;
  }
  s.open = open;
  s.high = high;
  s.low = low;
  s.vol = vol;
}

export function buildRenko(bars: BarSet, b: number, cap = MAX_BUILT_BARS): FlatBars {
  if (!usable(bars, b)) return new Float64Array(0);
  const out = new BuiltBars(bars.length, cap);
  renkoSteps(renkoStart(bars.close[0]!, b), bars, 0, bars.length, b, out);
  return out.done();
}

export function buildRange(bars: BarSet, b: number, cap = MAX_BUILT_BARS): FlatBars {
  if (!usable(bars, b)) return new Float64Array(0);
  const out = new BuiltBars(bars.length, cap);
  rangeSteps(rangeStart(bars.close[0]!), bars, 0, bars.length, b, out);
  return out.done();
}

export function buildLineBreak(bars: BarSet, lines: number): FlatBars {
  if (bars.length === 0) return new Float64Array(0);
  const out = new BuiltBars(bars.length);
  // The opens and closes of the built lines, to find the extremes of the last `lines`.
  const opens: number[] = [];
  const closes: number[] = [];
  const ref = bars.close[0]!;
  let vol = 0;
  for (let i = 1; i < bars.length; i++) {
    const x = bars.close[i]!;
    vol += bars.volume[i]!;
    const n = opens.length;
    let from = Number.NaN;
    if (n === 0) {
      if (x !== ref) from = ref;
    } else {
      const u = opens[n - 1]!;
      const d = closes[n - 1]!;
      const rising = d > u;
      let lo = Infinity;
      let hi = -Infinity;
      for (let j = Math.max(0, n - lines); j < n; j++) {
        lo = Math.min(lo, opens[j]!, closes[j]!);
        hi = Math.max(hi, opens[j]!, closes[j]!);
      }
      if (rising ? x > d : x < d) from = d;
      else if (rising ? x < lo : x > hi) from = u;
    }
    if (Number.isNaN(from)) continue;
    opens.push(from);
    closes.push(x);
    out.push(bars.time[i]!, from, Math.max(from, x), Math.min(from, x), x, vol);
    vol = 0;
  }
  return out.done();
}

export function buildKagi(bars: BarSet, r: number): FlatBars {
  if (!usable(bars, r)) return new Float64Array(0);
  const out = new BuiltBars(bars.length);
  let s = bars.close[0]!;
  let e = s;
  let dir = 0;
  let t = bars.time[0]!;
  let vol = bars.volume[0]!;
  for (let i = 1; i < bars.length; i++) {
    const x = bars.close[i]!;
    if (dir === 0) {
      vol += bars.volume[i]!;
      if (Math.abs(x - s) >= r) {
        dir = x > s ? 1 : -1;
        e = x;
      }
      continue;
    }
    if (dir > 0 ? x > e : x < e) {
      e = x;
      vol += bars.volume[i]!;
    } else if (dir > 0 ? x <= e - r : x >= e + r) {
      out.push(t, s, Math.max(s, e), Math.min(s, e), e, vol);
      s = e;
      e = x;
      dir = -dir;
      t = bars.time[i]!;
      vol = bars.volume[i]!;
    } else vol += bars.volume[i]!;
  }
  if (dir !== 0) out.push(t, s, Math.max(s, e), Math.min(s, e), e, vol);
  return out.done();
}

export function buildPointFigure(bars: BarSet, b: number, reversal: number): FlatBars {
  if (!usable(bars, b)) return new Float64Array(0);
  const eps = b * 1e-9;
  const out = new BuiltBars(bars.length);
  let a = Math.round(bars.close[0]! / b) * b;
  let o = a;
  let dir = 0;
  let t = bars.time[0]!;
  let vol = bars.volume[0]!;
  for (let i = 1; i < bars.length; i++) {
    const x = bars.close[i]!;
    if (dir >= 0 && x >= a + b - eps) {
      a += Math.floor((x - a + eps) / b) * b;
      dir = 1;
      vol += bars.volume[i]!;
    } else if (dir <= 0 && x <= a - b + eps) {
      a -= Math.floor((a - x + eps) / b) * b;
      dir = -1;
      vol += bars.volume[i]!;
    } else if (dir > 0 && x <= a - reversal * b + eps) {
      out.push(t, o, Math.max(o, a), Math.min(o, a), a, vol);
      o = a - b;
      a -= Math.floor((a - x + eps) / b) * b;
      dir = -1;
      t = bars.time[i]!;
      vol = bars.volume[i]!;
    } else if (dir < 0 && x >= a + reversal * b - eps) {
      out.push(t, o, Math.max(o, a), Math.min(o, a), a, vol);
      o = a + b;
      a += Math.floor((x - a + eps) / b) * b;
      dir = 1;
      t = bars.time[i]!;
      vol = bars.volume[i]!;
    } else vol += bars.volume[i]!;
  }
  if (dir !== 0) out.push(t, o, Math.max(o, a), Math.min(o, a), a, vol);
  return out.done();
}

/**
 * A box size from the mean true range of the last 14 bars, rounded to two significant digits
 * and never below one point.
 */
export function defaultBoxSize(bars: BarSet, digits: number): number {
  const point = 1 / Math.pow(10, digits);
  const n = bars.length;
  if (n < 2) return point;
  let sum = 0;
  let count = 0;
  for (let i = Math.max(1, n - 14); i < n; i++) {
    const pc = bars.close[i - 1]!;
    sum += Math.max(bars.high[i]!, pc) - Math.min(bars.low[i]!, pc);
    count++;
  }
  const a = sum / count;
  if (!(a > 0)) return point;
  const step = Math.pow(10, Math.floor(Math.log10(a)) - 1);
  const rounded = Number((Math.round(a / step) * step).toFixed(Math.max(0, Math.min(20, digits + 2))));
  return Math.max(rounded, point);
}
