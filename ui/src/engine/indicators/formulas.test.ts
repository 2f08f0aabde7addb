// Every built-in indicator beside its formula written out plainly: a loop over each window, no
// running sums, no shared code with the library. Small bar sets with the cases a market brings
// (zero tick volume, a flat stretch after movement, fewer bars than a length) and every source and
// average type catch a wrong seed, an off-by-one warm-up or a NaN rule the library comparisons
// cannot, as those start from other seeds and are compared only once their seeds have faded.

import { describe, expect, it } from "vitest";
import { barsOf, randomBars } from "../../../tests/fixtures/fixture-bars";
import { baseParams, builtinIndicators } from "./index";
import type { BarSet, IndicatorDef, IndicatorParams } from "./types";

type S = number[];
interface Bars {
  o: S;
  h: S;
  l: S;
  c: S;
  v: S;
  time: S;
  n: number;
}

const nans = (n: number): S => new Array<number>(n).fill(NaN);
const isNaN = Number.isNaN;
const zip = (a: S, b: S, f: (x: number, y: number) => number): S => a.map((x, i) => f(x, b[i]!));
/** Halves upwards: round(4.5) = 5. */
const round = (x: number) => Math.floor(x + 0.5);

/** `f` applied to the series from its first value on, written back at that place. */
function fromFirst(s: S, f: (part: S) => S): S {
  const out = nans(s.length);
  const first = s.findIndex((v) => !isNaN(v));
  if (first < 0) return out;
  f(s.slice(first)).forEach((v, j) => (out[first + j] = v));
  return out;
}

function sma(s: S, n: number): S {
  const out = nans(s.length);
  const first = s.findIndex((v) => !isNaN(v));
  if (first < 0) return out;
  for (let t = first + n - 1; t < s.length; t++) {
    if (s.slice(first, t + 1).some(isNaN)) continue;
    const w = s.slice(t - n + 1, t + 1);
    // A window of equal values has that value as its mean, exactly.
    out[t] = w.every((v) => v === w[0]) ? w[0]! : w.reduce((a, b) => a + b, 0) / n;
  }
  return out;
}

function seeded(s: S, n: number, next: (prev: number, v: number) => number): S {
  const out = nans(s.length);
  let count = 0;
  let sum = 0;
  let prev = NaN;
  s.forEach((v, t) => {
    if (isNaN(v)) return;
    count++;
    if (count < n) sum += v;
    else if (count === n) prev = (sum + v) / n;
    else prev = next(prev, v);
    if (count >= n) out[t] = prev;
  });
  return out;
}
const ema = (s: S, n: number) => seeded(s, n, (p, v) => v * (2 / (n + 1)) + p * (1 - 2 / (n + 1)));
const rma = (s: S, n: number) => seeded(s, n, (p, v) => (p * (n - 1) + v) / n);

function wma(s: S, n: number): S {
  return s.map((_, t) => {
    if (t < n - 1) return NaN;
    let sum = 0;
    for (let k = 0; k < n; k++) sum += s[t - k]! * (n - k);
    return sum / ((n * (n + 1)) / 2);
  });
}

function hma(s: S, n: number): S {
  const raw = zip(wma(s, Math.max(1, round(n / 2))), wma(s, n), (a, b) => 2 * a - b);
  return fromFirst(raw, (p) => wma(p, Math.max(1, round(Math.sqrt(n)))));
}

function vwma(s: S, volume: S, n: number): S {
  return s.map((_, t) => {
    if (t < n - 1) return NaN;
    let num = 0;
    let den = 0;
    for (let k = 0; k < n; k++) {
      const w = volume[t - k] || 1;
      num += s[t - k]! * w;
      den += w;
    }
    return num / den;
  });
}

function stdev(s: S, n: number, mean: S): S {
  return s.map((_, t) => {
    if (t < n - 1) return NaN;
    let sq = 0;
    for (let k = 0; k < n; k++) sq += (s[t - k]! - mean[t]!) ** 2;
    return Math.sqrt(sq / n);
  });
}

