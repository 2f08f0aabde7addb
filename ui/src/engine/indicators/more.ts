// The remaining built-in indicators, assembled from the maths kit: further averages, channels,
// the Ichimoku cloud, Bill Williams' tools, momentum and volatility oscillators and the
// tick-volume studies.

import type { MathsKit } from "./kit";
import { averageParam, num, param, whole } from "./params";
import type { BarSet, IndicatorDef, IndicatorOutput, IndicatorParam, IndicatorParams, Series } from "./types";

const BLUE = "#5aa9e6";
const AMBER = "#e8b24a";
const VIOLET = "#b388ff";
const ORANGE = "#ff8a65";
const CYAN = "#4dd0e1";
const MAGENTA = "#e052a0";
const GREEN = "#4fc3a1";
const RED = "#f06a6a";
const GREY = "#7e93a6";

const line = (label: string, color: string): IndicatorOutput => ({ label, color, kind: "line" });
const dots = (label: string, color: string): IndicatorOutput => ({ label, color, kind: "dots" });
const signHist = (label: string, color: string): IndicatorOutput => ({ label, color, kind: "hist", colorBy: "sign" });

export function zipWith(a: Series, b: Series, f: (x: number, y: number) => number): Series {
  const out = new Float64Array(a.length);
  for (let t = 0, end = a.length; t < end; t++) out[t] = f(a[t], b[t]);
  return out;
}

export function mapSeries(a: Series, f: (x: number, t: number) => number): Series {
  const out = new Float64Array(a.length);
  for (let t = 0, end = a.length; t < end; t++) out[t] = f(a[t], t);
  return out;
}

const RESYNC = 1023;

/**
 * An RSI range this small is a flat market: there the RSI holds still in exact arithmetic, but its
 * two averages decay with separate roundings, and the stochastic of that noise swung from 0 to 100.
 */
const FLAT_RSI_RANGE = 1e-9;

/**
 * Sum of the last n values; a NaN restarts the count, so a value needs n clean values in a row.
 * A window of zeros sums to 0 exactly: the running sum keeps a rounding residue of the values
 * that left it, and callers divide by such sums only when they are above 0.
 */
export function rollingSum(a: Series, n: number): Series {
  const len = a.length;
  const out = new Float64Array(len);
  let run = 0;
  let sum = 0;
  let nonZero = 0;
  for (let t = 0; t < len; t++) {
    const v = a[t];
    if (v !== v) {
      run = 0;
      sum = 0;
      nonZero = 0;
      out[t] = NaN;
      continue;
    }
    sum += v;
    nonZero += +(v !== 0);
    run++;
    if (run > n) {
      sum -= a[t - n];
      nonZero -= +(a[t - n] !== 0);
      // Rebuilt now and then so that a long series does not carry a growing rounding error.
      if ((t & RESYNC) === 0) {
        sum = 0;
        for (let k = t - n + 1; k <= t; k++) sum += a[k];
      }
    }
    out[t] = run < n ? NaN : nonZero === 0 ? 0 : sum;
  }
  return out;
}

export function changeOf(a: Series, n = 1): Series {
  const out = new Float64Array(a.length);
  for (let i = 0; i < n && i < a.length; i++) out[i] = NaN;
  for (let t = n, end = a.length; t < end; t++) out[t] = a[t] - a[t - n];
  return out;
}

export function tickVolume(bars: BarSet): Series {
  const out = new Float64Array(bars.length);
  const { volume } = bars;
  for (let t = 0, end = bars.length; t < end; t++) out[t] = volume[t] === 0 ? 1 : volume[t];
  return out;
}

export function moneyFlowVolume(bars: BarSet): Series {
  const out = new Float64Array(bars.length);
  const { high, low, close, volume } = bars;
  for (let t = 0, end = bars.length; t < end; t++) {
    const range = high[t] - low[t];
    const v = volume[t] === 0 ? 1 : volume[t];
    out[t] = range === 0 ? 0 : ((close[t] - low[t] - (high[t] - close[t])) / range) * v;
  }
  return out;
}

/** Running sum that steps over NaN: such a position shows the sum so far. */
export function cumulative(a: Series): Series {
  const out = new Float64Array(a.length);
  let sum = 0;
  for (let t = 0, end = a.length; t < end; t++) {
    const v = a[t];
    if (v === v) sum += v;
    out[t] = sum;
  }
  return out;
}

/** `cumulative`(`moneyFlowVolume`) in one pass. */
function accumulation(bars: BarSet): Series {
  const out = new Float64Array(bars.length);
  const { high, low, close, volume } = bars;
  let sum = 0;
  for (let t = 0, end = out.length; t < end; t++) {
    const range = high[t] - low[t];
    const v = volume[t] === 0 ? 1 : volume[t];
    const flow = range === 0 ? 0 : ((close[t] - low[t] - (high[t] - close[t])) / range) * v;
    if (flow === flow) sum += flow;
    out[t] = sum;
  }
  return out;
}

export function deviations(def = 2): IndicatorParam {
  return param("mult", "Deviations", def, 0.1, 10, 0.1);
}

