import { describe, expect, it } from "vitest";
import { expectSeries } from "../../../tests/fixtures/expect-series";
import { barsOf, flatBars, randomBars } from "../../../tests/fixtures/fixture-bars";
import { mathsKit as k } from "./kit";
import { fadeBars, ta, ta1 } from "../../../tests/fixtures/reference";
import { baseParams, indicatorDef } from "./registry";
import type { BarSet, IndicatorParams } from "./types";

const bars = randomBars(2500, { seed: 11 });
const { open, high, low, close, volume } = {
  open: k.col(bars, "open"),
  high: k.col(bars, "high"),
  low: k.col(bars, "low"),
  close: k.col(bars, "close"),
  volume: k.col(bars, "volume"),
};

function run(id: string, params: IndicatorParams = {}, on: BarSet = bars): Float64Array[] {
  const def = indicatorDef(id);
  if (!def) throw new Error(`no ${id}`);
  return def.compute(on, { ...baseParams(def), ...params });
}

describe("core indicators against TA-Lib", () => {
  it.each([
    ["sma", "SMA"],
    ["ema", "EMA"],
    ["wma", "WMA"],
  ])("%s of every source is TA-Lib's %s of that price", (id, fn) => {
    const hl2 = k.sourceOf(bars, 4);
    expectSeries(run(id, { length: 20 })[0], ta1(fn, { inReal: close }, { optInTimePeriod: 20 }));
    expectSeries(run(id, { length: 7, source: 4 })[0], ta1(fn, { inReal: hl2 }, { optInTimePeriod: 7 }));
    const hlc3 = ta1("TYPPRICE", { high, low, close });
    expectSeries(run(id, { length: 7, source: 5 })[0], ta1(fn, { inReal: hlc3 }, { optInTimePeriod: 7 }));
    const ohlc4 = ta1("AVGPRICE", { open, high, low, close });
    expectSeries(run(id, { length: 7, source: 6 })[0], ta1(fn, { inReal: ohlc4 }, { optInTimePeriod: 7 }));
  });

  it.each([
    [0, 2],
    [1, 2.5],
  ])("bb with basis type %i is TA-Lib's BBANDS (deviation always about the simple average)", (basis, mult) => {
    const ref = ta("BBANDS", { inReal: close }, { optInTimePeriod: 20, optInNbDevUp: mult, optInNbDevDn: mult, optInMAType: basis });
    const [u, m, l] = run("bb", { basis, mult });
    expectSeries(m, ref.outRealMiddleBand);
    expectSeries(u, ref.outRealUpperBand, { scale: 100 });
    expectSeries(l, ref.outRealLowerBand, { scale: 100 });
  });

  it("bb with an EMA basis keeps the deviation about the simple average", () => {
    const [u, m] = run("bb", { basis: 1, mult: 1 });
    const dev = k.stdev(close, 20, k.sma(close, 20));
    for (let t = 19; t < 200; t++) expect(u[t] - m[t]).toBeCloseTo(dev[t], 12);
  });

  it("donchian is TA-Lib's MAX, MIN and MIDPRICE", () => {
    const [u, m, l] = run("donchian", { length: 20 });
    expectSeries(u, ta1("MAX", { inReal: high }, { optInTimePeriod: 20 }));
    expectSeries(l, ta1("MIN", { inReal: low }, { optInTimePeriod: 20 }));
    expectSeries(m, ta1("MIDPRICE", { high, low }, { optInTimePeriod: 20 }));
  });

  it("volume copies the column and averages it like TA-Lib's SMA", () => {
    const [v, avg] = run("volume", { length: 20 });
    expect(v).toEqual(volume);
    expect(v.buffer).not.toBe(bars.volume.buffer);
    expectSeries(avg, ta1("SMA", { inReal: volume }, { optInTimePeriod: 20 }));
  });

  it("rsi is TA-Lib's RSI, and its smoothing line TA-Lib's average of it", () => {
    const ref = ta1("RSI", { inReal: close }, { optInTimePeriod: 14 });
    const [r, none] = run("rsi");
    expectSeries(r, ref);
    expect(none.every(Number.isNaN)).toBe(true);
    // TA-Lib averages only the values it was given, so feed it the RSI from its first value.
    const first = 14;
    const smoothed = new Float64Array(ref.length).fill(NaN);
    smoothed.set(ta1("EMA", { inReal: ref.subarray(first) }, { optInTimePeriod: 9 }), first);
    expectSeries(run("rsi", { smooth: 9, smoothType: 1 })[1], smoothed);
    smoothed.fill(NaN).set(ta1("SMA", { inReal: ref.subarray(first) }, { optInTimePeriod: 9 }), first);
    expectSeries(run("rsi", { smooth: 9 })[1], smoothed);
  });

  it("macd: its averages are TA-Lib's EMA; TA-Lib's MACD, which starts both averages at the slow one's first bar, agrees once that seed has faded", () => {
    const [h, m, s] = run("macd");
    const line = new Float64Array(close.length);
    const fast = ta1("EMA", { inReal: close }, { optInTimePeriod: 12 });
    const slow = ta1("EMA", { inReal: close }, { optInTimePeriod: 26 });
    for (let t = 0; t < line.length; t++) line[t] = fast[t] - slow[t];
    expectSeries(m, line);
    const signal = new Float64Array(line.length).fill(NaN);
    signal.set(ta1("EMA", { inReal: line.subarray(25) }, { optInTimePeriod: 9 }), 25);
    expectSeries(s, signal);
    const ref = ta("MACD", { inReal: close }, { optInFastPeriod: 12, optInSlowPeriod: 26, optInSignalPeriod: 9 });
    const from = 33 + fadeBars(1 - 2 / 13) + fadeBars(1 - 2 / 10);
    expectSeries(m, ref.outMACD, { from });
    expectSeries(s, ref.outMACDSignal, { from });
    expectSeries(h, ref.outMACDHist, { from });
  });

  it("stoch is TA-Lib's slow STOCH with simple averages wherever the range is not flat", () => {
    const ref = ta("STOCH", { high, low, close }, { optInFastK_Period: 14, optInSlowK_Period: 3, optInSlowK_MAType: 0, optInSlowD_Period: 3, optInSlowD_MAType: 0 });
    const [pk, pd] = run("stoch");
    // TA-Lib starts both lines at %D's first bar; ours draws %K from its own first bar (15).
    expectSeries(pk, ref.outSlowK, { from: 17 });
    expect(Number.isNaN(pk[14])).toBe(true);
    expect(Number.isNaN(pk[15])).toBe(false);
    expectSeries(pd, ref.outSlowD);
  });

  it("atr: TA-Lib's ATR starts its Wilder average a bar later (from bar 1's true range); equal once the seed has faded", () => {
    expectSeries(run("atr")[0], ta1("ATR", { high, low, close }, { optInTimePeriod: 14 }), { from: 14 + fadeBars(13 / 14) });
    // Bar 0's own range is part of our seed.
    const tr = k.trueRange(bars);
    let seed = 0;
    for (let t = 0; t < 14; t++) seed += tr[t];
    expect(run("atr")[0][13]).toBeCloseTo(seed / 14, 12);
  });

  it("cci is TA-Lib's CCI", () => {
    expectSeries(run("cci")[0], ta1("CCI", { high, low, close }, { optInTimePeriod: 20 }), { tol: 1e-8 });
  });

  it("adx: same movement and Wilder rules as TA-Lib, whose sums seed from n - 1 bars; equal once the seeds have faded", () => {
    const [adx, pdi, mdi] = run("adx");
    const from = 2 * 14 + fadeBars(13 / 14);
    expectSeries(adx, ta1("ADX", { high, low, close }, { optInTimePeriod: 14 }), { from, tol: 1e-8 });
    expectSeries(pdi, ta1("PLUS_DI", { high, low, close }, { optInTimePeriod: 14 }), { from, tol: 1e-8 });
    expectSeries(mdi, ta1("MINUS_DI", { high, low, close }, { optInTimePeriod: 14 }), { from, tol: 1e-8 });
    expect(Number.isNaN(pdi[13])).toBe(true);
    expect(Number.isNaN(pdi[14])).toBe(false);
    expect(Number.isNaN(adx[2 * 14 - 2])).toBe(true);
    expect(Number.isNaN(adx[2 * 14 - 1])).toBe(false);
  });

  it("obv is TA-Lib's OBV less bar 0's volume (TA-Lib starts from it, ours from 0)", () => {
    const ref = ta1("OBV", { inReal: close, volume });
    for (let t = 0; t < ref.length; t++) ref[t] -= volume[0];
    expectSeries(run("obv")[0], ref);
  });

  it("roc is TA-Lib's ROC", () => {
    expectSeries(run("roc")[0], ta1("ROC", { inReal: close }, { optInTimePeriod: 9 }));
  });
});

