// The measurements the AI Trader takes from bars, so that the model quotes and draws exact prices
// instead of guessing them: swings, levels, trend, volatility, momentum, candles, imbalances,
// breaks of structure, reference prices of the day and week, and the trading sessions' ranges.
// Pure functions of the bars they are given.

import { writeTime } from "../../base/times";
import { rsi } from "../../engine/indicators/kit";
import { formatToolDate, type BarColumns } from "./tooltime";

export interface Swing {
  index: number;
  time: number;
  price: number;
  kind: "high" | "low";
}

export interface Level {
  price: number;
  touches: number;
  role: "support" | "resistance";
  firstTime: number;
  lastTime: number;
}

export interface TrendReading {
  direction: "up" | "down" | "sideways";
  structure: string;
  ema20: number;
  ema50: number;
  aboveEma50Pct: number;
}

export interface Imbalance {
  kind: "bullish" | "bearish";
  top: number;
  bottom: number;
  time: number;
}

export interface StructureBreak {
  direction: "up" | "down";
  level: number;
  swingTime: number;
  time: number;
}

const roundTo = (v: number, digits: number) => Number(v.toFixed(digits));

/** Mean true range of the last `n` bars (each against the close before it). */
export function averageTrueRange(bars: BarColumns, n = 14): number {
  const count = bars.length;
  if (count === 0) return 0;
  if (count < 2) return bars.high[0] - bars.low[0];
  let sum = 0;
  const from = Math.max(1, count - n);
  for (let i = from; i < count; i++) {
    const pc = bars.close[i - 1];
    sum += Math.max(bars.high[i] - bars.low[i], Math.abs(bars.high[i] - pc), Math.abs(bars.low[i] - pc));
  }
  return sum / (count - from);
}

/** Exponential average that starts from the first value as it is. */
export function emaLine(values: ArrayLike<number>, n: number): number[] {
  const out: number[] = [];
  const k = 2 / (n + 1);
  for (let i = 0; i < values.length; i++) out.push(i === 0 ? values[0] : out[i - 1] + (values[i] - out[i - 1]) * k);
  return out;
}

/**
 * Bars standing out from `k` bars on each side. An equal high later on ends a swing, an equal high
 * before it does not, so a double top is marked at its second peak.
 */
export function findSwings(bars: BarColumns, k = 4): Swing[] {
  const out: Swing[] = [];
  const { high, low, time } = bars;
  for (let i = k; i <= bars.length - k - 1; i++) {
    let isHigh = true;
    let isLow = true;
    for (let d = 1; d <= k && (isHigh || isLow); d++) {
      if (!(high[i - d] <= high[i] && high[i + d] < high[i])) isHigh = false;
      if (!(low[i - d] >= low[i] && low[i + d] > low[i])) isLow = false;
    }
    if (isHigh) out.push({ index: i, time: time[i], price: high[i], kind: "high" });
    if (isLow) out.push({ index: i, time: time[i], price: low[i], kind: "low" });
  }
  return out;
}

/**
 * Swings close in price grouped into levels: the strongest `max` by touches (recent ones first on
 * a tie), listed from the highest price down.
 */
export function clusterLevels(bars: BarColumns, swings: readonly Swing[], tolerance: number, max = 8): Level[] {
  const sorted = [...swings].sort((a, b) => a.price - b.price);
  const clusters: Swing[][] = [];
  for (const s of sorted) {
    const last = clusters[clusters.length - 1];
    if (last && s.price - last[0].price <= tolerance) last.push(s);
    else clusters.push([s]);
  }
  const lastClose = bars.length > 0 ? bars.close[bars.length - 1] : NaN;
  const levels: Level[] = clusters.map((c) => {
    const price = c.reduce((sum, s) => sum + s.price, 0) / c.length;
    return {
      price,
      touches: c.length,
      role: price <= lastClose ? "support" : "resistance",
      firstTime: Math.min(...c.map((s) => s.time)),
      lastTime: Math.max(...c.map((s) => s.time)),
    };
  });
  const rank = (l: Level) => l.touches * 2 + l.lastTime / 1_000_000_000;
  return levels
    .sort((a, b) => rank(b) - rank(a))
    .slice(0, max)
    .sort((a, b) => b.price - a.price);
}