export function buildMoreIndicators(kit: MathsKit): IndicatorDef[] {
  const { blank, col, sma, ema, rma, wma, highest, lowest, trueRange, sourceOf } = kit;
  const hl2 = (bars: BarSet) => sourceOf(bars, 4);
  const hlc3 = (bars: BarSet) => sourceOf(bars, 5);
  const src = (bars: BarSet, p: IndicatorParams) => sourceOf(bars, p.source);

  function bollinger(bars: BarSet, p: IndicatorParams) {
    const n = whole(p, "length", 20);
    const mult = num(p, "mult", 2);
    const s = src(bars, p);
    const basis = sma(s, n);
    // The bands themselves are formed bar by bar by the callers (basis ± mult·dev), which saves
    // two full series per computation.
    return { src: s, basis, dev: kit.stdev(s, n, basis), mult };
  }

  /** Mid-point of the highest high and lowest low, the line every Ichimoku output is made of. */
  function midRange(bars: BarSet, k: number): Series {
    const hh = highest(col(bars, "high"), k);
    const ll = lowest(col(bars, "low"), k);
    const len = hh.length;
    const mid = new Float64Array(len);
    for (let t = 0; t < len; t++) mid[t] = (hh[t] + ll[t]) / 2;
    return mid;
  }

  /** Applies `fn` to the series from its first value on and writes the result back in place. */
  function fromFirst(s: Series, fn: (part: Series) => Series): Series {
    let first = 0;
    while (first < s.length && s[first] !== s[first]) first++;
    const out = new Float64Array(s.length);
    for (let i = 0; i < first; i++) out[i] = NaN;
    if (first < s.length) out.set(fn(s.subarray(first)), first);
    return out;
  }

  const defs: IndicatorDef[] = [
    {
      id: "hma",
      name: "Hull moving average",
      short: "HMA",
      overlay: true,
      params: [kit.length(9), kit.source()],
      outputs: [line("HMA", MAGENTA)],
      compute: (bars, p) => [kit.hma(src(bars, p), whole(p, "length", 9))],
    },
    {
      id: "dema",
      name: "Double exponential moving average",
      short: "DEMA",
      overlay: true,
      params: [kit.length(9), kit.source()],
      outputs: [line("DEMA", CYAN)],
      compute: (bars, p) => {
        const n = whole(p, "length", 9);
        const e1 = ema(src(bars, p), n);
        const e2 = ema(e1, n);
        const len = e1.length;
        const out = new Float64Array(len);
        for (let t = 0; t < len; t++) out[t] = 2 * e1[t] - e2[t];
        return [out];
      },
    },
    {
      id: "tema",
      name: "Triple exponential moving average",
      short: "TEMA",
      overlay: true,
      params: [kit.length(9), kit.source()],
      outputs: [line("TEMA", ORANGE)],
      compute: (bars, p) => {
        const n = whole(p, "length", 9);
        const e1 = ema(src(bars, p), n);
        const e2 = ema(e1, n);
        const e3 = ema(e2, n);
        const len = e1.length;
        const out = new Float64Array(len);
        for (let t = 0; t < len; t++) out[t] = 3 * e1[t] - 3 * e2[t] + e3[t];
        return [out];
      },
    },
    {
      id: "smma",
      name: "Smoothed moving average",
      short: "SMMA",
      overlay: true,
      params: [kit.length(7), kit.source()],
      outputs: [line("SMMA", GREEN)],
      compute: (bars, p) => [rma(src(bars, p), whole(p, "length", 7))],
    },
    {
      id: "vwma",
      name: "Volume-weighted moving average (tick volume)",
      short: "VWMA",
      overlay: true,
      params: [kit.length(20), kit.source()],
      outputs: [line("VWMA", BLUE)],
      compute: (bars, p) => [kit.vwma(src(bars, p), col(bars, "volume"), whole(p, "length", 20))],
    },
    {
      id: "lsma",
      name: "Least squares moving average",
      short: "LSMA",
      overlay: true,
      params: [kit.length(25), kit.source()],
      outputs: [line("LSMA", VIOLET)],
      compute: (bars, p) => [leastSquares(src(bars, p), whole(p, "length", 25))],
    },
    {
      id: "macross",
      name: "Moving average cross",
      short: "MA cross",
      overlay: true,
      params: [param("fast", "Fast length", 9), param("slow", "Slow length", 21), averageParam("kind", "Average", 1), kit.source()],
      outputs: [line("Fast", GREEN), line("Slow", RED)],
      fill: [0, 1],
      compute: (bars, p) => {
        const s = src(bars, p);
        const kind = num(p, "kind", 1);
        return [kit.ma(kind, s, whole(p, "fast", 9), bars), kit.ma(kind, s, whole(p, "slow", 21), bars)];
      },
    },
    {
      id: "alligator",
      name: "Williams Alligator",
      short: "Alligator",
      overlay: true,
      params: [param("jaw", "Jaw length", 13), param("teeth", "Teeth length", 8), param("lips", "Lips length", 5)],
      outputs: [line("Jaw", BLUE), line("Teeth", RED), line("Lips", GREEN)],
      // Williams' own offsets, kept whatever lengths the user picks.
      shifts: () => [8, 5, 3],
      compute: (bars, p) => {
        const m = hl2(bars);
        return [rma(m, whole(p, "jaw", 13)), rma(m, whole(p, "teeth", 8)), rma(m, whole(p, "lips", 5))];
      },
    },
    {
      id: "kc",
      name: "Keltner Channels",
      short: "KC",
      overlay: true,
      params: [kit.length(20), param("mult", "Multiplier", 2, 0.1, 10, 0.1), param("atr", "ATR length", 10), kit.source()],
      outputs: [line("Upper", BLUE), line("Basis", ORANGE), line("Lower", BLUE)],
      fill: [0, 2],
      compute: (bars, p) => {
        const basis = ema(src(bars, p), whole(p, "length", 20));
        const a = rma(trueRange(bars), whole(p, "atr", 10));
        const mult = num(p, "mult", 2);
        const upper = new Float64Array(basis.length);
        const lower = new Float64Array(basis.length);
        for (let t = 0, end = basis.length; t < end; t++) {
          const d = mult * a[t];
          upper[t] = basis[t] + d;
          lower[t] = basis[t] - d;
        }
        return [upper, basis, lower];
      },
    },
    {
      id: "env",
      name: "Envelope",
      short: "Env",
      overlay: true,
      params: [kit.length(20), param("pct", "Percent", 10, 0.01, 100, 0.01), kit.source()],
      outputs: [line("Upper", BLUE), line("Basis", ORANGE), line("Lower", BLUE)],
      fill: [0, 2],
      compute: (bars, p) => {
        const basis = sma(src(bars, p), whole(p, "length", 20));
        const k = num(p, "pct", 10) / 100;
        const upper = new Float64Array(basis.length);
        const lower = new Float64Array(basis.length);
        for (let t = 0, end = basis.length; t < end; t++) {
          upper[t] = basis[t] * (1 + k);
          lower[t] = basis[t] * (1 - k);
        }
        return [upper, basis, lower];
      },
    },
    {
      id: "ichimoku",
      name: "Ichimoku Cloud",
      short: "Ichimoku",
      overlay: true,
      params: [
        param("conv", "Conversion length", 9),
        param("base", "Base length", 26),
        param("span", "Leading span B length", 52),
        param("lag", "Lagging span", 26),
      ],
      outputs: [line("Conversion", BLUE), line("Base", RED), line("Lagging", GREY), line("Lead A", GREEN), line("Lead B", ORANGE)],
      fill: [3, 4],
      shifts: (p) => {
        const lag = whole(p, "lag", 26);
        return [0, 0, -lag, lag, lag];
      },
      compute: (bars, p) => {
        const conv = midRange(bars, whole(p, "conv", 9));
        const base = midRange(bars, whole(p, "base", 26));
        const leadA = new Float64Array(conv.length);
        for (let t = 0, end = conv.length; t < end; t++) leadA[t] = (conv[t] + base[t]) / 2;
        return [conv, base, col(bars, "close").slice(), leadA, midRange(bars, whole(p, "span", 52))];
      },
    },
    {
      id: "fractals",
      name: "Williams Fractals",
      short: "Fractals",
      overlay: true,
      params: [param("n", "Bars on each side", 2, 1, 20)],
      outputs: [dots("Up", GREEN), dots("Down", RED)],
      compute: (bars, p) => {
        const n = whole(p, "n", 2);
        const len = bars.length;
        const { high, low } = bars;
        const up = new Float64Array(len);
        for (let i = 0; i < len; i++) up[i] = NaN;
        const down = new Float64Array(len);
        for (let i = 0; i < len; i++) down[i] = NaN;
        for (let t = n; t < len - n; t++) {
          const h = high[t];
          const l = low[t];
          let isUp = true;
          let isDown = true;
          for (let k = t - n; k <= t + n && (isUp || isDown); k++) {
            if (k === t) continue;
            if (high[k] >= h) isUp = false;
            if (low[k] <= l) isDown = false;
          }
          if (isUp) up[t] = h;
          if (isDown) down[t] = l;
        }
        return [up, down];
      },
    },
    {
      id: "willr",
      name: "Williams %R",
      short: "%R",
      overlay: false,
      params: [kit.length(14)],
      outputs: [line("%R", VIOLET)],
      digits: 2,
      range: [-100, 0],
      levels: [-80, -20],
      compute: (bars, p) => {
        const n = whole(p, "length", 14);
        const hh = highest(col(bars, "high"), n);
        const ll = lowest(col(bars, "low"), n);
        const { close } = bars;
        const len = hh.length;
        const out = new Float64Array(len);
        for (let t = 0; t < len; t++) {
          const h = hh[t];
          const range = h - ll[t];
          out[t] = range > 0 ? (-100 * (h - close[t])) / range : NaN;
        }
        return [out];
      },
    },
    {
      id: "stochrsi",
      name: "Stochastic RSI",
      short: "Stoch RSI",
      overlay: false,
      params: [
        param("rsi", "RSI length", 14),
        param("stoch", "Stochastic length", 14),
        param("k", "%K smoothing", 3),
        param("d", "%D smoothing", 3),
        kit.source(),
      ],
      outputs: [line("%K", BLUE), line("%D", ORANGE)],
      digits: 2,
      range: [0, 100],
      levels: [20, 80],
      compute: (bars, p) => {
        const r = kit.rsi(src(bars, p), whole(p, "rsi", 14));
        const m = whole(p, "stoch", 14);
        const raw = fromFirst(r, (part) => {
          const hh = highest(part, m);
          const ll = lowest(part, m);
          const len = part.length;
          const out = new Float64Array(len);
          for (let t = 0; t < len; t++) {
            const h = hh[t];
            const range = h - ll[t];
            out[t] = h !== h ? NaN : range > FLAT_RSI_RANGE ? ((part[t] - ll[t]) / range) * 100 : 50;
          }
          return out;
        });
        const k = sma(raw, whole(p, "k", 3));
        return [k, sma(k, whole(p, "d", 3))];
      },
    },
    {
      id: "mom",
      name: "Momentum",
      short: "Mom",
      overlay: false,
      params: [kit.length(10), kit.source()],
      outputs: [line("Momentum", BLUE)],
      levels: [0],
      compute: (bars, p) => [changeOf(src(bars, p), whole(p, "length", 10))],
    },
    {
      id: "ao",
      name: "Awesome Oscillator",
      short: "AO",
      overlay: false,
      params: [],
      outputs: [signHist("AO", GREEN)],
      levels: [0],
      compute: (bars) => [awesome(bars)],
    },
    {
      id: "ac",
      name: "Accelerator Oscillator",
      short: "AC",
      overlay: false,
      params: [],
      outputs: [signHist("AC", GREEN)],
      levels: [0],
      compute: (bars) => {
        const ao = awesome(bars);
        const s = sma(ao, 5);
        const len = ao.length;
        const out = new Float64Array(len);
        for (let t = 0; t < len; t++) out[t] = ao[t] - s[t];
        return [out];
      },
    },
    {
      id: "trix",
      name: "TRIX",
      short: "TRIX",
      overlay: false,
      params: [kit.length(18)],
      outputs: [line("TRIX", RED)],
      digits: 4,
      levels: [0],
      compute: (bars, p) => {
        const n = whole(p, "length", 18);
        const { close } = bars;
        const logs = new Float64Array(bars.length);
        for (let t = 0, end = logs.length; t < end; t++) logs[t] = Math.log(close[t]);
        const e3 = ema(ema(ema(logs, n), n), n);
        const out = logs;
        if (out.length > 0) out[0] = NaN;
        for (let t = 1, end = out.length; t < end; t++) out[t] = (e3[t] - e3[t - 1]) * 10_000;
        return [out];
      },
    },
    {
      id: "uo",
      name: "Ultimate Oscillator",
      short: "UO",
      overlay: false,
      params: [param("fast", "Fast length", 7), param("mid", "Middle length", 14), param("slow", "Slow length", 28)],
      outputs: [line("UO", RED)],
      digits: 2,
      range: [0, 100],
      levels: [30, 70],
      compute: (bars, p) => ultimate(bars, whole(p, "fast", 7), whole(p, "mid", 14), whole(p, "slow", 28)),
    },
    {
      id: "aroon",
      name: "Aroon",
      short: "Aroon",
      overlay: false,
      params: [kit.length(14)],
      outputs: [line("Up", ORANGE), line("Down", BLUE)],
      digits: 2,
      range: [0, 100],
      compute: (bars, p) => aroon(bars, whole(p, "length", 14)),
    },
    {
      id: "cmo",
      name: "Chande Momentum Oscillator",
      short: "CMO",
      overlay: false,
      params: [kit.length(9), kit.source()],
      outputs: [line("CMO", BLUE)],
      digits: 2,
      range: [-100, 100],
      levels: [-50, 0, 50],
      compute: (bars, p) => [chandeMomentum(src(bars, p), whole(p, "length", 9))],
    },
    {
      id: "dpo",
      name: "Detrended Price Oscillator",
      short: "DPO",
      overlay: false,
      params: [kit.length(21)],
      outputs: [line("DPO", GREEN)],
      levels: [0],
      compute: (bars, p) => {
        const n = whole(p, "length", 21);
        const { close } = bars;
        const s = sma(col(bars, "close"), n);
        const k = Math.floor(n / 2) + 1;
        const out = new Float64Array(s.length);
        for (let i = 0; i < k && i < s.length; i++) out[i] = NaN;
        for (let t = k, end = s.length; t < end; t++) out[t] = close[t - k] - s[t];
        return [out];
      },
    },
    {
      id: "tsi",
      name: "True Strength Index",
      short: "TSI",
      overlay: false,
      params: [param("long", "Long length", 25), param("short", "Short length", 13), param("signal", "Signal length", 13)],
      outputs: [line("TSI", BLUE), line("Signal", RED)],
      digits: 2,
      levels: [0],
      compute: (bars, p) => {
        const long = whole(p, "long", 25);
        const short = whole(p, "short", 13);
        const m = changeOf(col(bars, "close"), 1);
        const abs = new Float64Array(m.length);
        for (let t = 0, end = m.length; t < end; t++) abs[t] = Math.abs(m[t]);
        const top = ema(ema(m, long), short);
        const bottom = ema(ema(abs, long), short);
        const len = top.length;
        const tsi = new Float64Array(len);
        for (let t = 0; t < len; t++) tsi[t] = bottom[t] > 0 ? (100 * top[t]) / bottom[t] : NaN;
        return [tsi, ema(tsi, whole(p, "signal", 13))];
      },
    },
    {
      id: "ppo",
      name: "Price Oscillator (PPO)",
      short: "PPO",
      overlay: false,
      params: [param("fast", "Fast length", 12), param("slow", "Slow length", 26), param("signal", "Signal length", 9), kit.source()],
      outputs: [signHist("Histogram", GREEN), line("PPO", BLUE), line("Signal", ORANGE)],
      digits: 3,
      levels: [0],
      compute: (bars, p) => {
        const s = src(bars, p);
        const fast = ema(s, whole(p, "fast", 12));
        const slow = ema(s, whole(p, "slow", 26));
        const len = fast.length;
        const ppo = new Float64Array(len);
        for (let t = 0; t < len; t++) ppo[t] = (100 * (fast[t] - slow[t])) / slow[t];
        const sig = ema(ppo, whole(p, "signal", 9));
        const hist = new Float64Array(len);
        for (let t = 0; t < len; t++) hist[t] = ppo[t] - sig[t];
        return [hist, ppo, sig];
      },
    },
    {
      id: "coppock",
      name: "Coppock Curve",
      short: "Coppock",
      overlay: false,
      params: [param("wma", "WMA length", 10), param("long", "Long rate of change", 14), param("short", "Short rate of change", 11)],
      outputs: [line("Coppock", BLUE)],
      digits: 2,
      levels: [0],
      compute: (bars, p) => {
        const { close } = bars;
        const long = whole(p, "long", 14);
        const short = whole(p, "short", 11);
        const s = new Float64Array(bars.length);
        for (let i = 0; i < Math.max(long, short) && i < bars.length; i++) s[i] = NaN;
        for (let t = Math.max(long, short); t < s.length; t++) {
          s[t] = (100 * (close[t] - close[t - long])) / close[t - long] + (100 * (close[t] - close[t - short])) / close[t - short];
        }
        return [fromFirst(s, (part) => wma(part, whole(p, "wma", 10)))];
      },
    },
    {
      id: "bop",
      name: "Balance of Power",
      short: "BOP",
      overlay: false,
      params: [],
      outputs: [line("BOP", RED)],
      digits: 2,
      range: [-1, 1],
      levels: [0],
      compute: (bars) => {
        const { open, high, low, close } = bars;
        const out = new Float64Array(bars.length);
        for (let t = 0, end = out.length; t < end; t++) {
          const range = high[t] - low[t];
          out[t] = range > 0 ? (close[t] - open[t]) / range : 0;
        }
        return [out];
      },
    },
    {
      id: "bbpct",
      name: "Bollinger Bands %B",
      short: "%B",
      overlay: false,
      params: [kit.length(20), deviations(), kit.source()],
      outputs: [line("%B", CYAN)],
      digits: 2,
      levels: [0, 0.5, 1],
      compute: (bars, p) => {
        const { src: s, basis, dev, mult } = bollinger(bars, p);
        const len = s.length;
        const out = new Float64Array(len);
        for (let t = 0; t < len; t++) {
          const upper = basis[t] + mult * dev[t];
          const lower = basis[t] - mult * dev[t];
          const width = upper - lower;
          out[t] = width > 0 ? (s[t] - lower) / width : NaN;
        }
        return [out];
      },
    },
    {
      id: "bbw",
      name: "Bollinger Bands width",
      short: "BBW",
      overlay: false,
      params: [kit.length(20), deviations(), kit.source()],
      outputs: [line("Width", CYAN)],
      digits: 4,
      compute: (bars, p) => {
        const { basis, dev, mult } = bollinger(bars, p);
        const len = basis.length;
        const out = new Float64Array(len);
        for (let t = 0; t < len; t++) {
          const b = basis[t];
          out[t] = b === 0 ? NaN : (b + mult * dev[t] - (b - mult * dev[t])) / b;
        }
        return [out];
      },
    },
    {
      id: "stddev",
      name: "Standard deviation",
      short: "StDev",
      overlay: false,
      params: [kit.length(20), kit.source()],
      outputs: [line("StDev", BLUE)],
      compute: (bars, p) => {
        const n = whole(p, "length", 20);
        const s = src(bars, p);
        return [kit.stdev(s, n, sma(s, n))];
      },
    },
    {
      id: "hv",
      name: "Historical volatility",
      short: "HV",
      overlay: false,
      params: [kit.length(10), param("periods", "Bars in a year", 365, 1, 100_000)],
      outputs: [line("HV", BLUE)],
      digits: 2,
      compute: (bars, p) => {
        const n = whole(p, "length", 10);
        const { close } = bars;
        const r = new Float64Array(bars.length);
        if (bars.length > 0) r[0] = NaN;
        for (let t = 1, end = r.length; t < end; t++) r[t] = Math.log(close[t] / close[t - 1]);
        const sd = fromFirst(r, (part) => kit.stdev(part, n, sma(part, n)));
        const scale = 100 * Math.sqrt(num(p, "periods", 365));
        const len = sd.length;
        const out = new Float64Array(len);
        for (let t = 0; t < len; t++) out[t] = sd[t] * scale;
        return [out];
      },
    },
    {
      id: "chop",
      name: "Choppiness Index",
      short: "CHOP",
      overlay: false,
      params: [kit.length(14)],
      outputs: [line("CHOP", BLUE)],
      digits: 2,
      range: [0, 100],
      levels: [38.2, 61.8],
      compute: (bars, p) => {
        const n = whole(p, "length", 14);
        const s = rollingSum(trueRange(bars), n);
        const hh = highest(col(bars, "high"), n);
        const ll = lowest(col(bars, "low"), n);
        const logN = Math.log10(n);
        const len = s.length;
        const out = new Float64Array(len);
        for (let t = 0; t < len; t++) {
          const range = hh[t] - ll[t];
          out[t] = range > 0 ? (100 * Math.log10(s[t] / range)) / logN : NaN;
        }
        return [out];
      },
    },
    {
      id: "vortex",
      name: "Vortex Indicator",
      short: "VI",
      overlay: false,
      params: [kit.length(14)],
      outputs: [line("VI+", BLUE), line("VI-", MAGENTA)],
      digits: 3,
      compute: (bars, p) => {
        const n = whole(p, "length", 14);
        const len = bars.length;
        const { high, low } = bars;
        const plus = new Float64Array(len);
        if (len > 0) plus[0] = NaN;
        const minus = new Float64Array(len);
        if (len > 0) minus[0] = NaN;
        for (let t = 1; t < len; t++) {
          plus[t] = Math.abs(high[t] - low[t - 1]);
          minus[t] = Math.abs(low[t] - high[t - 1]);
        }
        const tr = trueRange(bars);
        if (len > 0) tr[0] = NaN;
        const trSum = rollingSum(tr, n);
        const vip = rollingSum(plus, n);
        const vim = rollingSum(minus, n);
        const viPlus = new Float64Array(len);
        const viMinus = new Float64Array(len);
        for (let t = 0; t < len; t++) {
          viPlus[t] = vip[t] / trSum[t];
          viMinus[t] = vim[t] / trSum[t];
        }
        return [viPlus, viMinus];
      },
    },
    {
      id: "massindex",
      name: "Mass Index",
      short: "Mass",
      overlay: false,
      params: [kit.length(25)],
      outputs: [line("Mass index", BLUE)],
      digits: 2,
      levels: [26.5, 27],
      compute: (bars, p) => {
        const { high, low } = bars;
        const r = new Float64Array(bars.length);
        for (let t = 0, end = r.length; t < end; t++) r[t] = high[t] - low[t];
        const e1 = ema(r, 9);
        const e2 = ema(e1, 9);
        const len = e1.length;
        const ratio = new Float64Array(len);
        for (let t = 0; t < len; t++) ratio[t] = e1[t] / e2[t];
        return [rollingSum(ratio, whole(p, "length", 25))];
      },
    },
    {
      id: "mfi",
      name: "Money Flow Index (tick volume)",
      short: "MFI",
      overlay: false,
      params: [kit.length(14)],
      outputs: [line("MFI", VIOLET)],
      digits: 2,
      range: [0, 100],
      levels: [20, 80],
      compute: (bars, p) => {
        return [moneyFlow(bars, hlc3(bars), whole(p, "length", 14))];
      },
    },
    {
      id: "cmf",
      name: "Chaikin Money Flow (tick volume)",
      short: "CMF",
      overlay: false,
      params: [kit.length(20)],
      outputs: [line("CMF", GREEN)],
      digits: 2,
      levels: [0],
      compute: (bars, p) => {
        const n = whole(p, "length", 20);
        const flow = rollingSum(moneyFlowVolume(bars), n);
        const vol = rollingSum(tickVolume(bars), n);
        const len = flow.length;
        const out = new Float64Array(len);
        for (let t = 0; t < len; t++) out[t] = flow[t] / vol[t];
        return [out];
      },
    },
    {
      id: "adl",
      name: "Accumulation/Distribution (tick volume)",
      short: "A/D",
      overlay: false,
      params: [],
      outputs: [line("A/D", AMBER)],
      digits: 0,
      compute: (bars) => [accumulation(bars)],
    },
    {
      id: "chaikin",
      name: "Chaikin Oscillator (tick volume)",
      short: "Chaikin",
      overlay: false,
      params: [param("fast", "Fast length", 3), param("slow", "Slow length", 10)],
      outputs: [line("Chaikin", MAGENTA)],
      digits: 0,
      levels: [0],
      compute: (bars, p) => {
        return [chaikinOscillator(bars, whole(p, "fast", 3), whole(p, "slow", 10))];
      },
    },
    {
      id: "pvt",
      name: "Price Volume Trend (tick volume)",
      short: "PVT",
      overlay: false,
      params: [],
      outputs: [line("PVT", BLUE)],
      digits: 0,
      compute: (bars) => {
        const { close, volume } = bars;
        const out = new Float64Array(bars.length);
        let sum = 0;
        for (let t = 1, end = out.length; t < end; t++) {
          const v = ((close[t] - close[t - 1]) / close[t - 1]) * (volume[t] === 0 ? 1 : volume[t]);
          if (v === v) sum += v;
          out[t] = sum;
        }
        return [out];
      },
    },
    {
      id: "efi",
      name: "Elder Force Index (tick volume)",
      short: "EFI",
      overlay: false,
      params: [kit.length(13)],
      outputs: [line("EFI", RED)],
      digits: 0,
      levels: [0],
      compute: (bars, p) => {
        const { close, volume } = bars;
        const raw = new Float64Array(bars.length);
        if (bars.length > 0) raw[0] = NaN;
        for (let t = 1, end = raw.length; t < end; t++) raw[t] = (close[t] - close[t - 1]) * (volume[t] === 0 ? 1 : volume[t]);
        return [ema(raw, whole(p, "length", 13))];
      },
    },
    {
      id: "eom",
      name: "Ease of Movement (tick volume)",
      short: "EOM",
      overlay: false,
      params: [kit.length(14), param("div", "Divisor", 10_000, 1, 1_000_000_000)],
      outputs: [line("EOM", GREEN)],
      digits: 4,
      levels: [0],
      compute: (bars, p) => {
        const div = num(p, "div", 10_000);
        const { high, low, volume } = bars;
        const raw = new Float64Array(bars.length);
        if (bars.length > 0) raw[0] = NaN;
        for (let t = 1, end = raw.length; t < end; t++) {
          const move = (high[t] + low[t]) / 2 - (high[t - 1] + low[t - 1]) / 2;
          raw[t] = (div * move * (high[t] - low[t])) / (volume[t] === 0 ? 1 : volume[t]);
        }
        return [sma(raw, whole(p, "length", 14))];
      },
    },
    {
      id: "volosc",
      name: "Volume Oscillator (tick volume)",
      short: "Vol osc",
      overlay: false,
      params: [param("fast", "Fast length", 5), param("slow", "Slow length", 10)],
      outputs: [line("Oscillator", BLUE)],
      digits: 2,
      levels: [0],
      compute: (bars, p) => {
        const v = tickVolume(bars);
        const fast = ema(v, whole(p, "fast", 5));
        const slow = ema(v, whole(p, "slow", 10));
        const len = fast.length;
        const out = new Float64Array(len);
        for (let t = 0; t < len; t++) out[t] = (100 * (fast[t] - slow[t])) / slow[t];
        return [out];
      },
    },
    {
      id: "netvol",
      name: "Net volume (tick volume)",
      short: "Net vol",
      overlay: false,
      params: [],
      outputs: [signHist("Net volume", GREEN)],
      digits: 0,
      levels: [0],
      compute: (bars) => {
        const { close, volume } = bars;
        const out = new Float64Array(bars.length);
        for (let t = 1, end = out.length; t < end; t++) out[t] = Math.sign(close[t] - close[t - 1]) * (volume[t] === 0 ? 1 : volume[t]);
        return [out];
      },
    },
  ];

  function awesome(bars: BarSet): Series {
    const m = hl2(bars);
    const fast = sma(m, 5);
    const slow = sma(m, 34);
    const len = fast.length;
    const out = new Float64Array(len);
    for (let t = 0; t < len; t++) out[t] = fast[t] - slow[t];
    return out;
  }

  /** Least-squares line through the last n values, read at the newest one; n = 1 has no line. */
  function leastSquares(s: Series, n: number): Series {
    const len = s.length;
    const out = new Float64Array(len);
    for (let i = 0; i < len; i++) out[i] = NaN;
    const sx = (n * (n - 1)) / 2;
    const sxx = ((n - 1) * n * (2 * n - 1)) / 6;
    const denom = n * sxx - sx * sx;
    if (denom === 0) return out;
    let run = 0;
    let sy = 0;
    let sxy = 0;
    for (let t = 0; t < len; t++) {
      const v = s[t];
      if (v !== v) {
        run = 0;
        sy = 0;
        sxy = 0;
        continue;
      }
      run++;
      if (run <= n) {
        sxy += (run - 1) * v;
        sy += v;
        if (run < n) continue;
      } else if ((t & RESYNC) === 0) {
        sy = 0;
        sxy = 0;
        for (let x = 0; x < n; x++) {
          const y = s[t - n + 1 + x];
          sy += y;
          sxy += x * y;
        }
      } else {
        // Every value moves one place left (x drops by 1), the oldest leaves, v enters at n - 1.
        sxy += (n - 1) * v - (sy - s[t - n]);
        sy += v - s[t - n];
      }
      const slope = (n * sxy - sx * sy) / denom;
      out[t] = (sy - slope * sx) / n + slope * (n - 1);
    }
    return out;
  }

  return defs;
}