describe("core indicators no library defines the same way", () => {
  it("vwap restarts at the server's midnight and weighs a bar of volume 0 as 1", () => {
    // Hourly bars from 22:00: two bars of one day, then a new day.
    const b = barsOf(
      [
        [1, 3, 1, 2, 2],
        [2, 6, 3, 3, 0],
        [3, 9, 6, 3, 4],
        [3, 4, 1, 1, 1],
      ],
      1_704_067_200 - 2 * 3600,
    );
    const tp = [2, 4, 6, 2];
    expect([...run("vwap", {}, b)[0]]).toEqual([tp[0], (tp[0] * 2 + tp[1] * 1) / 3, tp[2], (tp[2] * 4 + tp[3]) / 5]);
  });

  /** Transcription of the Supertrend rules, one bar at a time. */
  function supertrendByHand(b: BarSet, n: number, f: number) {
    const atr = k.rma(k.trueRange(b), n);
    const up: number[] = [];
    const down: number[] = [];
    let U: number | undefined;
    let L: number | undefined;
    let dir = 1;
    for (let t = 0; t < b.length; t++) {
      up.push(NaN);
      down.push(NaN);
      if (Number.isNaN(atr[t])) continue;
      const mid = (b.high[t] + b.low[t]) / 2;
      const u = mid + f * atr[t];
      const l = mid - f * atr[t];
      const p = t === 0 ? b.close[t] : b.close[t - 1];
      if (U === undefined || u < U || p > U) U = u;
      if (L === undefined || l > L || p < L) L = l;
      if (dir === 1 && b.close[t] < L) dir = -1;
      else if (dir === -1 && b.close[t] > U) dir = 1;
      if (dir === 1) up[t] = L;
      else down[t] = U;
    }
    return [up, down];
  }

  it("supertrend follows its band rules and draws exactly one of its two lines per bar", () => {
    const [up, down] = run("supertrend", { length: 10, mult: 3 });
    const [eu, ed] = supertrendByHand(bars, 10, 3);
    expectSeries(up, eu);
    expectSeries(down, ed);
    let turns = 0;
    for (let t = 10; t < up.length; t++) {
      expect(Number.isNaN(up[t]) !== Number.isNaN(down[t])).toBe(true);
      if (Number.isNaN(up[t]) !== Number.isNaN(up[t - 1])) turns++;
    }
    expect(turns).toBeGreaterThan(5);
    expect(Number.isNaN(up[8]) && Number.isNaN(down[8])).toBe(true);
  });

  it("psar on a small fixture, step by step", () => {
    // Rising start (close[1] >= close[0]): sar = low[0] = 9, ep = high[0] = 11, af 0.02.
    const b = barsOf([
      [10, 11, 9, 10],
      [10, 12, 10, 11],
      [11, 13, 11, 12],
      [12, 12.5, 8, 9],
      [9, 10, 7, 8],
    ]);
    const out = run("psar", { start: 0.02, inc: 0.02, max: 0.2 }, b)[0];
    let sar = 9 + 0.02 * (11 - 9); // bar 1, then clamped to low[0] = 9 → 9 (9.04 > 9)
    sar = Math.min(sar, 9, 9);
    expect(out[1]).toBeCloseTo(sar, 12); // high 12 > ep 11: ep 12, af 0.04
    let s2 = sar + 0.04 * (12 - sar);
    s2 = Math.min(s2, 10, 9);
    expect(out[2]).toBeCloseTo(s2, 12); // high 13: ep 13, af 0.06
    let s3 = s2 + 0.06 * (13 - s2);
    s3 = Math.min(s3, 11, 10);
    // low 8 < s3: turns short, sar = ep 13, ep = 8, af = 0.02
    expect(s3).toBeGreaterThan(8);
    expect(out[3]).toBe(13);
    let s4 = 13 + 0.02 * (8 - 13);
    s4 = Math.max(s4, 12.5, 13);
    expect(out[4]).toBeCloseTo(s4, 12);
    expect(Number.isNaN(out[0])).toBe(true);
  });

  it("psar on one bar is a single NaN, and starts short when the second close is lower", () => {
    expect([...run("psar", {}, barsOf([[1, 2, 0.5, 1]]))[0]]).toEqual([NaN]);
    const out = run("psar", {}, barsOf([[5, 6, 4, 5], [5, 5.5, 4.5, 4.8]]))[0];
    // Short: sar = high[0] = 6, ep = low[0] = 4; 6 + 0.02 (4 - 6) = 5.96, max with high[0] → 6.
    expect(out[1]).toBe(6);
  });

  it("stoch on a flat market is 50; cci on a flat market is 0", () => {
    const flat = flatBars(40);
    const [pk, pd] = run("stoch", {}, flat);
    expect(pk[20]).toBe(50);
    expect(pd[20]).toBe(50);
    expect(run("cci", {}, flat)[0][30]).toBe(0);
  });

  it("a market that goes flat after moving: cci 0, %B a gap, band width and deviation 0", () => {
    const rows: number[][] = [];
    for (let i = 0; i < 40; i++) {
      const c = 1.08 + Math.sin(i) * 0.003;
      rows.push([c, c + 0.001, c - 0.001, c, 10]);
    }
    for (let i = 0; i < 30; i++) rows.push([1.08123, 1.08123, 1.08123, 1.08123, 0]);
    const b = barsOf(rows);
    expect(run("cci", {}, b)[0][69]).toBe(0);
    expect(run("bbpct", {}, b)[0][69]).toBeNaN();
    expect(run("bbw", {}, b)[0][69]).toBe(0);
    expect(run("stddev", {}, b)[0][69]).toBe(0);
  });

  it("obv and volume use the raw tick volume: a bar of volume 0 counts as 0, not 1", () => {
    const b = barsOf([
      [1, 1, 1, 1, 5],
      [1, 2, 1, 2, 0],
      [2, 2, 1, 1, 3],
    ]);
    expect([...run("obv", {}, b)[0]]).toEqual([0, 0, -3]);
    expect([...run("volume", { length: 2 }, b)[0]]).toEqual([5, 0, 3]);
    expect([...run("volume", { length: 2 }, b)[1]]).toEqual([NaN, 2.5, 1.5]);
  });

  it("adx's dx is NaN while both directional lines are 0, as on a flat market", () => {
    const [adx, pdi] = run("adx", {}, flatBars(80));
    expect(pdi[40]).toBeNaN(); // 0 / 0 true range
    expect(adx.every(Number.isNaN)).toBe(true);
  });
});
