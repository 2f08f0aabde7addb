// Bars for every chart: a growable set of float columns, plus history loads and live feeds
// for any timeframe code. Terminal periods come straight from the core; second periods are
// built from ticks and custom minute periods are resampled from a terminal period.

import {
  isCustomMinutes,
  isSecondsTimeframe,
  resampleSource,
  timeframeSeconds,
  TF_M1,
  type Timeframe,
} from "./timeframes";
import { grownCapacity, regrown } from "../base/arrays";
import {
  BAR_FIELDS,
  TICK_FIELDS,
  type BarHandler,
  type FlatBars,
  type FlatTicks,
  type Tick,
} from "../core/wire";

export { BAR_FIELDS, TICK_FIELDS, type BarHandler, type FlatBars, type FlatTicks, type Tick };

/** Places kept free after a bulk replace, so live appends rarely reallocate. */
const SPARE = 256;
const MIN_CAPACITY = 1024;
/** Columns grow to this many times the room needed. */
const GROWTH = 1.5;
/** Columns up to this size are always kept for the next bulk replace, whatever it needs. */
const KEEP_CAPACITY = 1 << 18;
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

  /**
   * Makes room for `capacity` bars, with the bars held moved right by `shift` places. Columns
   * are replaced only when they are too small, and then by half as much again as is needed, so
   * pages of history cost memory in proportion to the bars held and appends stay cheap. All six
   * new columns exist before any is swapped in: a failed allocation throws with the bars as
   * they were.
   */
  reserve(capacity: number, shift = 0): void {
    const need = Math.max(capacity, this.length + shift);
    if (need <= this.time.length) {
      if (shift > 0 && this.length > 0) for (const c of this.columns()) c.copyWithin(shift, 0, this.length);
      return;
    }
    this.replaceColumns(grownCapacity(0, Math.ceil(need * GROWTH), 1, MIN_CAPACITY), shift);
  }

  /**
   * Room for a bulk replace of `count` bars plus spare places. Columns already big enough are
   * kept (a pane reloading or changing symbol copies into memory it has touched before), unless
   * they are far bigger than needed: those are let go, so a chart scrolled far back does not
   * hold that memory after a change of symbol.
   */
  private reserveFor(count: number): void {
    const need = count + SPARE;
    const cap = this.time.length;
    if (need <= cap && cap <= Math.max(need * 4, KEEP_CAPACITY)) return;
    this.replaceColumns(grownCapacity(0, Math.ceil(need * GROWTH), 1, MIN_CAPACITY), 0, 0);
  }

  /** The six columns, in the order of a flat bar. */
  columns(): Float64Array[] {
    return [this.time, this.open, this.high, this.low, this.close, this.volume];
  }

  /** New columns of `size` holding the first `bars` bars moved right by `shift`. */
  private replaceColumns(size: number, shift: number, bars = this.length): void {
    const keep = Math.min(bars, size - shift);
    const [time, open, high, low, close, volume] = this.columns().map((c) => regrown(c, size, keep, shift));
    this.time = time!;
    this.open = open!;
    this.high = high!;
    this.low = low!;
    this.close = close!;
    this.volume = volume!;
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
    this.reserveFor(n);
    this.length = 0;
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
    this.reserveFor(n);
    this.length = 0;
    // One pass with the columns in locals: this copy is most of a load.
    const { time, open, high, low, close, volume } = this;
    for (let j = 0, o = 0; j < n; j++, o += BAR_FIELDS) {
      time[j] = flat[o]!;
      open[j] = flat[o + 1]!;
      high[j] = flat[o + 2]!;
      low[j] = flat[o + 3]!;
      close[j] = flat[o + 4]!;
      volume[j] = flat[o + 5]!;
    }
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

  /** Takes back the `k` oldest bars (a prepend whose use failed); the columns stay. */
  dropOldest(k: number): void {
    const n = Math.max(0, Math.min(k, this.length));
    if (n === 0) return;
    for (const c of this.columns()) c.copyWithin(0, n, this.length);
    this.length -= n;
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
  // Ticks are in time order, so their span bounds the number of bars.
  const span = n > 0 ? (ticks[(n - 1) * TICK_FIELDS]! - ticks[0]!) / 1000 / seconds + 2 : 0;
  let out = new Float64Array(Math.max(0, Math.min(n, Number.isFinite(span) ? Math.ceil(span) : n)) * BAR_FIELDS);
  let bars = 0;
  let start = Number.NaN;
  for (let i = 0; i < n; i++) {
    const bid = ticks[i * TICK_FIELDS + 1]!;
    if (!Number.isFinite(bid)) continue;
    const t = Math.floor(ticks[i * TICK_FIELDS]! / 1000 / seconds) * seconds;
    if (bars === 0 || t !== start) {
      const o = bars * BAR_FIELDS;
      if (o >= out.length) {
        // Only ticks out of time order can outgrow the bound.
        out = regrown(out, Math.min(n * BAR_FIELDS, Math.max(out.length * 2, BAR_FIELDS * 16)), out.length);
      }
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
  // The span bound is tight for ticks in order: keep the array rather than copy a day of bars.
  const used = bars * BAR_FIELDS;
  return out.length - used <= 64 * BAR_FIELDS ? out.subarray(0, used) : out.slice(0, used);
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

// ---------------------------------------------------------------------------------------------
// History and live feeds for any timeframe code.

/** What bar data needs of the core client. */
export interface BarSource {
  bars(term: string, symbol: string, tf: Timeframe, to: number, count: number): Promise<Float64Array>;
  ticks(term: string, symbol: string, from: number, to: number): Promise<Float64Array>;
  subscribe(term: string, symbol: string, tf: Timeframe, handlers: BarHandler): () => void;
}

/** At most this many base bars for one resampled load. */
export const MAX_BASE_BARS = 50_000;
const MIN_PAGE_MS = 10 * 60_000;
const MAX_PAGE_MS = 12 * 3_600_000;
const MAX_TICK_PAGES = 10;
/** Live second feeds and "now" look this far past the server clock's present. */
const LOOK_AHEAD_MS = 60_000;

/** The clocks bar data reads; both default to the system clock with no server offset. */
export interface BarClock {
  /** The terminal's broker-server offset from UTC, in seconds. */
  serverOffset?: (terminal: string) => number;
  /** The system clock in milliseconds. */
  now?: () => number;
}

function lastBars(flat: FlatBars, count: number): FlatBars {
  const n = Math.floor(flat.length / BAR_FIELDS);
  return n <= count ? flat : flat.subarray((n - count) * BAR_FIELDS, n * BAR_FIELDS);
}

function concatBars(pages: FlatBars[]): FlatBars {
  let total = 0;
  for (const p of pages) total += p.length;
  const out = new Float64Array(total);
  let at = 0;
  for (const p of pages) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** History loads and live feeds for any timeframe, drawn from `source`. */
export function barData(source: BarSource, clock: BarClock = {}) {
  const offset = clock.serverOffset ?? (() => 0);
  const systemNow = clock.now ?? (() => Date.now());

  /** Now on the terminal's server clock, in milliseconds. */
  function serverNow(terminal: string): number {
    return systemNow() + offset(terminal) * 1000;
  }

  async function loadBars(term: string, symbol: string, tf: Timeframe, to: number, count: number): Promise<FlatBars> {
    if (isSecondsTimeframe(tf)) return loadSecondBars(term, symbol, tf, to, count);
    if (!isCustomMinutes(tf)) return source.bars(term, symbol, tf, to, count);
    const { code, ratio } = resampleSource(tf);
    const want = Math.min(MAX_BASE_BARS, (count + 1) * ratio);
    const base = await source.bars(term, symbol, code, to, want);
    let out = resampleBars(base, timeframeSeconds(tf));
    // A full answer may start in the middle of a group, so its first bar may be partial.
    if (Math.floor(base.length / BAR_FIELDS) >= want && out.length > 0) out = out.subarray(BAR_FIELDS);
    return lastBars(out, count);
  }

  async function loadSecondBars(term: string, symbol: string, tf: Timeframe, to: number, count: number): Promise<FlatBars> {
    const s = timeframeSeconds(tf);
    const barMs = s * 1000;
    let end =
      to === 0 ? Math.ceil((serverNow(term) + LOOK_AHEAD_MS) / barMs) * barMs : (Math.floor(to / s) + 1) * barMs;
    const wholeBars = (ms: number) => Math.ceil(ms / barMs) * barMs;
    let span = wholeBars(Math.min(MAX_PAGE_MS, Math.max(MIN_PAGE_MS, count * barMs * 1.25)));
    const pages: FlatBars[] = [];
    let collected = 0;
    for (let page = 0; page < MAX_TICK_PAGES && collected < count; page++) {
      let ticks: Float64Array;
      try {
        ticks = await source.ticks(term, symbol, end - span, end);
      } catch (e) {
        // Empty pages are no history: with nothing collected, the failure is the answer (an empty
        // result would read as "no bars" and end the chart's scrolling back).
        if (pages.length === 0) throw e;
        break;
      }
      const bars = ticksToBars(ticks, s);
      // The next page ends where this one began, whatever its size, so pages always meet.
      end -= span;
      if (bars.length > 0) {
        pages.unshift(bars);
        collected += bars.length / BAR_FIELDS;
      } else {
        span = wholeBars(Math.min(MAX_PAGE_MS, span * 2));
      }
    }
    return lastBars(concatBars(pages), count);
  }

  function subscribeBars(term: string, symbol: string, tf: Timeframe, handler: BarHandler): () => void {
    if (isSecondsTimeframe(tf)) return secondFeed(term, symbol, timeframeSeconds(tf), handler);
    if (isCustomMinutes(tf)) return resampledFeed(term, symbol, tf, handler);
    return source.subscribe(term, symbol, tf, handler);
  }

  function secondFeed(term: string, symbol: string, s: number, handler: BarHandler): () => void {
    let prev: Float64Array | null = null;
    let cur: Float64Array | null = null;
    let lastTime = -Infinity;
    let ready = false;
    let stopped = false;
    let queued: Tick[] = [];

    // A tick without a finite bid has no price to put in a bar.
    const feed = (time: number, bid: number | null): boolean => {
      if (bid === null || !Number.isFinite(bid) || !(time > lastTime)) return false;
      lastTime = time;
      const start = Math.floor(time / 1000 / s) * s;
      if (!cur || start > cur[0]!) {
        prev = cur;
        cur = Float64Array.of(start, bid, bid, bid, bid, 1);
        return true;
      }
      if (start < cur[0]!) return false;
      if (bid > cur[2]!) cur[2] = bid;
      if (bid < cur[3]!) cur[3] = bid;
      cur[4] = bid;
      cur[5] += 1;
      return true;
    };
    const send = () => {
      if (!cur) return;
      handler.onBars(prev ? concatBars([prev, cur]) : cur.slice());
    };

    const unsub = source.subscribe(term, symbol, TF_M1, {
      onBars: () => {},
      onTick: (tick) => {
        if (stopped) return;
        handler.onTick(tick);
        if (!ready) queued.push(tick);
        else if (feed(tick.time, tick.bid)) send();
      },
    });

    const now = serverNow(term);
    const from = (Math.floor(now / 1000 / s) - 1) * s * 1000;
    const finish = () => {
      if (stopped) return;
      ready = true;
      for (const t of queued) feed(t.time, t.bid);
      queued = [];
      send();
    };
    source.ticks(term, symbol, from, now + LOOK_AHEAD_MS).then(
      (ticks) => {
        if (stopped) return;
        for (let i = 0; i + TICK_FIELDS <= ticks.length; i += TICK_FIELDS) feed(ticks[i]!, ticks[i + 1]!);
        finish();
      },
      finish,
    );
    return () => {
      stopped = true;
      unsub();
    };
  }

  function resampledFeed(term: string, symbol: string, tf: Timeframe, handler: BarHandler): () => void {
    const { code, ratio } = resampleSource(tf);
    const len = timeframeSeconds(tf);
    const latest = new Map<number, Float64Array>();
    let ready = false;
    let stopped = false;
    let queued: FlatBars[] = [];

    const onBase = (flat: FlatBars) => {
      const n = Math.floor(flat.length / BAR_FIELDS);
      if (n === 0) return;
      for (let j = 0; j < n; j++) {
        const bar = flat.slice(j * BAR_FIELDS, (j + 1) * BAR_FIELDS);
        latest.set(bar[0]!, bar);
      }
      let newest = -Infinity;
      for (const t of latest.keys()) if (t > newest) newest = t;
      const group = Math.floor(newest / len) * len;
      for (const t of [...latest.keys()]) if (t < group - len) latest.delete(t);
      const times = [...latest.keys()].sort((a, b) => a - b);
      const joined = new Float64Array(times.length * BAR_FIELDS);
      times.forEach((t, i) => joined.set(latest.get(t)!, i * BAR_FIELDS));
      const out = resampleBars(joined, len);
      handler.onBars(lastBars(out, 2).slice());
    };

    const unsub = source.subscribe(term, symbol, code, {
      onBars: (flat) => {
        if (stopped) return;
        if (!ready) queued.push(flat.slice());
        else onBase(flat);
      },
      onTick: (tick) => {
        if (!stopped) handler.onTick(tick);
      },
    });

    source.bars(term, symbol, code, 0, 2 * ratio + 2).then(
      (flat) => {
        if (stopped) return;
        onBase(flat);
        ready = true;
        for (const q of queued) onBase(q);
        queued = [];
      },
      () => {
        if (stopped) return;
        ready = true;
        queued = [];
      },
    );
    return () => {
      stopped = true;
      unsub();
    };
  }

  return { loadBars, loadSecondBars, subscribeBars, serverNow };
}

export type BarData = ReturnType<typeof barData>;
