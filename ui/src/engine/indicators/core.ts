// The seventeen core indicators: averages, bands, trend followers and the classic oscillators.

import {
  blank,
  col,
  ema,
  highest,
  lengthParam,
  lowest,
  ma,
  rma,
  rsi,
  sma,
  sourceOf,
  sourceParam,
  stdev,
  trueRange,
  wma,
} from "./kit";
import { averageParam, num, param, whole } from "./params";
import type { BarSet, IndicatorDef, IndicatorParams, Series } from "./types";

export const BLUE = "#5aa9e6";
export const AMBER = "#e8b24a";
export const VIOLET = "#b388ff";
export const ORANGE = "#ff8a65";
export const CYAN = "#4dd0e1";
export const GREEN = "#4fc3a1";
export const RED = "#f06a6a";

const line = (label: string, color: string) => ({ label, color, kind: "line" as const });

function movingAverage(
  id: string,
  name: string,
  short: string,
  color: string,
  fn: (s: Series, n: number) => Series,
): IndicatorDef {
  return {
    id,
    name,
    short,
    overlay: true,
    params: [lengthParam(20), sourceParam()],
    outputs: [line(short, color)],
    compute: (bars, p) => [fn(sourceOf(bars, p.source), whole(p, "length", 20))],
  };
}

function bollingerBands(bars: BarSet, p: IndicatorParams): Series[] {
  const n = whole(p, "length", 20);
  const mult = num(p, "mult", 2);
  const src = sourceOf(bars, p.source);
  const mean = sma(src, n);
  // The deviation is always taken about the simple average, whatever average draws the basis.
  const basis = (p.basis ?? 0) === 0 ? mean : ma(p.basis, src, n, bars);
  const dev = stdev(src, n, mean);
  const len = bars.length;
  const upper = new Float64Array(len);
  const lower = new Float64Array(len);
  for (let t = 0; t < len; t++) {
    const b = basis[t];
    const d = mult * dev[t];
    upper[t] = b + d;
    lower[t] = b - d;
  }
  return [upper, basis, lower];
}

function donchian(bars: BarSet, p: IndicatorParams): Series[] {
  const n = whole(p, "length", 20);
  const upper = highest(col(bars, "high"), n);
  const lower = lowest(col(bars, "low"), n);
  const middle = new Float64Array(bars.length);
  for (let t = 0, end = bars.length; t < end; t++) middle[t] = (upper[t] + lower[t]) / 2;
  return [upper, middle, lower];
}

function vwap(bars: BarSet): Series[] {
  const len = bars.length;
  const { time, high, low, close, volume } = bars;
  const out = new Float64Array(len);
  let day = NaN;
  let sum = 0;
  let total = 0;
  for (let t = 0; t < len; t++) {
    // Bar times are the trade server's clock, so the day turns at the server's midnight.
    const d = Math.floor(time[t] / 86_400);
    if (d !== day) {
      day = d;
      sum = 0;
      total = 0;
    }
    const w = volume[t] === 0 ? 1 : volume[t];
    sum += ((high[t] + low[t] + close[t]) / 3) * w;
    total += w;
    out[t] = sum / total;
  }
  return [out];
}

function supertrend(bars: BarSet, p: IndicatorParams): Series[] {
  const n = whole(p, "length", 10);
  const factor = num(p, "mult", 3);
  const len = bars.length;
  const { high, low, close } = bars;
  const atr = rma(trueRange(bars), n);
  const up = new Float64Array(len);
  for (let i = 0; i < len; i++) up[i] = NaN;
  const down = new Float64Array(len);
  for (let i = 0; i < len; i++) down[i] = NaN;
  let upperBand = NaN;
  let lowerBand = NaN;
  let dir = 1;
  for (let t = 0; t < len; t++) {
    const a = atr[t];
    if (a !== a) continue;
    const mid = (high[t] + low[t]) / 2;
    const u = mid + factor * a;
    const l = mid - factor * a;
    const prev = t > 0 ? close[t - 1] : close[t];
    if (upperBand !== upperBand || u < upperBand || prev > upperBand) upperBand = u;
    if (lowerBand !== lowerBand || l > lowerBand || prev < lowerBand) lowerBand = l;
    if (dir === 1) {
      if (close[t] < lowerBand) dir = -1;
    } else if (close[t] > upperBand) {
      dir = 1;
    }
    if (dir === 1) up[t] = lowerBand;
    else down[t] = upperBand;
  }
  return [up, down];
}