function extreme(s: S, n: number, pick: (a: number, b: number) => number, none: number): S {
  return s.map((_, t) => (t < n - 1 ? NaN : s.slice(t - n + 1, t + 1).filter((v) => !isNaN(v)).reduce((a, v) => pick(a, v), none)));
}
const highest = (s: S, n: number) => extreme(s, n, Math.max, -Infinity);
const lowest = (s: S, n: number) => extreme(s, n, Math.min, Infinity);

const trueRange = (b: Bars): S =>
  b.h.map((h, t) => (t === 0 ? h - b.l[t]! : Math.max(h - b.l[t]!, Math.abs(h - b.c[t - 1]!), Math.abs(b.l[t]! - b.c[t - 1]!))));

function rsi(s: S, n: number): S {
  const change = s.map((v, t) => (t === 0 ? NaN : isNaN(v - s[t - 1]!) ? 0 : v - s[t - 1]!));
  const gain = rma(change.map((c, t) => (t === 0 ? NaN : Math.max(c, 0))), n);
  const loss = rma(change.map((c, t) => (t === 0 ? NaN : Math.max(-c, 0))), n);
  return zip(gain, loss, (g, l) => (isNaN(g) || isNaN(l) ? NaN : l === 0 ? 100 : 100 - 100 / (1 + g / l)));
}

function source(b: Bars, i: number): S {
  if (i === 1) return b.o;
  if (i === 2) return b.h;
  if (i === 3) return b.l;
  if (i === 4) return b.h.map((h, t) => (h + b.l[t]!) / 2);
  if (i === 5) return b.h.map((h, t) => (h + b.l[t]! + b.c[t]!) / 3);
  if (i === 6) return b.h.map((h, t) => (b.o[t]! + h + b.l[t]! + b.c[t]!) / 4);
  return b.c;
}

function average(type: number, s: S, n: number, b: Bars): S {
  return [sma, ema, wma, rma, hma][type]?.(s, n) ?? (type === 5 ? vwma(s, b.v, n) : sma(s, n));
}

function rollingSum(s: S, n: number): S {
  return s.map((_, t) => (t < n - 1 || s.slice(t - n + 1, t + 1).some(isNaN) ? NaN : s.slice(t - n + 1, t + 1).reduce((a, b) => a + b, 0)));
}
const change = (s: S, n = 1): S => s.map((v, t) => (t >= n ? v - s[t - n]! : NaN));
const tickVolume = (b: Bars): S => b.v.map((v) => (v === 0 ? 1 : v));
const moneyFlowVolume = (b: Bars): S =>
  b.c.map((c, t) => {
    const range = b.h[t]! - b.l[t]!;
    return range === 0 ? 0 : ((c - b.l[t]! - (b.h[t]! - c)) / range) * (b.v[t] || 1);
  });
function cumulative(s: S): S {
  let sum = 0;
  return s.map((v) => (isNaN(v) ? sum : (sum += v)));
}
const mid = (b: Bars, k: number) => zip(highest(b.h, k), lowest(b.l, k), (h, l) => (h + l) / 2);
function bollinger(b: Bars, p: IndicatorParams) {
  const src = source(b, p.source!);
  const basis = sma(src, p.length!);
  const dev = stdev(src, p.length!, basis);
  return { src, basis, upper: zip(basis, dev, (m, d) => m + p.mult! * d), lower: zip(basis, dev, (m, d) => m - p.mult! * d) };
}

