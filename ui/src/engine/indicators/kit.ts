// The series maths every built-in indicator is assembled from. Each function walks its input
// once and writes into one freshly allocated Float64Array: nothing is allocated per bar, so a
// definition computed over a million bars costs a handful of linear passes.

import type { BarColumn, BarSet, IndicatorParam, Series } from "./types";
import { PRICE_SOURCES } from "./types";

export interface MathsKit {
  blank(n: number): Series;
  col(bars: BarSet, column: BarColumn): Series;
  sma(series: Series, n: number): Series;
  ema(series: Series, n: number): Series;
  rma(series: Series, n: number): Series;
  wma(series: Series, n: number): Series;
  hma(series: Series, n: number): Series;
  vwma(series: Series, volume: Series, n: number): Series;
  ma(type: number | undefined, series: Series, n: number, bars: BarSet): Series;
  stdev(series: Series, n: number, mean: Series): Series;
  highest(series: Series, n: number): Series;
  lowest(series: Series, n: number): Series;
  trueRange(bars: BarSet): Series;
  rsi(series: Series, n: number): Series;
  sourceOf(bars: BarSet, source: number | undefined): Series;
  length(def?: number): IndicatorParam;
  source(def?: number): IndicatorParam;
}

// Every function here allocates its result itself and writes the NaN of a warm-up in a plain loop:
// a result made by a helper or prefilled by `fill` leaves the optimiser without a hold on its
// storage, and the loop that fills it afterwards runs at half speed.

export function blank(n: number): Series {
  const out = new Float64Array(n);
  for (let t = 0; t < n; t++) out[t] = NaN;
  return out;
}

export function col(bars: BarSet, column: BarColumn): Series {
  return bars[column].subarray(0, bars.length);
}

export function sma(s: Series, n: number): Series {
  const len = s.length;
  let first = 0;
  while (first < len && s[first] !== s[first]) first++;
  const ready = first + n - 1;
  const out = new Float64Array(len);
  for (let i = 0; i < ready && i < len; i++) out[i] = NaN;
  let sum = 0;
  const seedEnd = Math.min(ready, len);
  for (let t = first; t < seedEnd; t++) sum += s[t];
  // The running sum carries the rounding of every value that passed through it, so a window of
  // equal values would average to a hair off that value: deviations about it would then be a
  // hair above 0 and a flat market would show CCI -66.67 and an arbitrary %B. Such a window
  // gives its value exactly.
  let lastChange = first;
  for (let t = first + 1; t < seedEnd; t++) if (s[t] !== s[t - 1]) lastChange = t;
  // From here on a NaN stays in the running sum, which is what makes every later output NaN.
  for (let t = ready; t < len; t++) {
    const v = s[t];
    if (t > first && v !== s[t - 1]) lastChange = t;
    sum += v;
    out[t] = lastChange <= t - n + 1 && sum === sum ? v : sum / n;
    sum -= s[t - n + 1];
  }
  return out;
}

/** Shared walk of `ema` and `rma`: NaN inputs are skipped without touching the state. */
function seededAverage(s: Series, n: number, wilder: boolean): Series {
  const len = s.length;
  let t = 0;
  let count = 0;
  let sum = 0;
  for (; t < len && count < n; t++) {
    const v = s[t];
    if (v !== v) continue;
    sum += v;
    count++;
  }
  const out = new Float64Array(len);
  for (let i = 0; i < t && i < len; i++) out[i] = NaN;
  if (count < n) return out;
  let prev = sum / n;
  out[t - 1] = prev;
  if (wilder) {
    // Multiplying by 1/n instead of dividing by n keeps a division off the chain that links one
    // bar to the next; the results differ by rounding only.
    const m = n - 1;
    const inv = 1 / n;
    for (; t < len; t++) {
      const v = s[t];
      if (v !== v) {
        out[t] = NaN;
        continue;
      }
      prev = (prev * m + v) * inv;
      out[t] = prev;
    }
  } else {
    const a = 2 / (n + 1);
    const b = 1 - a;
    for (; t < len; t++) {
      const v = s[t];
      if (v !== v) {
        out[t] = NaN;
        continue;
      }
      prev = v * a + prev * b;
      out[t] = prev;
    }
  }
  return out;
}

export function ema(s: Series, n: number): Series {
  return seededAverage(s, n, false);
}

export function rma(s: Series, n: number): Series {
  return seededAverage(s, n, true);
}

// Running sums drift by a rounding error per bar; rebuilding them from the window every so often
// keeps a million-bar series as exact as a rescan would be, at a cost of n per 1,024 bars.
const RESYNC = 1023;