/** Up and Down over the n + 1 bars ending at each bar; a later bar wins a tie. */
function aroon(bars: BarSet, n: number): Series[] {
  const len = bars.length;
  const { high, low } = bars;
  const up = new Float64Array(len);
  for (let i = 0; i < n && i < len; i++) up[i] = NaN;
  const down = new Float64Array(len);
  for (let i = 0; i < n && i < len; i++) down[i] = NaN;
  let hi = -1;
  let lo = -1;
  for (let t = n; t < len; t++) {
    const start = t - n;
    // Rescan only when the extreme has left the window; otherwise the new bar is the only rival.
    if (hi < start) {
      hi = start;
      for (let k = start + 1; k <= t; k++) if (high[k] >= high[hi]) hi = k;
    } else if (high[t] >= high[hi]) {
      hi = t;
    }
    if (lo < start) {
      lo = start;
      for (let k = start + 1; k <= t; k++) if (low[k] <= low[lo]) lo = k;
    } else if (low[t] <= low[lo]) {
      lo = t;
    }
    up[t] = (100 * (n - (t - hi))) / n;
    down[t] = (100 * (n - (t - lo))) / n;
  }
  return [up, down];
}

/**
 * Buying pressure over true range, summed over three windows, in one pass. Bar 0 has neither
 * (no previous close); a NaN restarts the sums as `rollingSum` does, and a window whose true
 * range sums to 0 has no average.
 */
