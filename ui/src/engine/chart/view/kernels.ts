// Pure arithmetic of the chart: coordinate maps, price fitting, grid and label steps, time-axis
// levels, bar geometry and the per-pixel merging of dense bars. No DOM, no canvas, no signals,
// so the view, the painters and the tests share one definition of each rule.

import { grownCapacity, regrown } from "../../../base/arrays";
import { civilFromDays, DAY_SECONDS } from "../../../base/format";

export const TIME_AXIS_H = 28;
export const SPACING_MIN = 0.6;
export const SPACING_MAX = 64;
export const DEFAULT_SPACING = 8;
/** Gap after the newest bar when no empty bars are asked for. */
export const LIVE_GAP = 72;
export const LABEL_GAP = 78;
export const LABEL_DROP = 0.72;
export const HISTORY_THRESHOLD = 300;
export const AXIS_MIN_W = 60;
export const AXIS_FIRST_W = 64;
export const PANE_MIN_H = 44;
export const PANE_WEIGHT = 0.2;
export const PANES_MAX_SHARE = 0.7;
export { CHART_FONT } from "./typeface";
export const COMPARE_COLORS: readonly string[] = Object.freeze(["#e8833a", "#7b5cf0", "#1aa3b8", "#c0398f"]);
/** Dash patterns by index: solid, dashed, dotted. */
export const DASHES: readonly (readonly number[])[] = Object.freeze([[], [6, 4], [2, 3]]);

export const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

export interface PriceScale {
  auto: boolean;
  min: number;
  max: number;
}

/** The geometry a price map needs: a band of the plot and its scale. */
export interface PaneBox {
  top: number;
  h: number;
  scale: PriceScale;
}

// ---------------------------------------------------------------------------------------------
// Horizontal maps. `right` is the fractional bar index at the plot's right edge.

export const xOfIndex = (i: number, right: number, plotW: number, spacing: number) => plotW - (right - i) * spacing;
export const indexAtX = (x: number, right: number, plotW: number, spacing: number) => right - (plotW - x) / spacing;

export function visibleFrom(right: number, plotW: number, spacing: number): number {
  return Math.max(0, Math.ceil(right - plotW / spacing - 0.5));
}

export function visibleTo(right: number, last: number): number {
  return Math.min(last, Math.floor(right + 0.5));
}

/** Index of the right edge when the view shows the newest bar. */
export function liveRight(last: number, rightBars: number, spacing: number): number {
  return last + (rightBars > 0 ? rightBars : LIVE_GAP / spacing);
}

/**
 * The oldest bar may not pass 85 % of the plot to the right, the newest not 15 % to the left.
 * Returns the allowed right edge nearest to `right`.
 */
export function clampRight(right: number, last: number, visibleBars: number): number {
  const lo = Math.min(last, 0.15 * visibleBars);
  const hi = last + 0.85 * visibleBars;
  return right < lo ? lo : right > hi ? hi : right;
}

/** Fractional index of a time; gaps between bars (weekends) take no room. */
export function indexOfTime(time: Float64Array, n: number, tfSeconds: number, t: number): number {
  if (n === 0) return 0;
  const first = time[0]!;
  const newest = time[n - 1]!;
  if (t >= newest) return n - 1 + (t - newest) / tfSeconds;
  if (t <= first) return (t - first) / tfSeconds;
  let lo = 0;
  let hi = n - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >>> 1;
    if (time[mid]! <= t) lo = mid;
    else hi = mid;
  }
  const a = time[lo]!;
  const b = time[lo + 1]!;
  return lo + Math.min(0.999, (t - a) / (b - a));
}

/**
 * `indexOfTime`, looking first in bar `hint` (where the time fell when last asked): two reads of
 * the times in place of a search while it still lies there. Between the first and the newest bar,
 * the bar at or before the time whose next bar is after it is the one the search finds.
 */
export function indexOfTimeFrom(time: Float64Array, n: number, tfSeconds: number, t: number, hint: number): number {
  if (hint >= 0 && hint < n - 1 && t > time[0]! && t < time[n - 1]!) {
    const a = time[hint]!;
    const b = time[hint + 1]!;
    if (a <= t && t < b) return hint + Math.min(0.999, (t - a) / (b - a));
  }
  return indexOfTime(time, n, tfSeconds, t);
}

export function timeOfIndex(time: Float64Array, n: number, tfSeconds: number, index: number): number {
  if (n === 0) return 0;
  if (index >= n - 1) return time[n - 1]! + (index - (n - 1)) * tfSeconds;
  if (index <= 0) return time[0]! + index * tfSeconds;
  const i = Math.floor(index);
  const a = time[i]!;
  return a + (index - i) * (time[i + 1]! - a);
}

