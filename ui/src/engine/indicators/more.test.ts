import { describe, expect, it } from "vitest";
import { expectSeries } from "../../../tests/fixtures/expect-series";
import { barsOf, flatBars, randomBars, seededRandom } from "../../../tests/fixtures/fixture-bars";
import { mathsKit as k } from "./kit";
import { changeOf, cumulative, moneyFlowVolume, rollingSum, tickVolume } from "./more";
import { fadeBars, ta, ta1, tu } from "../../../tests/fixtures/reference";
import { baseParams, indicatorDef } from "./registry";
import type { BarSet, IndicatorParams } from "./types";

const bars = randomBars(2500, { seed: 23 });
const open = k.col(bars, "open");
const high = k.col(bars, "high");
const low = k.col(bars, "low");
const close = k.col(bars, "close");
const volume = k.col(bars, "volume");
const N = bars.length;

function run(id: string, params: IndicatorParams = {}, on: BarSet = bars): Float64Array[] {
  const def = indicatorDef(id);
  if (!def) throw new Error(`no ${id}`);
  return def.compute(on, { ...baseParams(def), ...params });
}

/** A library function applied to a series from its first value on, written back in place. */
function fromFirst(s: Float64Array, fn: (part: Float64Array) => Float64Array): Float64Array {
  let first = 0;
  while (Number.isNaN(s[first])) first++;
  const out = new Float64Array(s.length).fill(NaN);
  out.set(fn(s.subarray(first)), first);
  return out;
}
const zip = (a: ArrayLike<number>, b: ArrayLike<number>, f: (x: number, y: number) => number) =>
  Float64Array.from({ length: a.length }, (_, t) => f(a[t], b[t]));
const taEma = (s: Float64Array, n: number) => fromFirst(s, (p) => ta1("EMA", { inReal: p }, { optInTimePeriod: n }));
const taSma = (s: Float64Array, n: number) => fromFirst(s, (p) => ta1("SMA", { inReal: p }, { optInTimePeriod: n }));
const hl2 = ta1("MEDPRICE", { high, low });