function parabolicSar(bars: BarSet, p: IndicatorParams): Series[] {
  const start = num(p, "start", 0.02);
  const inc = num(p, "inc", 0.02);
  const max = num(p, "max", 0.2);
  const len = bars.length;
  if (len < 2) return [blank(len)];
  const out = new Float64Array(len);
  if (len > 0) out[0] = NaN;
  const { high, low, close } = bars;
  let long = close[1] >= close[0];
  let sar = long ? low[0] : high[0];
  let ep = long ? high[0] : low[0];
  let af = start;
  for (let c = 1; c < len; c++) {
    sar += af * (ep - sar);
    // Bar 1 has one bar behind it, which then stands for both.
    const back = c >= 2 ? c - 2 : c - 1;
    if (long) {
      const a = low[c - 1];
      const b = low[back];
      if (a < sar) sar = a;
      if (b < sar) sar = b;
      if (low[c] < sar) {
        long = false;
        sar = ep;
        ep = low[c];
        af = start;
      } else if (high[c] > ep) {
        ep = high[c];
        af = af + inc > max ? max : af + inc;
      }
    } else {
      const a = high[c - 1];
      const b = high[back];
      if (a > sar) sar = a;
      if (b > sar) sar = b;
      if (high[c] > sar) {
        long = true;
        sar = ep;
        ep = high[c];
        af = start;
      } else if (low[c] < ep) {
        ep = low[c];
        af = af + inc > max ? max : af + inc;
      }
    }
    out[c] = sar;
  }
  return [out];
}

function volumeBars(bars: BarSet, p: IndicatorParams): Series[] {
  // A copy: the average must not be a view that a later caller could change under the bars.
  const v = col(bars, "volume").slice();
  return [v, sma(v, whole(p, "length", 20))];
}

function relativeStrength(bars: BarSet, p: IndicatorParams): Series[] {
  const r = rsi(sourceOf(bars, p.source), whole(p, "length", 14));
  const smooth = Math.floor(num(p, "smooth", 0));
  return [r, smooth > 0 ? ma(p.smoothType, r, smooth, bars) : blank(bars.length)];
}

/** Histogram, line and signal of two exponential averages; PPO shares it with a scaled line. */
export function oscillatorWithSignal(line: Series, signal: number): Series[] {
  const s = ema(line, signal);
  const hist = new Float64Array(line.length);
  for (let t = 0, end = line.length; t < end; t++) hist[t] = line[t] - s[t];
  return [hist, line, s];
}

function macd(bars: BarSet, p: IndicatorParams): Series[] {
  const src = sourceOf(bars, p.source);
  const fast = ema(src, whole(p, "fast", 12));
  const slow = ema(src, whole(p, "slow", 26));
  const len = fast.length;
  const m = new Float64Array(len);
  for (let t = 0; t < len; t++) m[t] = fast[t] - slow[t];
  return oscillatorWithSignal(m, whole(p, "signal", 9));
}

function stochastic(bars: BarSet, p: IndicatorParams): Series[] {
  const k = whole(p, "k", 14);
  const hh = highest(col(bars, "high"), k);
  const ll = lowest(col(bars, "low"), k);
  const { close } = bars;
  const len = hh.length;
  const raw = new Float64Array(len);
  for (let t = 0; t < len; t++) {
    const h = hh[t];
    const range = h - ll[t];
    raw[t] = h !== h ? NaN : range > 0 ? ((close[t] - ll[t]) / range) * 100 : 50;
  }
  const pk = sma(raw, whole(p, "smooth", 3));
  return [pk, sma(pk, whole(p, "d", 3))];
}

function averageTrueRange(bars: BarSet, p: IndicatorParams): Series[] {
  return [rma(trueRange(bars), whole(p, "length", 14))];
}