/** Each definition's formula, outputs in order. */
const formulas: Record<string, (b: Bars, p: IndicatorParams) => S[]> = {
  sma: (b, p) => [sma(source(b, p.source!), p.length!)],
  ema: (b, p) => [ema(source(b, p.source!), p.length!)],
  wma: (b, p) => [wma(source(b, p.source!), p.length!)],
  bb: (b, p) => {
    const src = source(b, p.source!);
    const basis = average(p.basis!, src, p.length!, b);
    const dev = stdev(src, p.length!, sma(src, p.length!));
    return [zip(basis, dev, (m, d) => m + p.mult! * d), basis, zip(basis, dev, (m, d) => m - p.mult! * d)];
  },
  donchian: (b, p) => {
    const up = highest(b.h, p.length!);
    const down = lowest(b.l, p.length!);
    return [up, zip(up, down, (u, d) => (u + d) / 2), down];
  },
  vwap: (b) => {
    let day = NaN;
    let sum = 0;
    let total = 0;
    return [
      b.c.map((c, t) => {
        if (Math.floor(b.time[t]! / 86_400) !== day) [day, sum, total] = [Math.floor(b.time[t]! / 86_400), 0, 0];
        const w = b.v[t] || 1;
        sum += ((b.h[t]! + b.l[t]! + c) / 3) * w;
        total += w;
        return sum / total;
      }),
    ];
  },
  supertrend: (b, p) => {
    const atr = rma(trueRange(b), p.length!);
    const [up, down] = [nans(b.n), nans(b.n)];
    let [upper, lower, dir] = [NaN, NaN, 1];
    for (let t = 0; t < b.n; t++) {
      if (isNaN(atr[t]!)) continue;
      const m = (b.h[t]! + b.l[t]!) / 2;
      const [u, l] = [m + p.mult! * atr[t]!, m - p.mult! * atr[t]!];
      const prev = b.c[t === 0 ? 0 : t - 1]!;
      if (isNaN(upper) || u < upper || prev > upper) upper = u;
      if (isNaN(lower) || l > lower || prev < lower) lower = l;
      if (dir === 1 && b.c[t]! < lower) dir = -1;
      else if (dir === -1 && b.c[t]! > upper) dir = 1;
      if (dir === 1) up[t] = lower;
      else down[t] = upper;
    }
    return [up, down];
  },
  psar: (b, p) => {
    const out = nans(b.n);
    if (b.n < 2) return [out];
    let long = b.c[1]! >= b.c[0]!;
    let [sar, ep, af] = [long ? b.l[0]! : b.h[0]!, long ? b.h[0]! : b.l[0]!, p.start!];
    for (let c = 1; c < b.n; c++) {
      const before = Math.max(0, c - 2);
      sar += af * (ep - sar);
      if (long) {
        sar = Math.min(sar, b.l[c - 1]!, b.l[before === c - 1 ? c - 1 : before]!);
        if (b.l[c]! < sar) [long, sar, ep, af] = [false, ep, b.l[c]!, p.start!];
        else if (b.h[c]! > ep) [ep, af] = [b.h[c]!, Math.min(p.max!, af + p.inc!)];
      } else {
        sar = Math.max(sar, b.h[c - 1]!, b.h[before === c - 1 ? c - 1 : before]!);
        if (b.h[c]! > sar) [long, sar, ep, af] = [true, ep, b.h[c]!, p.start!];
        else if (b.l[c]! < ep) [ep, af] = [b.l[c]!, Math.min(p.max!, af + p.inc!)];
      }
      out[c] = sar;
    }
    return [out];
  },
  volume: (b, p) => [b.v.slice(), sma(b.v, p.length!)],
  rsi: (b, p) => {
    const r = rsi(source(b, p.source!), p.length!);
    return [r, p.smooth! > 0 ? average(p.smoothType!, r, p.smooth!, b) : nans(b.n)];
  },
  macd: (b, p) => {
    const src = source(b, p.source!);
    const m = zip(ema(src, p.fast!), ema(src, p.slow!), (f, s) => f - s);
    const signal = ema(m, p.signal!);
    return [zip(m, signal, (x, y) => x - y), m, signal];
  },
  stoch: (b, p) => {
    const [hh, ll] = [highest(b.h, p.k!), lowest(b.l, p.k!)];
    const raw = b.c.map((c, t) => (isNaN(hh[t]!) ? NaN : hh[t]! - ll[t]! > 0 ? ((c - ll[t]!) / (hh[t]! - ll[t]!)) * 100 : 50));
    const k = sma(raw, p.smooth!);
    return [k, sma(k, p.d!)];
  },
  atr: (b, p) => [rma(trueRange(b), p.length!)],
  cci: (b, p) => {
    const n = p.length!;
    const tp = source(b, 5);
    const m = sma(tp, n);
    return [
      tp.map((x, t) => {
        if (t < n - 1) return NaN;
        const md = tp.slice(t - n + 1, t + 1).reduce((a, v) => a + Math.abs(v - m[t]!), 0) / n;
        return md > 0 ? (x - m[t]!) / (0.015 * md) : 0;
      }),
    ];
  },
  adx: (b, p) => {
    const n = p.length!;
    const plus = b.h.map((h, t) => {
      if (t === 0) return NaN;
      const [up, down] = [h - b.h[t - 1]!, b.l[t - 1]! - b.l[t]!];
      return up > down && up > 0 ? up : 0;
    });
    const minus = b.h.map((h, t) => {
      if (t === 0) return NaN;
      const [up, down] = [h - b.h[t - 1]!, b.l[t - 1]! - b.l[t]!];
      return down > up && down > 0 ? down : 0;
    });
    const tr = trueRange(b);
    tr[0] = NaN;
    const atr = rma(tr, n);
    const plusDi = zip(rma(plus, n), atr, (x, a) => (x / a) * 100);
    const minusDi = zip(rma(minus, n), atr, (x, a) => (x / a) * 100);
    const dx = zip(plusDi, minusDi, (x, y) => (x + y > 0 ? (Math.abs(x - y) / (x + y)) * 100 : NaN));
    return [rma(dx, n), plusDi, minusDi];
  },
  obv: (b) => {
    let sum = 0;
    return [b.c.map((c, t) => (t === 0 ? 0 : (sum += c > b.c[t - 1]! ? b.v[t]! : c < b.c[t - 1]! ? -b.v[t]! : 0)))];
  },
  roc: (b, p) => [b.c.map((c, t) => (t >= p.length! ? ((c - b.c[t - p.length!]!) / b.c[t - p.length!]!) * 100 : NaN))],

  hma: (b, p) => [hma(source(b, p.source!), p.length!)],
  dema: (b, p) => {
    const e1 = ema(source(b, p.source!), p.length!);
    return [zip(e1, ema(e1, p.length!), (x, y) => 2 * x - y)];
  },
  tema: (b, p) => {
    const e1 = ema(source(b, p.source!), p.length!);
    const e2 = ema(e1, p.length!);
    const e3 = ema(e2, p.length!);
    return [e1.map((x, t) => 3 * x - 3 * e2[t]! + e3[t]!)];
  },
  smma: (b, p) => [rma(source(b, p.source!), p.length!)],
  vwma: (b, p) => [vwma(source(b, p.source!), b.v, p.length!)],
  lsma: (b, p) => {
    const n = p.length!;
    const y = source(b, p.source!);
    const [sx, sxx] = [(n * (n - 1)) / 2, ((n - 1) * n * (2 * n - 1)) / 6];
    return [
      y.map((_, t) => {
        if (t < n - 1) return NaN;
        let [sy, sxy] = [0, 0];
        for (let x = 0; x < n; x++) [sy, sxy] = [sy + y[t - n + 1 + x]!, sxy + x * y[t - n + 1 + x]!];
        const slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        return (sy - slope * sx) / n + slope * (n - 1);
      }),
    ];
  },
  macross: (b, p) => [average(p.kind!, source(b, p.source!), p.fast!, b), average(p.kind!, source(b, p.source!), p.slow!, b)],
  alligator: (b, p) => [rma(source(b, 4), p.jaw!), rma(source(b, 4), p.teeth!), rma(source(b, 4), p.lips!)],
  kc: (b, p) => {
    const basis = ema(source(b, p.source!), p.length!);
    const a = rma(trueRange(b), p.atr!);
    return [zip(basis, a, (m, x) => m + p.mult! * x), basis, zip(basis, a, (m, x) => m - p.mult! * x)];
  },
  env: (b, p) => {
    const basis = sma(source(b, p.source!), p.length!);
    return [basis.map((m) => m * (1 + p.pct! / 100)), basis, basis.map((m) => m * (1 - p.pct! / 100))];
  },
  ichimoku: (b, p) => {
    const [conversion, base] = [mid(b, p.conv!), mid(b, p.base!)];
    return [conversion, base, b.c.slice(), zip(conversion, base, (x, y) => (x + y) / 2), mid(b, p.span!)];
  },
  fractals: (b, p) => {
    const n = p.n!;
    const [up, down] = [nans(b.n), nans(b.n)];
    for (let t = n; t < b.n - n; t++) {
      const sides = [...Array(n).keys()].flatMap((k) => [t - k - 1, t + k + 1]);
      if (sides.every((j) => b.h[j]! < b.h[t]!)) up[t] = b.h[t]!;
      if (sides.every((j) => b.l[j]! > b.l[t]!)) down[t] = b.l[t]!;
    }
    return [up, down];
  },
  willr: (b, p) => {
    const [hh, ll] = [highest(b.h, p.length!), lowest(b.l, p.length!)];
    return [b.c.map((c, t) => (hh[t]! - ll[t]! > 0 ? (-100 * (hh[t]! - c)) / (hh[t]! - ll[t]!) : NaN))];
  },
  stochrsi: (b, p) => {
    const r = rsi(source(b, p.source!), p.rsi!);
    const hh = fromFirst(r, (x) => highest(x, p.stoch!));
    const ll = fromFirst(r, (x) => lowest(x, p.stoch!));
    // A flat market's RSI holds still but for rounding, which counts as no range at all.
    const raw = r.map((x, t) => (isNaN(hh[t]!) ? NaN : hh[t]! - ll[t]! > 1e-9 ? ((x - ll[t]!) / (hh[t]! - ll[t]!)) * 100 : 50));
    const k = sma(raw, p.k!);
    return [k, sma(k, p.d!)];
  },
  mom: (b, p) => [change(source(b, p.source!), p.length!)],
  ao: (b) => [zip(sma(source(b, 4), 5), sma(source(b, 4), 34), (x, y) => x - y)],
  ac: (b) => {
    const ao = zip(sma(source(b, 4), 5), sma(source(b, 4), 34), (x, y) => x - y);
    return [zip(ao, sma(ao, 5), (x, y) => x - y)];
  },
  trix: (b, p) => {
    const e3 = ema(ema(ema(b.c.map(Math.log), p.length!), p.length!), p.length!);
    return [e3.map((x, t) => (t > 0 ? (x - e3[t - 1]!) * 10_000 : NaN))];
  },
  uo: (b, p) => {
    const buying = b.c.map((c, t) => (t === 0 ? NaN : c - Math.min(b.l[t]!, b.c[t - 1]!)));
    const range = b.c.map((_, t) => (t === 0 ? NaN : Math.max(b.h[t]!, b.c[t - 1]!) - Math.min(b.l[t]!, b.c[t - 1]!)));
    const avg = (k: number) => zip(rollingSum(buying, k), rollingSum(range, k), (x, y) => (y > 0 ? x / y : NaN));
    const [fast, middle, slow] = [avg(p.fast!), avg(p.mid!), avg(p.slow!)];
    return [fast.map((x, t) => (100 * (4 * x + 2 * middle[t]! + slow[t]!)) / 7)];
  },
  aroon: (b, p) => {
    const n = p.length!;
    const [up, down] = [nans(b.n), nans(b.n)];
    for (let t = n; t < b.n; t++) {
      let [hi, lo] = [t - n, t - n];
      for (let j = t - n; j <= t; j++) {
        if (b.h[j]! >= b.h[hi]!) hi = j;
        if (b.l[j]! <= b.l[lo]!) lo = j;
      }
      up[t] = (100 * (n - (t - hi))) / n;
      down[t] = (100 * (n - (t - lo))) / n;
    }
    return [up, down];
  },
  cmo: (b, p) => {
    const d = change(source(b, p.source!));
    const up = rollingSum(d.map((x) => (x > 0 ? x : isNaN(x) ? NaN : 0)), p.length!);
    const down = rollingSum(d.map((x) => (x < 0 ? -x : isNaN(x) ? NaN : 0)), p.length!);
    return [zip(up, down, (u, w) => (u + w > 0 ? (100 * (u - w)) / (u + w) : 0))];
  },
  dpo: (b, p) => {
    const s = sma(b.c, p.length!);
    const k = Math.floor(p.length! / 2) + 1;
    return [s.map((m, t) => (t >= k ? b.c[t - k]! - m : NaN))];
  },
  tsi: (b, p) => {
    const m = change(b.c);
    const smooth = (x: S) => ema(ema(x, p.long!), p.short!);
    const tsi = zip(smooth(m), smooth(m.map(Math.abs)), (x, y) => (y > 0 ? (100 * x) / y : NaN));
    return [tsi, ema(tsi, p.signal!)];
  },
  ppo: (b, p) => {
    const src = source(b, p.source!);
    const slow = ema(src, p.slow!);
    const ppo = zip(ema(src, p.fast!), slow, (f, s) => (100 * (f - s)) / s);
    const signal = ema(ppo, p.signal!);
    return [zip(ppo, signal, (x, y) => x - y), ppo, signal];
  },
  coppock: (b, p) => {
    const roc = (k: number) => b.c.map((c, t) => (t >= k ? (100 * (c - b.c[t - k]!)) / b.c[t - k]! : NaN));
    return [fromFirst(zip(roc(p.long!), roc(p.short!), (x, y) => x + y), (s) => wma(s, p.wma!))];
  },
  bop: (b) => [b.c.map((c, t) => (b.h[t]! - b.l[t]! > 0 ? (c - b.o[t]!) / (b.h[t]! - b.l[t]!) : 0))],
  bbpct: (b, p) => {
    const { src, upper, lower } = bollinger(b, p);
    return [src.map((v, t) => (upper[t]! - lower[t]! > 0 ? (v - lower[t]!) / (upper[t]! - lower[t]!) : NaN))];
  },
  bbw: (b, p) => {
    const { basis, upper, lower } = bollinger(b, p);
    return [basis.map((m, t) => (m === 0 ? NaN : (upper[t]! - lower[t]!) / m))];
  },
  stddev: (b, p) => {
    const src = source(b, p.source!);
    return [stdev(src, p.length!, sma(src, p.length!))];
  },
  hv: (b, p) => {
    const r = b.c.slice(1).map((c, t) => Math.log(c / b.c[t]!));
    return [[NaN, ...stdev(r, p.length!, sma(r, p.length!)).map((sd) => 100 * sd * Math.sqrt(p.periods!))].slice(0, b.n)];
  },
  chop: (b, p) => {
    const n = p.length!;
    const [sum, hh, ll] = [rollingSum(trueRange(b), n), highest(b.h, n), lowest(b.l, n)];
    return [sum.map((s, t) => (hh[t]! - ll[t]! > 0 ? (100 * Math.log10(s / (hh[t]! - ll[t]!))) / Math.log10(n) : NaN))];
  },
  vortex: (b, p) => {
    const plus = b.h.map((h, t) => (t === 0 ? NaN : Math.abs(h - b.l[t - 1]!)));
    const minus = b.l.map((l, t) => (t === 0 ? NaN : Math.abs(l - b.h[t - 1]!)));
    const tr = trueRange(b);
    tr[0] = NaN;
    const range = rollingSum(tr, p.length!);
    return [zip(rollingSum(plus, p.length!), range, (x, y) => x / y), zip(rollingSum(minus, p.length!), range, (x, y) => x / y)];
  },
  massindex: (b, p) => {
    const e1 = ema(zip(b.h, b.l, (h, l) => h - l), 9);
    return [rollingSum(zip(e1, ema(e1, 9), (x, y) => x / y), p.length!)];
  },
  mfi: (b, p) => {
    const tp = source(b, 5);
    const v = tickVolume(b);
    const flow = (sign: number) => tp.map((x, t) => (t === 0 ? NaN : Math.sign(x - tp[t - 1]!) === sign ? x * v[t]! : 0));
    const [pos, neg] = [rollingSum(flow(1), p.length!), rollingSum(flow(-1), p.length!)];
    return [zip(pos, neg, (x, y) => (isNaN(x) || isNaN(y) ? NaN : y === 0 ? 100 : 100 - 100 / (1 + x / y)))];
  },
  cmf: (b, p) => [zip(rollingSum(moneyFlowVolume(b), p.length!), rollingSum(tickVolume(b), p.length!), (x, y) => x / y)],
  adl: (b) => [cumulative(moneyFlowVolume(b))],
  chaikin: (b, p) => {
    const a = cumulative(moneyFlowVolume(b));
    return [zip(ema(a, p.fast!), ema(a, p.slow!), (x, y) => x - y)];
  },
  pvt: (b) => {
    const v = tickVolume(b);
    return [cumulative(b.c.map((c, t) => (t === 0 ? 0 : ((c - b.c[t - 1]!) / b.c[t - 1]!) * v[t]!)))];
  },
  efi: (b, p) => {
    const v = tickVolume(b);
    return [ema(b.c.map((c, t) => (t === 0 ? NaN : (c - b.c[t - 1]!) * v[t]!)), p.length!)];
  },
  eom: (b, p) => {
    const m = source(b, 4);
    const v = tickVolume(b);
    return [sma(m.map((x, t) => (t === 0 ? NaN : (p.div! * (x - m[t - 1]!) * (b.h[t]! - b.l[t]!)) / v[t]!)), p.length!)];
  },
  volosc: (b, p) => {
    const v = tickVolume(b);
    const slow = ema(v, p.slow!);
    return [zip(ema(v, p.fast!), slow, (f, s) => (100 * (f - s)) / s)];
  },
  netvol: (b) => {
    const v = tickVolume(b);
    return [b.c.map((c, t) => (t === 0 ? 0 : Math.sign(c - b.c[t - 1]!) * v[t]!))];
  },
};