// ---------------------------------------------------------------------------------------------
// Vertical maps.

const LOG_FLOOR = 1e-12;

/** The log map is used only while the scale's minimum is above 0. */
export const usesLog = (pane: PaneBox, log: boolean) => log && pane.scale.min > 0;

export function yIn(pane: PaneBox, price: number, log: boolean): number {
  const { min, max } = pane.scale;
  if (log && min > 0) {
    const top = Math.log(max);
    return pane.top + ((top - Math.log(Math.max(price, LOG_FLOOR))) / (top - Math.log(min))) * pane.h;
  }
  return pane.top + ((max - price) / (max - min)) * pane.h;
}

export function priceIn(pane: PaneBox, y: number, log: boolean): number {
  const { min, max } = pane.scale;
  const f = (y - pane.top) / pane.h;
  if (log && min > 0) {
    const top = Math.log(max);
    return Math.exp(top - f * (top - Math.log(min)));
  }
  return max - f * (max - min);
}

// ---------------------------------------------------------------------------------------------
// Layout and fitting.

/**
 * Heights of the indicator panes: each its weight of the plot but at least 44 px; together at
 * most 70 % of the plot, scaled down in proportion when they would be more.
 */
export function paneHeights(plotBottom: number, weights: readonly number[], out: number[] = []): number[] {
  out.length = weights.length;
  let sum = 0;
  for (let i = 0; i < weights.length; i++) {
    out[i] = Math.max(PANE_MIN_H, weights[i]! * plotBottom);
    sum += out[i]!;
  }
  const cap = PANES_MAX_SHARE * plotBottom;
  if (sum > cap && sum > 0) for (let i = 0; i < out.length; i++) out[i] = (out[i]! * cap) / sum;
  return out;
}

/** Fits `scale` to the lows and highs (or closes) of bars from..to; false when nothing is finite. */
export function fitPrices(
  low: Float64Array,
  high: Float64Array,
  from: number,
  to: number,
  marginTop: number,
  marginBottom: number,
  scale: PriceScale,
): boolean {
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = from; i <= to; i++) {
    const l = low[i]!;
    const h = high[i]!;
    if (l < lo) lo = l;
    if (h > hi) hi = h;
  }
  if (!Number.isFinite(lo) || !Number.isFinite(hi)) return false;
  let r = hi - lo;
  if (r <= 0) r = hi !== 0 ? 0.002 * Math.abs(hi) : 1;
  scale.max = hi + r * marginTop;
  scale.min = lo - r * marginBottom;
  return true;
}

/** Running extremes of an indicator pane, widened by 10 % of the range on both sides. */
export class RangeFit {
  lo = Infinity;
  hi = -Infinity;

  reset(): this {
    this.lo = Infinity;
    this.hi = -Infinity;
    return this;
  }

  add(v: number): void {
    if (!Number.isFinite(v)) return;
    if (v < this.lo) this.lo = v;
    if (v > this.hi) this.hi = v;
  }

  addSeries(s: Float64Array, from: number, to: number): void {
    const end = Math.min(to, s.length - 1);
    for (let i = Math.max(0, from); i <= end; i++) {
      const v = s[i]!;
      if (v < this.lo) this.lo = v;
      if (v > this.hi) this.hi = v;
    }
  }

  apply(scale: PriceScale): void {
    let lo = this.lo;
    let hi = this.hi;
    if (!Number.isFinite(lo) || !Number.isFinite(hi)) {
      lo = 0;
      hi = 1;
    }
    let r = hi - lo;
    if (r <= 0) r = hi !== 0 ? 0.01 * Math.abs(hi) : 1;
    scale.min = lo - 0.1 * r;
    scale.max = hi + 0.1 * r;
  }
}

/** 1, 2, 2.5, 5 or 10 times the power of ten at or below the value. */
export function niceStep(v: number): number {
  if (!(v > 0) || !Number.isFinite(v)) return 1;
  const t = Math.pow(10, Math.floor(Math.log10(v)));
  const n = v / t;
  return (n <= 1 ? 1 : n <= 2 ? 2 : n <= 2.5 ? 2.5 : n <= 5 ? 5 : 10) * t;
}

/** Grid step of a pane: about one line per 54 px (34 in indicator panes), at least two. */
export function gridStep(min: number, max: number, paneH: number, indicator: boolean): number {
  return niceStep((max - min) / Math.max(2, Math.floor(paneH / (indicator ? 34 : 54))));
}

export function axisWidthFor(widestText: number): number {
  return Math.max(AXIS_MIN_W, Math.ceil(widestText / 4) * 4 + 22);
}