function commodityChannel(bars: BarSet, p: IndicatorParams): Series[] {
  const n = whole(p, "length", 20);
  const len = bars.length;
  const tp = sourceOf(bars, 5);
  const m = sma(tp, n);
  const out = new Float64Array(len);
  for (let i = 0; i < n - 1 && i < len; i++) out[i] = NaN;
  for (let t = n - 1; t < len; t++) {
    const mean = m[t];
    let dev = 0;
    for (let k = t - n + 1; k <= t; k++) dev += Math.abs(tp[k] - mean);
    const md = dev / n;
    out[t] = md > 0 ? (tp[t] - mean) / (0.015 * md) : 0;
  }
  return [out];
}

function directionalMovement(bars: BarSet, p: IndicatorParams): Series[] {
  const n = whole(p, "length", 14);
  const len = bars.length;
  const { high, low } = bars;
  const plusDM = new Float64Array(len);
  if (len > 0) plusDM[0] = NaN;
  const minusDM = new Float64Array(len);
  if (len > 0) minusDM[0] = NaN;
  const tr = trueRange(bars);
  if (len > 0) tr[0] = NaN;
  for (let t = 1; t < len; t++) {
    const up = high[t] - high[t - 1];
    const down = low[t - 1] - low[t];
    plusDM[t] = up > down && up > 0 ? up : 0;
    minusDM[t] = down > up && down > 0 ? down : 0;
  }
  const atr = rma(tr, n);
  const plusSmoothed = rma(plusDM, n);
  const minusSmoothed = rma(minusDM, n);
  const plusDI = new Float64Array(len);
  const minusDI = new Float64Array(len);
  const dx = new Float64Array(len);
  for (let t = 0; t < len; t++) {
    const a = atr[t];
    const pdi = (plusSmoothed[t] / a) * 100;
    const mdi = (minusSmoothed[t] / a) * 100;
    plusDI[t] = pdi;
    minusDI[t] = mdi;
    const sum = pdi + mdi;
    dx[t] = sum > 0 ? (Math.abs(pdi - mdi) / sum) * 100 : NaN;
  }
  return [rma(dx, n), plusDI, minusDI];
}

function onBalanceVolume(bars: BarSet): Series[] {
  const len = bars.length;
  const { close, volume } = bars;
  const out = new Float64Array(len);
  let sum = 0;
  for (let t = 1; t < len; t++) {
    if (close[t] > close[t - 1]) sum += volume[t];
    else if (close[t] < close[t - 1]) sum -= volume[t];
    out[t] = sum;
  }
  return [out];
}

function rateOfChange(bars: BarSet, p: IndicatorParams): Series[] {
  const n = whole(p, "length", 9);
  const len = bars.length;
  const { close } = bars;
  const out = new Float64Array(len);
  for (let i = 0; i < n && i < len; i++) out[i] = NaN;
  for (let t = n; t < len; t++) out[t] = ((close[t] - close[t - n]) / close[t - n]) * 100;
  return [out];
}