function plain(b: BarSet): Bars {
  const col = (c: Float64Array) => Array.from(c.subarray(0, b.length));
  return { o: col(b.open), h: col(b.high), l: col(b.low), c: col(b.close), v: col(b.volume), time: col(b.time), n: b.length };
}

/** Equal, or both NaN, or within rounding of a different order of summing. */
function same(a: number, b: number): boolean {
  if (isNaN(a) || isNaN(b)) return isNaN(a) && isNaN(b);
  if (!Number.isFinite(a) || !Number.isFinite(b)) return a === b;
  return Math.abs(a - b) <= 1e-7 * Math.max(1, Math.abs(a), Math.abs(b));
}

/** A market that moves, then stands still at one price for 30 bars with no ticks counted, then moves again. */
function flatStretch(): BarSet {
  const rows: number[][] = [];
  for (let i = 0; i < 60; i++) {
    if (i >= 20 && i < 50) rows.push([1.08123, 1.08123, 1.08123, 1.08123, 0]);
    else {
      const c = 1.08 + Math.sin(i) * 0.003;
      rows.push([c - 0.0004, c + 0.001, c - 0.001, c, 5 + (i % 7)]);
    }
  }
  return barsOf(rows);
}

const FIXTURES: [string, BarSet][] = [
  ["hourly walk", randomBars(240, { seed: 11 })],
  ["zero tick volume on a fifth of the bars", randomBars(160, { seed: 5, zeroVolume: 0.2 })],
  ["a flat stretch after movement", flatStretch()],
  ["fewer bars than most lengths", randomBars(12, { seed: 2 })],
  ["five-minute bars over day boundaries", randomBars(400, { seed: 9, step: 300 })],
];