// ---------------------------------------------------------------------------------------------
// Time-axis levels.

const LEVEL_SECONDS = [60, 300, 900, 1800, 3600, 14_400, 43_200];
const LEVEL_DAYS = [1, 7, 30.44, 365.25, 730.5, 1826.25, 3652.5];

/** Typical distance of a level in seconds; weeks and longer shrink to trading days on intraday charts. */
export function levelDistance(level: number, tfSeconds: number): number {
  if (level < 7) return LEVEL_SECONDS[level]!;
  const k = level === 7 ? 1 : tfSeconds > DAY_SECONDS ? 1 : 5 / 7;
  return LEVEL_DAYS[level - 7]! * DAY_SECONDS * k;
}

/** The first level whose labels would stand at least 78 px apart; 13 when none would. */
export function leastLevel(tfSeconds: number, spacing: number): number {
  for (let L = 0; L <= 13; L++) {
    const bars = Math.max(1, levelDistance(L, tfSeconds) / tfSeconds);
    if (bars * spacing >= LABEL_GAP) return L;
  }
  return 13;
}

const dayOf = (t: number) => Math.floor(t / DAY_SECONDS);

/** Level of the boundary a bar at display time `t` starts, after a bar at `prev` (NaN: none). */
export function boundaryLevel(prev: number, t: number): number {
  const d = dayOf(t);
  if (Number.isNaN(prev) || d !== dayOf(prev)) {
    if (Number.isNaN(prev)) return levelInsideDay(t);
    const a = civilFromDays(dayOf(prev));
    const b = civilFromDays(d);
    if (a.year !== b.year) return b.year % 10 === 0 ? 13 : b.year % 5 === 0 ? 12 : b.year % 2 === 0 ? 11 : 10;
    if (a.month !== b.month) return 9;
    // Weeks begin on Monday; day 0 (1 January 1970) was a Thursday.
    const week = (day: number) => Math.floor((day + 3) / 7);
    return week(dayOf(prev)) === week(d) ? 7 : 8;
  }
  return levelInsideDay(t);
}

function levelInsideDay(t: number): number {
  const sod = t - dayOf(t) * DAY_SECONDS;
  for (let L = 6; L >= 1; L--) if (sod % LEVEL_SECONDS[L]! === 0) return L;
  return 0;
}

/**
 * Keeps the candidates that stand apart: highest level first, then left to right, each kept
 * unless a kept one lies within 78 × 0.72 px. `x` and `level` hold `n` candidates; kept
 * candidates get `keep[i] = 1`. Scratch arrays belong to the caller so a frame allocates nothing.
 */
export function pickLabels(x: Float64Array, level: Int8Array, n: number, order: Int32Array, keep: Uint8Array, keptX: Float64Array): number {
  for (let i = 0; i < n; i++) {
    order[i] = i;
    keep[i] = 0;
  }
  // Insertion sort keeps the frame allocation-free; candidates arrive in x order, so runs are short.
  for (let i = 1; i < n; i++) {
    const k = order[i]!;
    let j = i - 1;
    while (j >= 0 && (level[order[j]!]! < level[k]! || (level[order[j]!]! === level[k]! && x[order[j]!]! > x[k]!))) {
      order[j + 1] = order[j]!;
      j--;
    }
    order[j + 1] = k;
  }
  const gap = LABEL_GAP * LABEL_DROP;
  let kept = 0;
  for (let o = 0; o < n; o++) {
    const k = order[o]!;
    let near = false;
    for (let j = 0; j < kept; j++) {
      if (Math.abs(keptX[j]! - x[k]!) < gap) {
        near = true;
        break;
      }
    }
    if (near) continue;
    keptX[kept++] = x[k]!;
    keep[k] = 1;
  }
  return kept;
}

// ---------------------------------------------------------------------------------------------
// Bars in device pixels.

export interface BarGeometry {
  /** Bar step in device pixels. */
  d: number;
  /** Wick width. */
  f: number;
  /** Body width; p − f is even so the wick sits in the middle. */
  p: number;
  /** Body overhang on each side of the wick. */
  m: number;
  dense: boolean;
}

export function barGeometry(spacing: number, ratio: number, out: BarGeometry = { d: 0, f: 0, p: 0, m: 0, dense: false }): BarGeometry {
  const d = spacing * ratio;
  const f = Math.max(1, Math.floor(ratio));
  let p = Math.max(f, Math.floor(0.72 * d));
  if ((p - f) % 2 !== 0) p -= 1;
  out.d = d;
  out.f = f;
  out.p = p;
  out.m = (p - f) / 2;
  out.dense = d < 2;
  return out;
}