describe("further indicators against TA-Lib and Tulip", () => {
  it("hma, smma and vwma are Tulip's hma, wilders and vwma", () => {
    expectSeries(run("hma", { length: 16 })[0], tu("hma", [close], [16])[0], { tol: 1e-8 });
    expectSeries(run("smma")[0], tu("wilders", [close], [7])[0]);
    expectSeries(run("vwma")[0], tu("vwma", [close, volume], [20])[0]);
  });

  it("dema, tema and lsma are TA-Lib's DEMA, TEMA and LINEARREG", () => {
    expectSeries(run("dema")[0], ta1("DEMA", { inReal: close }, { optInTimePeriod: 9 }));
    expectSeries(run("tema")[0], ta1("TEMA", { inReal: close }, { optInTimePeriod: 9 }));
    for (const n of [2, 25, 60]) expectSeries(run("lsma", { length: n })[0], ta1("LINEARREG", { inReal: close }, { optInTimePeriod: n }), { tol: 1e-8 });
  });

  it("macross draws two averages of the chosen type, exponential by default", () => {
    const [f, s] = run("macross");
    expectSeries(f, ta1("EMA", { inReal: close }, { optInTimePeriod: 9 }));
    expectSeries(s, ta1("EMA", { inReal: close }, { optInTimePeriod: 21 }));
    expectSeries(run("macross", { kind: 0 })[1], ta1("SMA", { inReal: close }, { optInTimePeriod: 21 }));
    expectSeries(run("macross", { kind: 2, source: 2 })[0], ta1("WMA", { inReal: high }, { optInTimePeriod: 9 }));
  });

  it("alligator is Wilder smoothing of the median price with fixed forward offsets", () => {
    const [jaw, teeth, lips] = run("alligator");
    expectSeries(jaw, tu("wilders", [hl2], [13])[0]);
    expectSeries(teeth, tu("wilders", [hl2], [8])[0]);
    expectSeries(lips, tu("wilders", [hl2], [5])[0]);
    const def = indicatorDef("alligator")!;
    expect(def.shifts!({ jaw: 30, teeth: 20, lips: 10 })).toEqual([8, 5, 3]);
  });

  it("kc: basis is TA-Lib's EMA; the band width is our Wilder ATR, TA-Lib's once its later seed has faded", () => {
    const [u, b, l] = run("kc");
    expectSeries(b, ta1("EMA", { inReal: close }, { optInTimePeriod: 20 }));
    const atr = ta1("ATR", { high, low, close }, { optInTimePeriod: 10 });
    const from = 10 + fadeBars(0.9);
    expectSeries(u, zip(b, atr, (x, a) => x + 2 * a), { from });
    expectSeries(l, zip(b, atr, (x, a) => x - 2 * a), { from });
  });

  it("env is TA-Lib's SMA scaled by the percentage", () => {
    const [u, b, l] = run("env", { pct: 2.5 });
    const sma = ta1("SMA", { inReal: close }, { optInTimePeriod: 20 });
    expectSeries(b, sma);
    expectSeries(u, sma.map((x) => x * 1.025));
    expectSeries(l, sma.map((x) => x * 0.975));
  });

  it("ichimoku lines are TA-Lib's MIDPRICE, the lagging line a copy of the close, drawn lag bars off", () => {
    const [conv, base, lagging, leadA, leadB] = run("ichimoku");
    const mid = (n: number) => ta1("MIDPRICE", { high, low }, { optInTimePeriod: n });
    expectSeries(conv, mid(9));
    expectSeries(base, mid(26));
    expectSeries(leadB, mid(52));
    expectSeries(leadA, zip(mid(9), mid(26), (a, b) => (a + b) / 2));
    expect(lagging).toEqual(close);
    expect(lagging.buffer).not.toBe(bars.close.buffer);
    const def = indicatorDef("ichimoku")!;
    expect(def.shifts!({ ...baseParams(def) })).toEqual([0, 0, -26, 26, 26]);
    expect(def.shifts!({ lag: 30 })).toEqual([0, 0, -30, 30, 30]);
    expect(def.fill).toEqual([3, 4]);
  });

  it("willr, mom, bop, uo and aroon are TA-Lib's WILLR, MOM, BOP, ULTOSC and AROON", () => {
    expectSeries(run("willr")[0], ta1("WILLR", { high, low, close }, { optInTimePeriod: 14 }));
    expectSeries(run("mom")[0], ta1("MOM", { inReal: close }, { optInTimePeriod: 10 }));
    expectSeries(run("bop")[0], ta1("BOP", { open, high, low, close }));
    expectSeries(run("uo")[0], ta1("ULTOSC", { high, low, close }, { optInTimePeriod1: 7, optInTimePeriod2: 14, optInTimePeriod3: 28 }));
    const ar = ta("AROON", { high, low }, { optInTimePeriod: 14 });
    const [up, down] = run("aroon");
    expectSeries(up, ar.outAroonUp);
    expectSeries(down, ar.outAroonDown);
  });

  it("stochrsi is TA-Lib's slow STOCH run on TA-Lib's RSI", () => {
    const r = ta1("RSI", { inReal: close }, { optInTimePeriod: 14 });
    const ref = fromFirst(r, (p) => ta("STOCH", { high: p, low: p, close: p }, { optInFastK_Period: 14, optInSlowK_Period: 3, optInSlowK_MAType: 0, optInSlowD_Period: 3, optInSlowD_MAType: 0 }).outSlowK);
    const refD = fromFirst(r, (p) => ta("STOCH", { high: p, low: p, close: p }, { optInFastK_Period: 14, optInSlowK_Period: 3, optInSlowK_MAType: 0, optInSlowD_Period: 3, optInSlowD_MAType: 0 }).outSlowD);
    const [pk, pd] = run("stochrsi");
    // As for "stoch": TA-Lib holds %K back to %D's first bar.
    expectSeries(pk, ref, { from: 14 + 13 + 2 + 2 });
    expectSeries(pd, refD);
    expect(Number.isNaN(pk[14 + 13 + 2 - 1])).toBe(true);
    expect(Number.isNaN(pk[14 + 13 + 2])).toBe(false);
  });

  it("ao is Tulip's ao; ac subtracts its 5-bar simple average", () => {
    const ao = tu("ao", [high, low])[0];
    expectSeries(run("ao")[0], ao);
    expectSeries(run("ac")[0], zip(ao, taSma(ao, 5), (a, s) => a - s));
  });

  it("trix is the change of a triple TA-Lib EMA of the log close, times 10,000", () => {
    // TA-Lib's own TRIX is a percentage of the plain close, a different scale.
    const e3 = taEma(taEma(taEma(close.map(Math.log), 18), 18), 18);
    const expected = new Float64Array(N).fill(NaN);
    for (let t = 1; t < N; t++) expected[t] = (e3[t] - e3[t - 1]) * 10_000;
    expectSeries(run("trix")[0], expected);
  });

  it("cmo is Tulip's cmo (plain sums), and 0 rather than a gap while it warms up", () => {
    const out = run("cmo")[0];
    expectSeries(out, tu("cmo", [close], [9])[0], { from: 9 });
    for (let t = 0; t < 9; t++) expect(out[t]).toBe(0);
  });

  it("dpo is Tulip's dpo", () => {
    expectSeries(run("dpo")[0], tu("dpo", [close], [21])[0]);
  });

  it("ppo: its averages and signal are TA-Lib's EMA", () => {
    const fast = ta1("EMA", { inReal: close }, { optInTimePeriod: 12 });
    const slow = ta1("EMA", { inReal: close }, { optInTimePeriod: 26 });
    const p = zip(fast, slow, (f, s) => (100 * (f - s)) / s);
    const s = taEma(p, 9);
    const [h, line, sig] = run("ppo");
    expectSeries(line, p);
    expectSeries(sig, s);
    expectSeries(h, zip(p, s, (a, b) => a - b));
  });

  it("bbpct, bbw and stddev are built on TA-Lib's BBANDS and STDDEV", () => {
    const bb = ta("BBANDS", { inReal: close }, { optInTimePeriod: 20, optInNbDevUp: 2, optInNbDevDn: 2, optInMAType: 0 });
    const u = bb.outRealUpperBand;
    const l = bb.outRealLowerBand;
    // Relative tolerance of 1e-7: TA-Lib's variance loses digits at this price level.
    expectSeries(run("bbpct")[0], Float64Array.from({ length: N }, (_, t) => (close[t] - l[t]) / (u[t] - l[t])), { tol: 1e-7 });
    expectSeries(run("bbw")[0], Float64Array.from({ length: N }, (_, t) => (u[t] - l[t]) / bb.outRealMiddleBand[t]), { tol: 1e-7 });
    expectSeries(run("stddev")[0], ta1("STDDEV", { inReal: close }, { optInTimePeriod: 20, optInNbDev: 1 }), { scale: 100 });
  });

  it("hv is TA-Lib's STDDEV of the log returns, annualised, on the bar that ends the window", () => {
    const r = new Float64Array(N).fill(NaN);
    for (let t = 1; t < N; t++) r[t] = Math.log(close[t] / close[t - 1]);
    const sd = fromFirst(r, (p) => ta1("STDDEV", { inReal: p }, { optInTimePeriod: 10, optInNbDev: 1 }));
    const out = run("hv")[0];
    expectSeries(out, sd.map((x) => 100 * x * Math.sqrt(365)), { tol: 1e-7 });
    expect(Number.isNaN(out[9])).toBe(true);
    expect(Number.isNaN(out[10])).toBe(false);
  });

  it("massindex matches Tulip's mass once Tulip's first-value EMA seed has faded", () => {
    const from = 2 * 8 + 25 + 2 * fadeBars(0.8);
    expectSeries(run("massindex")[0], tu("mass", [high, low], [25])[0], { from, tol: 1e-8 });
  });

  it("mfi, adl are TA-Lib's MFI and AD; chaikin TA-Lib's ADOSC once its first-value seed has faded", () => {
    expectSeries(run("mfi")[0], ta1("MFI", { high, low, close, volume }, { optInTimePeriod: 14 }), { tol: 1e-8 });
    expectSeries(run("adl")[0], ta1("AD", { high, low, close, volume }));
    const adosc = ta1("ADOSC", { high, low, close, volume }, { optInFastPeriod: 3, optInSlowPeriod: 10 });
    expectSeries(run("chaikin")[0], adosc, { from: 10 + fadeBars(1 - 2 / 11), scale: 1e4 });
  });

  it("eom is Tulip's emv averaged by TA-Lib's SMA; volosc is TA-Lib's EMA of the volume", () => {
    const emv = tu("emv", [high, low, volume])[0];
    expectSeries(run("eom")[0], taSma(emv, 14));
    const f = ta1("EMA", { inReal: volume }, { optInTimePeriod: 5 });
    const s = ta1("EMA", { inReal: volume }, { optInTimePeriod: 10 });
    expectSeries(run("volosc")[0], zip(f, s, (a, b) => (100 * (a - b)) / b));
  });

  it("efi is TA-Lib's EMA of the force from bar 1 on", () => {
    const force = new Float64Array(N).fill(NaN);
    for (let t = 1; t < N; t++) force[t] = (close[t] - close[t - 1]) * volume[t];
    expectSeries(run("efi")[0], taEma(force, 13));
  });
});