export const coreIndicators: readonly IndicatorDef[] = [
  movingAverage("sma", "Moving average (simple)", "SMA", BLUE, sma),
  movingAverage("ema", "Moving average (exponential)", "EMA", AMBER, ema),
  movingAverage("wma", "Moving average (weighted)", "WMA", VIOLET, wma),
  {
    id: "bb",
    name: "Bollinger Bands",
    short: "BB",
    overlay: true,
    params: [
      lengthParam(20),
      param("mult", "Deviations", 2, 0.1, 10, 0.1),
      sourceParam(),
      averageParam("basis", "Basis average", 0),
    ],
    outputs: [line("Upper", CYAN), line("Basis", ORANGE), line("Lower", CYAN)],
    fill: [0, 2],
    compute: bollingerBands,
  },
  {
    id: "donchian",
    name: "Donchian Channels",
    short: "DC",
    overlay: true,
    params: [lengthParam(20)],
    outputs: [line("Upper", BLUE), line("Middle", ORANGE), line("Lower", BLUE)],
    fill: [0, 2],
    compute: donchian,
  },
  {
    id: "vwap",
    name: "VWAP (daily, tick volume)",
    short: "VWAP",
    overlay: true,
    params: [],
    outputs: [line("VWAP", VIOLET)],
    compute: vwap,
  },
  {
    id: "supertrend",
    name: "Supertrend",
    short: "ST",
    overlay: true,
    params: [lengthParam(10), param("mult", "Factor", 3, 0.1, 20, 0.1)],
    outputs: [line("Up trend", GREEN), line("Down trend", RED)],
    compute: supertrend,
  },
  {
    id: "psar",
    name: "Parabolic SAR",
    short: "SAR",
    overlay: true,
    params: [
      param("start", "Start", 0.02, 0.001, 1, 0.001),
      param("inc", "Increment", 0.02, 0.001, 1, 0.001),
      param("max", "Maximum", 0.2, 0.01, 1, 0.01),
    ],
    outputs: [{ label: "SAR", color: BLUE, kind: "dots" }],
    compute: parabolicSar,
  },
  {
    id: "volume",
    name: "Volume (tick volume)",
    short: "Vol",
    overlay: false,
    params: [lengthParam(20)],
    outputs: [{ label: "Volume", color: BLUE, kind: "hist", colorBy: "candle" }, line("Average", AMBER)],
    digits: 0,
    compute: volumeBars,
  },
  {
    id: "rsi",
    name: "Relative Strength Index",
    short: "RSI",
    overlay: false,
    params: [
      lengthParam(14),
      sourceParam(),
      param("smooth", "Smoothing length (0 for none)", 0, 0, 500),
      averageParam("smoothType", "Smoothing average", 0),
    ],
    outputs: [line("RSI", VIOLET), line("Average", AMBER)],
    digits: 2,
    range: [0, 100],
    levels: [30, 50, 70],
    compute: relativeStrength,
  },
  {
    id: "macd",
    name: "MACD",
    short: "MACD",
    overlay: false,
    params: [
      param("fast", "Fast length", 12, 1, 500),
      param("slow", "Slow length", 26, 1, 500),
      param("signal", "Signal length", 9, 1, 500),
      sourceParam(),
    ],
    outputs: [{ label: "Histogram", color: GREEN, kind: "hist", colorBy: "sign" }, line("MACD", BLUE), line("Signal", ORANGE)],
    levels: [0],
    compute: macd,
  },
  {
    id: "stoch",
    name: "Stochastic",
    short: "Stoch",
    overlay: false,
    params: [param("k", "%K length", 14, 1, 500), param("smooth", "%K smoothing", 3, 1, 100), param("d", "%D smoothing", 3, 1, 100)],
    outputs: [line("%K", BLUE), line("%D", ORANGE)],
    digits: 2,
    range: [0, 100],
    levels: [20, 80],
    compute: stochastic,
  },
  {
    id: "atr",
    name: "Average True Range",
    short: "ATR",
    overlay: false,
    params: [lengthParam(14)],
    outputs: [line("ATR", ORANGE)],
    compute: averageTrueRange,
  },
  {
    id: "cci",
    name: "Commodity Channel Index",
    short: "CCI",
    overlay: false,
    params: [lengthParam(20)],
    outputs: [line("CCI", CYAN)],
    digits: 2,
    levels: [-100, 100],
    compute: commodityChannel,
  },
  {
    id: "adx",
    name: "ADX and directional movement",
    short: "ADX",
    overlay: false,
    params: [lengthParam(14)],
    outputs: [line("ADX", AMBER), line("+DI", GREEN), line("-DI", RED)],
    digits: 2,
    levels: [25],
    compute: directionalMovement,
  },
  {
    id: "obv",
    name: "On-Balance Volume (tick volume)",
    short: "OBV",
    overlay: false,
    params: [],
    outputs: [line("OBV", BLUE)],
    digits: 0,
    compute: onBalanceVolume,
  },
  {
    id: "roc",
    name: "Rate of change",
    short: "ROC",
    overlay: false,
    params: [lengthParam(9)],
    outputs: [line("ROC", BLUE)],
    digits: 2,
    levels: [0],
    compute: rateOfChange,
  },
];