export function wma(s: Series, n: number): Series {
  const len = s.length;
  const out = new Float64Array(len);
  const denom = (n * (n + 1)) / 2;
  // `run` counts the values since the last NaN: a window holding a NaN has no value.
  let run = 0;
  let plain = 0;
  let weighted = 0;
  for (let t = 0; t < len; t++) {
    const v = s[t];
    if (v !== v) {
      run = 0;
      plain = 0;
      weighted = 0;
      out[t] = NaN;
      continue;
    }
    if (run < n) {
      run++;
      weighted += v * run;
      plain += v;
      out[t] = run === n ? weighted / denom : NaN;
      continue;
    }
    if ((t & RESYNC) === 0) {
      plain = 0;
      weighted = 0;
      for (let k = 0; k < n; k++) {
        const x = s[t - k];
        plain += x;
        weighted += x * (n - k);
      }
    } else {
      weighted += n * v - plain;
      plain += v - s[t - n];
    }
    out[t] = weighted / denom;
  }
  return out;
}

export function hma(s: Series, n: number): Series {
  const len = s.length;
  const half = wma(s, Math.max(1, Math.round(n / 2)));
  const full = wma(s, n);
  const raw = new Float64Array(len);
  for (let t = 0; t < len; t++) raw[t] = 2 * half[t] - full[t];
  let first = 0;
  while (first < len && raw[first] !== raw[first]) first++;
  if (first === 0) return wma(raw, Math.max(1, Math.round(Math.sqrt(n))));
  const out = new Float64Array(len);
  for (let t = 0; t < first; t++) out[t] = NaN;
  if (first < len) out.set(wma(raw.subarray(first), Math.max(1, Math.round(Math.sqrt(n)))), first);
  return out;
}

export function vwma(s: Series, volume: Series, n: number): Series {
  const len = s.length;
  const out = new Float64Array(len);
  // A NaN in the window leaves that position empty and the sums restart after it, as `wma`
  // does; running sums alone would carry one early NaN (an RSI's warm-up) to every later bar.
  let run = 0;
  let sumVW = 0;
  let sumW = 0;
  for (let t = 0; t < len; t++) {
    const v = s[t];
    if (v !== v) {
      run = 0;
      sumVW = 0;
      sumW = 0;
      out[t] = NaN;
      continue;
    }
    const w = volume[t] === 0 ? 1 : volume[t];
    sumVW += v * w;
    sumW += w;
    run++;
    if (run > n) {
      const o = volume[t - n] === 0 ? 1 : volume[t - n];
      sumVW -= s[t - n] * o;
      sumW -= o;
    }
    out[t] = run >= n ? sumVW / sumW : NaN;
  }
  return out;
}

export function ma(type: number | undefined, s: Series, n: number, bars: BarSet): Series {
  switch (type) {
    case 1:
      return ema(s, n);
    case 2:
      return wma(s, n);
    case 3:
      return rma(s, n);
    case 4:
      return hma(s, n);
    case 5:
      return vwma(s, col(bars, "volume"), n);
    default:
      return sma(s, n);
  }
}

/**
 * Population deviation about the given mean series. The window's own mean and sum of squared
 * deviations are slid along (Welford's updates, rebuilt by two passes at every resync), so the
 * rounding follows the spread of the window rather than the price level; a window whose values
 * are all equal is computed exactly. About another mean m: sum (x - m)^2 = M2 + n (mean - m)^2.
 */
export function stdev(s: Series, n: number, mean: Series): Series {
  const len = s.length;
  const out = new Float64Array(len);
  const inv = 1 / n;
  let run = 0;
  let wm = 0;
  let m2 = 0;
  let lastChange = 0;
  for (let t = 0; t < len; t++) {
    const v = s[t];
    if (v !== v) {
      run = 0;
      out[t] = NaN;
      continue;
    }
    if (run === 0) {
      wm = 0;
      m2 = 0;
      lastChange = t;
    } else if (v !== s[t - 1]) {
      lastChange = t;
    }
    if (run < n) {
      run++;
      const d = v - wm;
      wm += d / run;
      m2 += d * (v - wm);
      if (run < n) {
        out[t] = NaN;
        continue;
      }
    } else if ((t & RESYNC) === 0) {
      let sum = 0;
      for (let k = t - n + 1; k <= t; k++) sum += s[k];
      wm = sum / n;
      m2 = 0;
      for (let k = t - n + 1; k <= t; k++) m2 += (s[k] - wm) * (s[k] - wm);
    } else {
      const y = s[t - n];
      const next = wm + (v - y) * inv;
      m2 += (v - y) * (v - next + y - wm);
      wm = next;
    }
    const m = mean[t];
    if (lastChange <= t - n + 1) {
      // Every value of the window is v.
      out[t] = v > m ? v - m : m - v;
      continue;
    }
    const d = wm - m;
    const variance = m2 * inv + d * d;
    out[t] = variance < 0 ? 0 : Math.sqrt(variance);
  }
  return out;
}

/**
 * Sliding extreme: the position of the current extreme is kept, and the window is rescanned only
 * when that position leaves it, which on market data happens about once in n/2 bars. NaN values
 * take no part; a window without a value gives -Infinity (highest) or +Infinity (lowest).
 */