function rises(list: readonly Swing[]): boolean {
  return list.length >= 2 && list[list.length - 1].price > list[list.length - 2].price;
}
function falls(list: readonly Swing[]): boolean {
  return list.length >= 2 && list[list.length - 1].price < list[list.length - 2].price;
}

/** Direction from the averages and the swings, and the swings' structure in words. */
export function readTrend(bars: BarColumns, swings: readonly Swing[]): TrendReading {
  const e20 = emaLine(bars.close, 20);
  const e50 = emaLine(bars.close, 50);
  const ema20 = e20.length ? e20[e20.length - 1] : NaN;
  const ema50 = e50.length ? e50[e50.length - 1] : NaN;
  const close = bars.length ? bars.close[bars.length - 1] : NaN;
  const highs = swings.filter((s) => s.kind === "high").slice(-3);
  const lows = swings.filter((s) => s.kind === "low").slice(-3);
  const [hUp, hDown, lUp, lDown] = [rises(highs), falls(highs), rises(lows), falls(lows)];
  let structure = "mixed swings";
  if (hUp && lUp) structure = "higher highs and higher lows";
  else if (hDown && lDown) structure = "lower highs and lower lows";
  else if (lUp && hDown) structure = "contracting: lower highs and higher lows";
  else if (lDown && hUp) structure = "expanding: higher highs and lower lows";
  let direction: TrendReading["direction"] = "sideways";
  if (close > ema50 && ema20 > ema50 && (lUp || hUp)) direction = "up";
  else if (close < ema50 && ema20 < ema50 && (hDown || lDown)) direction = "down";
  return { direction, structure, ema20, ema50, aboveEma50Pct: ema50 === 0 ? 0 : ((close - ema50) / ema50) * 100 };
}

/** Wilder's relative strength of the last close, or null without more than `n` closes. */
export function rsiLast(closes: ArrayLike<number>, n = 14): number | null {
  if (closes.length <= n) return null;
  const line = rsi(closes instanceof Float64Array ? closes : Float64Array.from(closes), n);
  return line[line.length - 1];
}

/** One line for each of the last `count` bars: its time, its colour and what its shape says. */
export function describeCandles(bars: BarColumns, atr: number, count = 3): string[] {
  const { open, high, low, close, time } = bars;
  const out: string[] = [];
  const last = bars.length - 1;
  for (let i = Math.max(1, bars.length - count); i <= last; i++) {
    const range = high[i] - low[i];
    if (!(range > 0)) continue;
    const body = Math.abs(close[i] - open[i]);
    const upper = high[i] - Math.max(open[i], close[i]);
    const lower = Math.min(open[i], close[i]) - low[i];
    const up = close[i] >= open[i];
    const notes: string[] = [];
    if (body <= 0.1 * range) notes.push("doji (indecision)");
    else if (lower >= 2 * body && lower >= 0.6 * range) notes.push("long lower wick (lower prices rejected)");
    else if (upper >= 2 * body && upper >= 0.6 * range) notes.push("long upper wick (higher prices rejected)");
    const prevUp = close[i - 1] >= open[i - 1];
    const prevBody = Math.abs(close[i - 1] - open[i - 1]);
    const spans = Math.max(open[i], close[i]) >= Math.max(open[i - 1], close[i - 1]) && Math.min(open[i], close[i]) <= Math.min(open[i - 1], close[i - 1]);
    if (up !== prevUp && body > prevBody && spans) notes.push(up ? "bullish engulfing" : "bearish engulfing");
    if (high[i] <= high[i - 1] && low[i] >= low[i - 1]) notes.push("inside bar");
    if (body >= 0.75 * range && range >= 1.3 * atr) notes.push(up ? "wide-range bullish bar" : "wide-range bearish bar");
    const forming = i === last ? " (still forming)" : "";
    out.push(`${writeTime(time[i])} ${up ? "up" : "down"}${forming}${notes.length ? `: ${notes.join(", ")}` : ""}`);
  }
  return out;
}

/**
 * Gaps between a bar's neighbours that later bars have not filled: what is left open of each, if
 * at least a quarter of the ATR, newest first.
 */