/** Merged bars of dense mode, one per device-pixel column, kept and grown across frames. */
export class DenseColumns {
  n = 0;
  col = new Int32Array(0);
  open = new Float64Array(0);
  high = new Float64Array(0);
  low = new Float64Array(0);
  close = new Float64Array(0);

  private grow(size: number): void {
    if (this.col.length >= size) return;
    const cap = grownCapacity(this.col.length, size, 2, 256);
    this.col = regrown(this.col, cap);
    this.open = regrown(this.open, cap);
    this.high = regrown(this.high, cap);
    this.low = regrown(this.low, cap);
    this.close = regrown(this.close, cap);
  }

  /**
   * Merges bars from..to whose centres fall into the same device-pixel column: highest high,
   * lowest low, first open, last close. `x0` is the device x of bar 0's centre, `d` the step.
   */
  merge(open: Float64Array, high: Float64Array, low: Float64Array, close: Float64Array, from: number, to: number, x0: number, d: number): number {
    this.grow(Math.max(0, to - from + 1));
    let n = -1;
    let last = -2147483648;
    for (let i = from; i <= to; i++) {
      const c = Math.floor(x0 + i * d);
      if (c !== last) {
        n++;
        last = c;
        this.col[n] = c;
        this.open[n] = open[i]!;
        this.high[n] = high[i]!;
        this.low[n] = low[i]!;
        this.close[n] = close[i]!;
      } else {
        if (high[i]! > this.high[n]!) this.high[n] = high[i]!;
        if (low[i]! < this.low[n]!) this.low[n] = low[i]!;
        this.close[n] = close[i]!;
      }
    }
    this.n = n + 1;
    return this.n;
  }
}

// ---------------------------------------------------------------------------------------------
// Heikin-Ashi columns, reused and grown with spare room.

export class HeikinAshi {
  open = new Float64Array(0);
  high = new Float64Array(0);
  low = new Float64Array(0);
  close = new Float64Array(0);

  compute(o: Float64Array, h: Float64Array, l: Float64Array, c: Float64Array, n: number): void {
    if (this.open.length < n) {
      const size = n + 512;
      this.open = new Float64Array(size);
      this.high = new Float64Array(size);
      this.low = new Float64Array(size);
      this.close = new Float64Array(size);
    }
    for (let i = 0; i < n; i++) {
      const hc = (o[i]! + h[i]! + l[i]! + c[i]!) / 4;
      const ho = i === 0 ? (o[i]! + c[i]!) / 2 : (this.open[i - 1]! + this.close[i - 1]!) / 2;
      this.open[i] = ho;
      this.close[i] = hc;
      this.high[i] = Math.max(h[i]!, ho, hc);
      this.low[i] = Math.min(l[i]!, ho, hc);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Texts.

const pad2 = (n: number) => (n < 10 ? "0" : "") + n;

/**
 * Time left in the newest bar: hours:minutes:seconds when whole hours remain, else
 * minutes:seconds; null once the bar has closed, or before it opened, or on bars over a day.
 */
export function countdownText(nowSeconds: number, newestTime: number, tfSeconds: number): string | null {
  if (tfSeconds > DAY_SECONDS) return null;
  const remaining = Math.floor(newestTime + tfSeconds - nowSeconds);
  if (!(remaining > 0) || remaining > tfSeconds) return null;
  const h = Math.floor(remaining / 3600);
  const m = Math.floor((remaining % 3600) / 60);
  const s = remaining % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${pad2(m)}:${pad2(s)}`;
}

export const formatPrice = (v: number, digits: number) => v.toFixed(clamp(Math.round(digits), 0, 12));

// ---------------------------------------------------------------------------------------------
// Session profiles.

/**
 * Value area of a profile's rows: from the fullest row (the first of equals), add the fuller
 * neighbour (above on a tie) until 70 % of the total is inside. Returns the point of control;
 * the area is rows `area[0]`..`area[1]` inclusive.
 */
export function valueArea(rows: Float64Array, n: number, area: Int32Array): number {
  let poc = 0;
  let total = 0;
  for (let i = 0; i < n; i++) {
    total += rows[i]!;
    if (rows[i]! > rows[poc]!) poc = i;
  }
  let lo = poc;
  let hi = poc;
  let inside = rows[poc]!;
  while (inside < 0.7 * total) {
    const up = hi + 1 < n ? rows[hi + 1]! : -1;
    const down = lo - 1 >= 0 ? rows[lo - 1]! : -1;
    if (up < 0 && down < 0) break;
    if (up >= down) inside += rows[++hi]!;
    else inside += rows[--lo]!;
  }
  area[0] = lo;
  area[1] = hi;
  return poc;
}