function ultimate(bars: BarSet, fast: number, mid: number, slow: number): Series[] {
  const len = bars.length;
  const { high, low, close } = bars;
  const out = new Float64Array(len);
  if (len > 0) out[0] = NaN;
  const bpAt = (t: number) => close[t] - (low[t] < close[t - 1] ? low[t] : close[t - 1]);
  const trAt = (t: number) => (high[t] > close[t - 1] ? high[t] : close[t - 1]) - (low[t] < close[t - 1] ? low[t] : close[t - 1]);
  let run = 0;
  let b1 = 0, b2 = 0, b3 = 0, r1 = 0, r2 = 0, r3 = 0;
  for (let t = 1; t < len; t++) {
    const bp = bpAt(t);
    const tr = trAt(t);
    if (bp !== bp || tr !== tr) {
      run = 0;
      b1 = b2 = b3 = r1 = r2 = r3 = 0;
      out[t] = NaN;
      continue;
    }
    run++;
    b1 += bp; b2 += bp; b3 += bp;
    r1 += tr; r2 += tr; r3 += tr;
    if (run > fast) { b1 -= bpAt(t - fast); r1 -= trAt(t - fast); }
    if (run > mid) { b2 -= bpAt(t - mid); r2 -= trAt(t - mid); }
    if (run > slow) { b3 -= bpAt(t - slow); r3 -= trAt(t - slow); }
    if ((t & 1023) === 0) {
      // Rebuilt now and then so that a long series does not carry a growing rounding error.
      b1 = b2 = b3 = r1 = r2 = r3 = 0;
      for (let k = 0; k < run && k < Math.max(fast, mid, slow); k++) {
        const bk = bpAt(t - k);
        const rk = trAt(t - k);
        if (k < fast) { b1 += bk; r1 += rk; }
        if (k < mid) { b2 += bk; r2 += rk; }
        if (k < slow) { b3 += bk; r3 += rk; }
      }
    }
    const a1 = run >= fast && r1 > 0 ? b1 / r1 : NaN;
    const a2 = run >= mid && r2 > 0 ? b2 / r2 : NaN;
    const a3 = run >= slow && r3 > 0 ? b3 / r3 : NaN;
    out[t] = (100 * (4 * a1 + 2 * a2 + a3)) / 7;
  }
  return [out];
}