export function findImbalances(bars: BarColumns, atr: number, lookBack = 80, max = 3): Imbalance[] {
  const { high, low, time } = bars;
  const n = bars.length;
  const out: Imbalance[] = [];
  for (let o = n - 2; o >= Math.max(1, n - lookBack) && out.length < max; o--) {
    if (low[o + 1] > high[o - 1]) {
      const bottom = high[o - 1];
      let top = Infinity;
      for (let j = o + 1; j < n; j++) top = Math.min(top, low[j]);
      if (top - bottom >= 0.25 * atr) out.push({ kind: "bullish", top, bottom, time: time[o] });
    } else if (high[o + 1] < low[o - 1]) {
      const top = low[o - 1];
      let bottom = -Infinity;
      for (let j = o + 1; j < n; j++) bottom = Math.max(bottom, high[j]);
      if (top - bottom >= 0.25 * atr) out.push({ kind: "bearish", top, bottom, time: time[o] });
    }
  }
  return out;
}

/** The latest close beyond the last swing high or low; the later of the two wins. */
export function lastStructureBreak(bars: BarColumns, swings: readonly Swing[]): StructureBreak | null {
  const firstBeyond = (s: Swing | undefined, beyond: (close: number) => boolean) => {
    if (!s) return -1;
    for (let j = s.index + 1; j < bars.length; j++) if (beyond(bars.close[j])) return j;
    return -1;
  };
  const lastOf = (kind: Swing["kind"]) => swings.filter((s) => s.kind === kind).pop();
  const hi = lastOf("high");
  const lo = lastOf("low");
  const up = firstBeyond(hi, (c) => c > hi!.price);
  const down = firstBeyond(lo, (c) => c < lo!.price);
  if (up < 0 && down < 0) return null;
  if (up >= down) return { direction: "up", level: hi!.price, swingTime: hi!.time, time: bars.time[up] };
  return { direction: "down", level: lo!.price, swingTime: lo!.time, time: bars.time[down] };
}

/** Weeks begin on Monday (1970-01-01 was a Thursday). */
const weekOf = (time: number) => Math.floor((Math.floor(time / 86400) + 3) / 7);

/** Today's, yesterday's, this week's and last week's prices from daily bars. */
export function referencePrices(daily: BarColumns, digits: number) {
  const n = daily.length;
  if (n < 3) return null;
  const r = (v: number) => roundTo(v, digits);
  const last = n - 1;
  const week = weekOf(daily.time[last]);
  let first = last;
  while (first > 0 && weekOf(daily.time[first - 1]) === week) first--;
  const span = (from: number, to: number) => {
    let hi = -Infinity;
    let lo = Infinity;
    for (let i = from; i <= to; i++) {
      hi = Math.max(hi, daily.high[i]);
      lo = Math.min(lo, daily.low[i]);
    }
    return { high: r(hi), low: r(lo) };
  };
  const result: Record<string, unknown> = {
    today: { date: formatToolDate(daily.time[last]), open: r(daily.open[last]), high: r(daily.high[last]), low: r(daily.low[last]) },
    previousDay: { date: formatToolDate(daily.time[last - 1]), high: r(daily.high[last - 1]), low: r(daily.low[last - 1]), close: r(daily.close[last - 1]) },
    thisWeek: { open: r(daily.open[first]), ...span(first, last) },
  };
  if (first > 0) {
    const before = first - 1;
    const prevWeek = weekOf(daily.time[before]);
    let start = before;
    while (start > 0 && weekOf(daily.time[start - 1]) === prevWeek) start--;
    result.previousWeek = { ...span(start, before), close: r(daily.close[before]) };
  }
  return result;
}

const SESSIONS = [
  ["asia", 0, 7],
  ["london", 7, 12],
  ["newYork", 12, 21],
] as const;

