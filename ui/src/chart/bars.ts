// Bars for every chart: a growable set of float columns, plus history loads and live feeds
// for any timeframe code. Terminal periods come straight from the core; second periods are
// built from ticks and custom minute periods are resampled from a terminal period.

/** Six values a bar, oldest first: time (s, server clock), open, high, low, close, volume. */
export type FlatBars = Float64Array;
/** Three values a tick, oldest first: time (ms, server clock), bid, ask (NaN when missing). */
export type FlatTicks = Float64Array;

export const BAR_FIELDS = 6;
export const TICK_FIELDS = 3;

/** A live tick as the core pushes it; bid or ask may be null. */
export interface Tick {
  time: number;
  bid: number | null;
  ask: number | null;
}

export interface BarHandler {
  onBars(bars: FlatBars): void;
  onTick(tick: Tick): void;
}

/** Places kept free after a bulk replace, so live appends rarely reallocate. */
const SPARE = 256;
const MIN_CAPACITY = 1024;
/** How far back `update` looks for a bar of equal time. */
const UPDATE_LOOKBACK = 8;

export class BarBuffer {
  time: Float64Array = new Float64Array(0);
  open: Float64Array = new Float64Array(0);
  high: Float64Array = new Float64Array(0);
  low: Float64Array = new Float64Array(0);
  close: Float64Array = new Float64Array(0);
  volume: Float64Array = new Float64Array(0);
  length = 0;

  get capacity(): number {
    return this.time.length;
  }

  /** Grows (and optionally shifts right) every column; growth is at least half, so appends stay cheap. */
  reserve(capacity: number, shift = 0): void {
    if (capacity <= this.time.length && shift === 0) return;
    const size = Math.max(capacity, Math.ceil(1.5 * this.time.length), MIN_CAPACITY);
    const n = this.length;
    const grow = (old: Float64Array): Float64Array => {
      const next = new Float64Array(size);
      next.set(old.subarray(0, Math.min(n, size - shift)), shift);
      return next;
    };
    this.time = grow(this.time);
    this.open = grow(this.open);
    this.high = grow(this.high);
    this.low = grow(this.low);
    this.close = grow(this.close);
    this.volume = grow(this.volume);
  }

  /** Copies bar `j` of a flat array into place `i` (the caller has reserved the place). */
  write(i: number, flat: FlatBars, j: number): void {
    const o = j * BAR_FIELDS;
    this.time[i] = flat[o]!;
    this.open[i] = flat[o + 1]!;
    this.high[i] = flat[o + 2]!;
    this.low[i] = flat[o + 3]!;
    this.close[i] = flat[o + 4]!;
    this.volume[i] = flat[o + 5]!;
  }

  clear(): void {
    this.length = 0;
  }

  copyFrom(other: BarBuffer, count = other.length): void {
    const n = Math.max(0, Math.min(count, other.length));
    this.length = 0;
    this.reserve(n + SPARE);
    this.time.set(other.time.subarray(0, n));
    this.open.set(other.open.subarray(0, n));
    this.high.set(other.high.subarray(0, n));
    this.low.set(other.low.subarray(0, n));
    this.close.set(other.close.subarray(0, n));
    this.volume.set(other.volume.subarray(0, n));
    this.length = n;
  }