/**
 * Sums of the rises and of the falls over n changes, in one pass; 0 (not a gap) wherever the
 * sums are not both there or add up to nothing, which also covers the warm-up.
 */
function chandeMomentum(s: Series, n: number): Series {
  const len = s.length;
  const out = new Float64Array(len);
  let run = 0;
  let up = 0;
  let down = 0;
  for (let t = 1; t < len; t++) {
    const d = s[t] - s[t - 1];
    if (d !== d) {
      run = 0;
      up = 0;
      down = 0;
      continue;
    }
    run++;
    // (d + |d|)/2 is d when it rises and 0 otherwise, exactly, without a branch to mispredict.
    const rise = (d + Math.abs(d)) * 0.5;
    up += rise;
    down += rise - d;
    if (run > n) {
      const o = s[t - n] - s[t - n - 1];
      const oldRise = (o + Math.abs(o)) * 0.5;
      up -= oldRise;
      down -= oldRise - o;
      if ((t & 1023) === 0) {
        up = 0;
        down = 0;
        for (let k = t - n + 1; k <= t; k++) {
          const x = s[k] - s[k - 1];
          if (x > 0) up += x;
          else down -= x;
        }
      }
    }
    if (run >= n) {
      const total = up + down;
      out[t] = total > 0 ? (100 * (up - down)) / total : 0;
    }
  }
  return out;
}