/** The high and low of today's Asian, London and New York hours from 15-minute bars. */
export function sessionRanges(bars: BarColumns, serverOffset: number, digits: number) {
  const n = bars.length;
  if (n === 0) return null;
  const day = Math.floor((bars.time[n - 1] - serverOffset) / 86400);
  const result: Record<string, unknown> = {};
  for (const [name, from, to] of SESSIONS) {
    let hi = -Infinity;
    let lo = Infinity;
    let first = -1;
    let last = -1;
    for (let i = 0; i < n; i++) {
      const utc = bars.time[i] - serverOffset;
      if (Math.floor(utc / 86400) !== day) continue;
      const minute = Math.floor((utc - day * 86400) / 60);
      if (minute < from * 60 || minute >= to * 60) continue;
      hi = Math.max(hi, bars.high[i]);
      lo = Math.min(lo, bars.low[i]);
      if (first < 0) first = i;
      last = i;
    }
    result[name] =
      first < 0 ? null : { high: roundTo(hi, digits), low: roundTo(lo, digits), from: writeTime(bars.time[first]), to: writeTime(bars.time[last]) };
  }
  result.hoursUtc = "Asia 00-07, London 07-12 (before New York opens), New York 12-21; an hour earlier in summer";
  return result;
}

function extreme(bars: BarColumns, side: "high" | "low"): { price: number; time: number } {
  const values = bars[side];
  let at = 0;
  for (let i = 1; i < bars.length; i++) if (side === "high" ? values[i] > values[at] : values[i] < values[at]) at = i;
  return { price: values[at], time: bars.time[at] };
}

/** The measurement of one timeframe, in the order the model reads it. */
export function analyzeMarket(bars: BarColumns, digits: number): Record<string, unknown> {
  const n = bars.length;
  if (n < 20) return { bars: n, note: "Too few bars to measure anything." };
  const r = (v: number) => roundTo(v, digits);
  const atr = averageTrueRange(bars, 14);
  const swings = findSwings(bars, n > 150 ? 5 : 3);
  const trend = readTrend(bars, swings);
  const hi = extreme(bars, "high");
  const lo = extreme(bars, "low");
  const longAtr = averageTrueRange(bars, 60);
  const strength = rsiLast(bars.close, 14);
  const brk = lastStructureBreak(bars, swings);
  const close = bars.close[n - 1];
  const change = (k: number) => (n > k ? roundTo(((close - bars.close[n - 1 - k]) / bars.close[n - 1 - k]) * 100, 2) : null);
  const ratio = longAtr > 0 ? atr / longAtr : 1;
  const result: Record<string, unknown> = {
    bars: n,
    from: writeTime(bars.time[0]),
    to: writeTime(bars.time[n - 1]),
    lastClose: r(close),
    trend: {
      direction: trend.direction,
      structure: trend.structure,
      ema20: r(trend.ema20),
      ema50: r(trend.ema50),
      closeVsEma50Pct: roundTo(trend.aboveEma50Pct, 2),
    },
    atr14: r(atr),
    atrPctOfPrice: roundTo((atr / close) * 100, 2),
    volatility: longAtr > 0 && ratio > 1.25 ? "expanding" : longAtr > 0 && ratio < 0.8 ? "contracting" : "normal",
    rsi14: strength === null ? null : roundTo(strength, 1),
    rangeHigh: { price: r(hi.price), time: writeTime(hi.time) },
    rangeLow: { price: r(lo.price), time: writeTime(lo.time) },
    positionInRangePct: hi.price === lo.price ? null : Math.round(((close - lo.price) / (hi.price - lo.price)) * 100),
    changePct: { last10Bars: change(10), last50Bars: change(50) },
    swings: swings.slice(-10).map((s) => ({ kind: s.kind, price: r(s.price), time: writeTime(s.time) })),
    levels: clusterLevels(bars, swings, 0.6 * atr, 6).map((l) => ({
      price: r(l.price),
      role: l.role,
      touches: l.touches,
      firstTouch: writeTime(l.firstTime),
      lastTouch: writeTime(l.lastTime),
    })),
  };
  if (brk) result.lastBreakOfStructure = { direction: brk.direction, level: r(brk.level), swingAt: writeTime(brk.swingTime), brokenAt: writeTime(brk.time) };
  result.unfilledImbalances = findImbalances(bars, atr).map((g) => ({ kind: g.kind, top: r(g.top), bottom: r(g.bottom), madeAt: writeTime(g.time) }));
  result.lastCandles = describeCandles(bars, atr);
  return result;
}