export function highest(s: Series, n: number): Series {
  const len = s.length;
  const out = new Float64Array(len);
  const warm = n - 1 < len ? n - 1 : len;
  let at = -1;
  let best = -Infinity;
  for (let t = 0; t < warm; t++) {
    out[t] = NaN;
    const v = s[t];
    if (v >= best) {
      best = v;
      at = t;
    }
  }
  for (let t = warm; t < len; t++) {
    const start = t - n + 1;
    if (at < start) {
      at = -1;
      best = -Infinity;
      for (let k = start; k <= t; k++) {
        const x = s[k];
        if (x >= best) {
          best = x;
          at = k;
        }
      }
    } else {
      const v = s[t];
      if (v >= best) {
        best = v;
        at = t;
      }
    }
    out[t] = best;
  }
  return out;
}

export function lowest(s: Series, n: number): Series {
  const len = s.length;
  const out = new Float64Array(len);
  const warm = n - 1 < len ? n - 1 : len;
  let at = -1;
  let best = Infinity;
  for (let t = 0; t < warm; t++) {
    out[t] = NaN;
    const v = s[t];
    if (v <= best) {
      best = v;
      at = t;
    }
  }
  for (let t = warm; t < len; t++) {
    const start = t - n + 1;
    if (at < start) {
      at = -1;
      best = Infinity;
      for (let k = start; k <= t; k++) {
        const x = s[k];
        if (x <= best) {
          best = x;
          at = k;
        }
      }
    } else {
      const v = s[t];
      if (v <= best) {
        best = v;
        at = t;
      }
    }
    out[t] = best;
  }
  return out;
}

export function trueRange(bars: BarSet): Series {
  const len = bars.length;
  const out = new Float64Array(len);
  const { high, low, close } = bars;
  if (len > 0) out[0] = high[0] - low[0];
  for (let t = 1; t < len; t++) {
    const h = high[t];
    const l = low[t];
    const p = close[t - 1];
    let r = h - l;
    const a = h > p ? h - p : p - h;
    const b = l > p ? l - p : p - l;
    if (a > r) r = a;
    if (b > r) r = b;
    out[t] = r;
  }
  return out;
}

/**
 * Gains and losses go through the same Wilder walk as `rma`, fused into one pass: the changes
 * from position 1 on are never NaN (a NaN change counts as 0), so the first n of them seed both
 * averages and the first value stands at position n.
 */
export function rsi(s: Series, n: number): Series {
  const len = s.length;
  if (len <= n) return blank(len);
  const out = new Float64Array(len);
  for (let i = 0; i < n && i < len; i++) out[i] = NaN;
  let gain = 0;
  let loss = 0;
  for (let t = 1; t <= n; t++) {
    const c = s[t] - s[t - 1];
    if (c > 0) gain += c;
    else if (c < 0) loss -= c;
  }
  gain /= n;
  loss /= n;
  out[n] = loss === 0 ? 100 : 100 - 100 / (1 + gain / loss);
  const m = n - 1;
  const inv = 1 / n;
  for (let t = n + 1; t < len; t++) {
    const change = s[t] - s[t - 1];
    const c = change === change ? change : 0;
    // (c + |c|)/2 is the rise and that less c the fall, exactly, with no branch to mispredict.
    const g = (c + Math.abs(c)) * 0.5;
    const l = g - c;
    gain = (gain * m + g) * inv;
    loss = (loss * m + l) * inv;
    out[t] = loss === 0 ? 100 : 100 - 100 / (1 + gain / loss);
  }
  return out;
}

export function sourceOf(bars: BarSet, source: number | undefined): Series {
  const len = bars.length;
  const { open, high, low, close } = bars;
  switch (source) {
    case 1:
      return col(bars, "open");
    case 2:
      return col(bars, "high");
    case 3:
      return col(bars, "low");
    case 4: {
      const out = new Float64Array(len);
      for (let t = 0; t < len; t++) out[t] = (high[t] + low[t]) / 2;
      return out;
    }
    case 5: {
      const out = new Float64Array(len);
      for (let t = 0; t < len; t++) out[t] = (high[t] + low[t] + close[t]) / 3;
      return out;
    }
    case 6: {
      const out = new Float64Array(len);
      for (let t = 0; t < len; t++) out[t] = (open[t] + high[t] + low[t] + close[t]) / 4;
      return out;
    }
    default:
      return col(bars, "close");
  }
}

export function lengthParam(def = 20): IndicatorParam {
  return { key: "length", label: "Length", def, min: 1, max: 1000 };
}

export function sourceParam(def = 0): IndicatorParam {
  return { key: "source", label: "Source", def, min: 0, max: 6, options: PRICE_SOURCES };
}

export const mathsKit: MathsKit = Object.freeze({
  blank,
  col,
  sma,
  ema,
  rma,
  wma,
  hma,
  vwma,
  ma,
  stdev,
  highest,
  lowest,
  trueRange,
  rsi,
  sourceOf,
  length: lengthParam,
  source: sourceParam,
});