/**
 * `ema`(A/D, fast) − `ema`(A/D, slow) in one pass. The A/D line never holds NaN (its running sum
 * steps over them), so each average is seeded by the mean of its first n values exactly as
 * `ema` does, with the same arithmetic.
 */
function chaikinOscillator(bars: BarSet, fast: number, slow: number): Series {
  const len = bars.length;
  const { high, low, close, volume } = bars;
  const out = new Float64Array(len);
  const fa = 2 / (fast + 1);
  const fb = 1 - fa;
  const sa = 2 / (slow + 1);
  const sb = 1 - sa;
  let ad = 0;
  let fsum = 0;
  let ssum = 0;
  let fprev = NaN;
  let sprev = NaN;
  for (let t = 0; t < len; t++) {
    const range = high[t] - low[t];
    const v = volume[t] === 0 ? 1 : volume[t];
    const flow = range === 0 ? 0 : ((close[t] - low[t] - (high[t] - close[t])) / range) * v;
    if (flow === flow) ad += flow;
    if (t < fast) {
      fsum += ad;
      if (t === fast - 1) fprev = fsum / fast;
    } else {
      fprev = ad * fa + fprev * fb;
    }
    if (t < slow) {
      ssum += ad;
      if (t === slow - 1) sprev = ssum / slow;
    } else {
      sprev = ad * sa + sprev * sb;
    }
    out[t] = fprev - sprev;
  }
  return out;
}