/** The defaults, shorter lengths, every other price source and every average type. */
function paramSets(def: IndicatorDef): IndicatorParams[] {
  const base = baseParams(def);
  const short: IndicatorParams = { ...base };
  for (const p of def.params) if (!p.options && p.step === undefined && p.def > 3 && p.def <= 1000) short[p.key] = Math.max(p.min, Math.round(p.def / 3));
  const sets = [base, short];
  for (const p of def.params) if (p.options) for (let i = 1; i < p.options.length; i++) sets.push({ ...short, [p.key]: i });
  return sets;
}

describe("every built-in indicator equals its formula written out plainly", () => {
  it("has a formula here for each of the built-in definitions", () => {
    expect(builtinIndicators.map((d) => d.id).filter((id) => !formulas[id])).toEqual([]);
  });

  it.each(builtinIndicators.map((d) => [d.id, d] as [string, IndicatorDef]))("%s", (id, def) => {
    const misses: string[] = [];
    for (const [fixture, bars] of FIXTURES) {
      for (const params of paramSets(def)) {
        const got = def.compute(bars, params);
        const want = formulas[id]!(plain(bars), params);
        expect(got.length, `${fixture} ${JSON.stringify(params)}`).toBe(want.length);
        got.forEach((series, out) => {
          const t = want[out]!.findIndex((w, i) => !same(series[i]!, w));
          if (t >= 0) misses.push(`${fixture}, ${JSON.stringify(params)}: "${def.outputs[out]!.label}" at bar ${t} is ${series[t]}, the formula gives ${want[out]![t]}`);
        });
      }
    }
    expect(misses.slice(0, 4)).toEqual([]);
  });
});