  /** Index of the last bar at or before `t`; -1 when every bar is later (or there is none). */
  indexAtOrBefore(t: number): number {
    let lo = 0;
    let hi = this.length - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >>> 1;
      if (this.time[mid]! <= t) {
        found = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return found;
  }

  set(flat: FlatBars): void {
    const n = Math.floor(flat.length / BAR_FIELDS);
    this.length = 0;
    this.reserve(n + SPARE);
    for (let j = 0; j < n; j++) this.write(j, flat, j);
    this.length = n;
  }

  /** Puts older bars in front; bars not strictly older than the current first are dropped. */
  prepend(flat: FlatBars): number {
    let k = Math.floor(flat.length / BAR_FIELDS);
    if (this.length > 0) {
      const first = this.time[0]!;
      while (k > 0 && flat[(k - 1) * BAR_FIELDS]! >= first) k--;
    }
    if (k === 0) return 0;
    this.reserve(this.length + k + SPARE, k);
    for (let j = 0; j < k; j++) this.write(j, flat, j);
    this.length += k;
    return k;
  }

  /** Merges live bars: newer ones are appended, a recent equal time is overwritten, the rest dropped. */
  update(flat: FlatBars): number {
    const n = Math.floor(flat.length / BAR_FIELDS);
    let appended = 0;
    for (let j = 0; j < n; j++) {
      const t = flat[j * BAR_FIELDS]!;
      if (this.length === 0 || t > this.time[this.length - 1]!) {
        this.reserve(this.length + 1);
        this.write(this.length, flat, j);
        this.length++;
        appended++;
        continue;
      }
      const stop = Math.max(0, this.length - UPDATE_LOOKBACK);
      for (let i = this.length - 1; i >= stop; i--) {
        if (this.time[i] === t) {
          this.write(i, flat, j);
          break;
        }
      }
    }
    return appended;
  }
}

/**
 * Builds bars of `seconds` from flat ticks in time order; the volume counts ticks.
 * A tick without a finite bid carries no price, so it neither opens nor moves a bar
 * (reading it as 0 would draw a spike to zero).
 */
export function ticksToBars(ticks: FlatTicks, seconds: number): FlatBars {
  const n = Math.floor(ticks.length / TICK_FIELDS);
  const out = new Float64Array(n * BAR_FIELDS);
  let bars = 0;
  let start = Number.NaN;
  for (let i = 0; i < n; i++) {
    const bid = ticks[i * TICK_FIELDS + 1]!;
    if (!Number.isFinite(bid)) continue;
    const t = Math.floor(ticks[i * TICK_FIELDS]! / 1000 / seconds) * seconds;
    if (bars === 0 || t !== start) {
      const o = bars * BAR_FIELDS;
      out[o] = t;
      out[o + 1] = bid;
      out[o + 2] = bid;
      out[o + 3] = bid;
      out[o + 4] = bid;
      out[o + 5] = 1;
      start = t;
      bars++;
    } else {
      const o = (bars - 1) * BAR_FIELDS;
      if (bid > out[o + 2]!) out[o + 2] = bid;
      if (bid < out[o + 3]!) out[o + 3] = bid;
      out[o + 4] = bid;
      out[o + 5] += 1;
    }
  }
  return out.slice(0, bars * BAR_FIELDS);
}

/** Groups bars into periods of `seconds`, each starting at a whole multiple of the period. */
export function resampleBars(flat: FlatBars, seconds: number): FlatBars {
  const n = Math.floor(flat.length / BAR_FIELDS);
  const out = new Float64Array(n * BAR_FIELDS);
  let groups = 0;
  let start = Number.NaN;
  for (let j = 0; j < n; j++) {
    const i = j * BAR_FIELDS;
    const g = Math.floor(flat[i]! / seconds) * seconds;
    if (groups === 0 || g !== start) {
      const o = groups * BAR_FIELDS;
      out[o] = g;
      out[o + 1] = flat[i + 1]!;
      out[o + 2] = flat[i + 2]!;
      out[o + 3] = flat[i + 3]!;
      out[o + 4] = flat[i + 4]!;
      out[o + 5] = flat[i + 5]!;
      start = g;
      groups++;
    } else {
      const o = (groups - 1) * BAR_FIELDS;
      if (flat[i + 2]! > out[o + 2]!) out[o + 2] = flat[i + 2]!;
      if (flat[i + 3]! < out[o + 3]!) out[o + 3] = flat[i + 3]!;
      out[o + 4] = flat[i + 4]!;
      out[o + 5] += flat[i + 5]!;
    }
  }
  return out.slice(0, groups * BAR_FIELDS);
}