/**
 * Money flow index in one pass: the rising and the falling flows of the last n bars (bar 0 has
 * none), restarted by a NaN as `rollingSum` is. 100 when nothing flowed out.
 */
function moneyFlow(bars: BarSet, tp: Series, n: number): Series {
  const len = bars.length;
  const { volume } = bars;
  const out = new Float64Array(len);
  if (len > 0) out[0] = NaN;
  let run = 0;
  let pos = 0;
  let neg = 0;
  // Rising and falling bars in the window: with none of a kind its flow is 0 exactly, not the
  // rounding residue the running sum keeps (a market gone flat read far outside 0 to 100).
  let rises = 0;
  let falls = 0;
  for (let t = 1; t < len; t++) {
    const flow = tp[t] * (volume[t] === 0 ? 1 : volume[t]);
    // Comparisons turned into 0 or 1 rather than branches: rises and falls alternate at random.
    const up = tp[t] !== tp[t] ? 0 : flow * +(tp[t] > tp[t - 1]);
    const down = tp[t] !== tp[t] ? 0 : flow * +(tp[t] < tp[t - 1]);
    if (up !== up || down !== down) {
      run = 0;
      pos = 0;
      neg = 0;
      rises = 0;
      falls = 0;
      out[t] = NaN;
      continue;
    }
    run++;
    pos += up;
    neg += down;
    rises += +(tp[t] > tp[t - 1]);
    falls += +(tp[t] < tp[t - 1]);
    if (run > n) {
      const k = t - n;
      const old = tp[k] * (volume[k] === 0 ? 1 : volume[k]);
      if (old === old) {
        pos -= old * +(tp[k] > tp[k - 1]);
        neg -= old * +(tp[k] < tp[k - 1]);
      }
      rises -= +(tp[k] > tp[k - 1]);
      falls -= +(tp[k] < tp[k - 1]);
      if ((t & 1023) === 0) {
        pos = 0;
        neg = 0;
        for (let j = t - n + 1; j <= t; j++) {
          const f = tp[j] * (volume[j] === 0 ? 1 : volume[j]);
          if (tp[j] > tp[j - 1]) pos += f;
          else if (tp[j] < tp[j - 1]) neg += f;
        }
      }
    }
    if (rises === 0) pos = 0;
    if (falls === 0) neg = 0;
    out[t] = run < n ? NaN : neg === 0 ? 100 : 100 - 100 / (1 + pos / neg);
  }
  return out;
}