describe("further indicators by their formulas", () => {
  // Plain transcriptions, each bar computed on its own.
  const sumOf = (s: ArrayLike<number>, from: number, to: number) => {
    let x = 0;
    for (let i = from; i <= to; i++) x += s[i];
    return x;
  };
  const small = randomBars(120, { seed: 5, zeroVolume: 0.2 });

  it("tsi: double-smoothed momentum over double-smoothed absolute momentum", () => {
    const m = changeOf(k.col(small, "close"));
    const ds = (x: Float64Array) => k.ema(k.ema(x, 25), 13);
    const top = ds(m);
    const bottom = ds(m.map(Math.abs));
    const tsi = zip(top, bottom, (a, b) => (b > 0 ? (100 * a) / b : NaN));
    const [line, sig] = run("tsi", {}, small);
    expectSeries(line, tsi);
    expectSeries(sig, k.ema(tsi, 13));
    expect(Number.isNaN(line[25 + 12 - 1])).toBe(true);
    expect(Number.isNaN(line[25 + 12])).toBe(false);
  });

  it("coppock: TA-Lib's ROC sum, weighted from its first value", () => {
    const roc = (n: number) => ta1("ROC", { inReal: close }, { optInTimePeriod: n });
    const s = zip(roc(14), roc(11), (a, b) => a + b);
    const expected = fromFirst(s, (p) => ta1("WMA", { inReal: p }, { optInTimePeriod: 10 }));
    expectSeries(run("coppock")[0], expected);
  });

  it("chop: summed true range against the window's range, on a log scale of the length", () => {
    const tr = k.trueRange(small);
    const out = run("chop", {}, small)[0];
    for (let t = 0; t < small.length; t++) {
      if (t < 13) {
        expect(out[t]).toBeNaN();
        continue;
      }
      const hh = Math.max(...small.high.subarray(t - 13, t + 1));
      const ll = Math.min(...small.low.subarray(t - 13, t + 1));
      expect(out[t]).toBeCloseTo((100 * Math.log10(sumOf(tr, t - 13, t) / (hh - ll))) / Math.log10(14), 9);
    }
    expect(run("chop", { length: 1 }, small)[0].some(Number.isFinite)).toBe(false);
  });

  it("vortex: summed vortex movements over summed true range from bar 1", () => {
    const tr = k.trueRange(small);
    const [vp, vm] = run("vortex", {}, small);
    expect(vp[13]).toBeNaN();
    for (let t = 14; t < small.length; t++) {
      let p = 0;
      let m = 0;
      for (let i = t - 13; i <= t; i++) {
        p += Math.abs(small.high[i] - small.low[i - 1]);
        m += Math.abs(small.low[i] - small.high[i - 1]);
      }
      expect(vp[t]).toBeCloseTo(p / sumOf(tr, t - 13, t), 12);
      expect(vm[t]).toBeCloseTo(m / sumOf(tr, t - 13, t), 12);
    }
  });

  it("cmf, pvt and netvol count a bar of volume 0 as 1", () => {
    const v = Float64Array.from(small.volume, (x) => (x === 0 ? 1 : x));
    expect(small.volume.includes(0)).toBe(true);
    const mfv = Float64Array.from({ length: small.length }, (_, t) => {
      const r = small.high[t] - small.low[t];
      return r === 0 ? 0 : ((small.close[t] - small.low[t] - (small.high[t] - small.close[t])) / r) * v[t];
    });
    const cmf = run("cmf", {}, small)[0];
    for (let t = 19; t < small.length; t++) expect(cmf[t]).toBeCloseTo(sumOf(mfv, t - 19, t) / sumOf(v, t - 19, t), 12);
    expect(cmf[18]).toBeNaN();
    const pvt = run("pvt", {}, small)[0];
    const net = run("netvol", {}, small)[0];
    let acc = 0;
    expect(pvt[0]).toBe(0);
    expect(net[0]).toBe(0);
    for (let t = 1; t < small.length; t++) {
      const c = small.close;
      acc += ((c[t] - c[t - 1]) / c[t - 1]) * v[t];
      expect(pvt[t]).toBeCloseTo(acc, 9);
      expect(net[t]).toBe(Math.sign(c[t] - c[t - 1]) * v[t]);
    }
    expect(run("adl", {}, small)[0]).toEqual(cumulative(mfv));
  });

  it("fractals mark strict extremes with n bars on each side, never on the last n bars", () => {
    const highs = [1, 2, 5, 2, 1, 1, 3, 3, 2, 1, 4, 9];
    const lows = [1, 0.5, 2, 0.5, 0.1, 0.5, 1, 1, 1, 1, 1, 0];
    const b = barsOf(highs.map((h, i) => [h, h, lows[i], h]));
    const [up, down] = run("fractals", {}, b);
    expect([...up]).toEqual([NaN, NaN, 5, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN]);
    // Bar 6 and 7 tie at 3: neither is strictly above the other. Bar 11 is the extreme but last.
    expect([...down]).toEqual([NaN, NaN, NaN, NaN, 0.1, NaN, NaN, NaN, NaN, NaN, NaN, NaN]);
    const [up1] = run("fractals", { n: 1 }, b);
    expect(up1[10]).toBeNaN();
    expect(up1[2]).toBe(5);
  });

  it("lsma with length 1 has no values", () => {
    expect(run("lsma", { length: 1 })[0].every(Number.isNaN)).toBe(true);
  });

  it("mfi is 100 when no bar of the window had negative flow", () => {
    const rising = barsOf(Array.from({ length: 30 }, (_, i) => [i + 1, i + 2, i, i + 1.5, 10]));
    const out = run("mfi", {}, rising)[0];
    expect(out[13]).toBeNaN();
    expect(out[14]).toBe(100);
    expect(out[29]).toBe(100);
  });

  it("flat markets: bop 0, willr and bbpct undefined, cmo 0, stochrsi 50", () => {
    const flat = flatBars(80);
    expect(run("bop", {}, flat)[0][5]).toBe(0);
    expect(run("willr", {}, flat)[0][40]).toBeNaN();
    expect(run("bbpct", {}, flat)[0][40]).toBeNaN();
    expect(run("bbw", {}, flat)[0][40]).toBe(0);
    expect(run("cmo", {}, flat)[0][40]).toBe(0);
    expect(run("stochrsi", {}, flat)[0][60]).toBe(50);
  });

  it("a market gone flat after movement: mfi 100, stoch rsi 50, cmf and a window of zeros summed to 0 exactly", () => {
    // The running sums keep a rounding residue of the bars that left their windows.
    const rnd = seededRandom(1);
    const rows: number[][] = [];
    let price = 1.1;
    for (let i = 0; i < 300; i++) {
      const c = price * (1 + (rnd() - 0.5) * 0.01);
      rows.push([price, Math.max(price, c) + 0.001, Math.min(price, c) - 0.001, c, 1 + Math.floor(rnd() * 100)]);
      price = c;
    }
    for (let i = 0; i < 40; i++) rows.push([price, price, price, price, 3]);
    const b = barsOf(rows);
    expect(run("mfi", {}, b)[0][339]).toBe(100);
    const [k, d] = run("stochrsi", {}, b);
    expect([k[339], d[339]]).toEqual([50, 50]);
    expect(run("cmf", {}, b)[0][339]).toBe(0);
    const moves = new Float64Array(40).map((_, i) => (i < 20 ? Math.sin(i) * 0.37 : 0));
    expect(rollingSum(moves, 10)[39]).toBe(0);
  });

  it("series helpers", () => {
    const s = new Float64Array([1, 2, NaN, 4, 5, 6]);
    expect([...rollingSum(s, 2)]).toEqual([NaN, 3, NaN, NaN, 9, 11]);
    expect([...changeOf(s, 2)]).toEqual([NaN, NaN, NaN, 2, NaN, 2]);
    expect([...cumulative(s)]).toEqual([1, 3, 3, 7, 12, 18]);
    const b = barsOf([
      [1, 4, 0, 3, 0],
      [1, 2, 2, 2, 5],
    ]);
    expect([...tickVolume(b)]).toEqual([1, 5]);
    expect([...moneyFlowVolume(b)]).toEqual([((3 - 0 - (4 - 3)) / 4) * 1, 0]);
  });
});

describe("one-pass oscillators keep the sums' NaN rules", () => {
  it("mfi and cmo on bars with a hole equal their definitions built from rollingSum", () => {
    const b = randomBars(300, { seed: 9 });
    const holed = { ...b, high: b.high.slice(), low: b.low.slice(), close: b.close.slice() };
    holed.high[150] = NaN;
    holed.low[150] = NaN;
    holed.close[150] = NaN;
    const tp = k.sourceOf(holed, 5);
    const v = tickVolume(holed);
    const pos = new Float64Array(300).fill(NaN);
    const neg = new Float64Array(300).fill(NaN);
    for (let t = 1; t < 300; t++) {
      pos[t] = tp[t] > tp[t - 1] ? tp[t] * v[t] : 0;
      neg[t] = tp[t] < tp[t - 1] ? tp[t] * v[t] : 0;
    }
    const P = rollingSum(pos, 14);
    const Nn = rollingSum(neg, 14);
    const mfi = run("mfi", {}, holed)[0];
    for (let t = 0; t < 300; t++) {
      const expected = Number.isNaN(P[t]) ? NaN : Nn[t] === 0 ? 100 : 100 - 100 / (1 + P[t] / Nn[t]);
      if (Number.isNaN(expected)) expect(mfi[t]).toBeNaN();
      else expect(mfi[t]).toBeCloseTo(expected, 9);
    }
    const d = changeOf(k.col(holed, "close"));
    const up = rollingSum(d.map((x) => (x > 0 ? x : Number.isNaN(x) ? NaN : 0)), 9);
    const down = rollingSum(d.map((x) => (x < 0 ? -x : Number.isNaN(x) ? NaN : 0)), 9);
    const cmo = run("cmo", {}, holed)[0];
    for (let t = 0; t < 300; t++) {
      const total = up[t] + down[t];
      expect(cmo[t]).toBeCloseTo(total > 0 ? (100 * (up[t] - down[t])) / total : 0, 9);
    }
  });
});
