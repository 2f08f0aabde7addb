import { describe, expect, it } from "vitest";
import { expectSeries } from "../../../tests/fixtures/expect-series";
import { barsOf, randomBars } from "../../../tests/fixtures/fixture-bars";
import { mathsKit as k } from "./kit";
import { fadeBars, ta1, tu } from "../../../tests/fixtures/reference";

const S = (...v: number[]) => new Float64Array(v);
const bars = randomBars(3000);
const close = k.col(bars, "close");
const high = k.col(bars, "high");
const low = k.col(bars, "low");

/** Copy of the close with NaN dropped in at the given places. */
function withGaps(at: number[]): Float64Array {
  const s = close.slice();
  for (const i of at) s[i] = NaN;
  return s;
}

describe("averages against TA-Lib (same SMA seeding, so every bar is compared)", () => {
  // TA-Lib refuses length 1 for these; the rescans below cover it.
  it.each([2, 9, 20, 200])("sma, ema and wma of length %i", (n) => {
    expectSeries(k.sma(close, n), ta1("SMA", { inReal: close }, { optInTimePeriod: n }), { label: "sma" });
    expectSeries(k.ema(close, n), ta1("EMA", { inReal: close }, { optInTimePeriod: n }), { label: "ema" });
    expectSeries(k.wma(close, n), ta1("WMA", { inReal: close }, { optInTimePeriod: n }), { label: "wma" });
  });

  it("rma is TA-Lib's ATR when fed the true range with bar 0 left out", () => {
    // TA-Lib's ATR seeds its Wilder average with the mean of the first n true ranges from bar 1,
    // which is exactly what rma does when bar 0 is NaN.
    const tr = k.trueRange(bars);
    tr[0] = NaN;
    expectSeries(k.rma(tr, 14), ta1("ATR", { high, low, close }, { optInTimePeriod: 14 }));
  });

  it("rma is Tulip's Wilder smoothing", () => {
    expectSeries(k.rma(close, 7), tu("wilders", [close], [7])[0]);
  });

  it.each([10, 16, 36])("hma of length %i is Tulip's Hull average", (n) => {
    // Tulip halves with integer division and takes the floor of the root; these lengths round
    // the same way under both rules.
    expectSeries(k.hma(close, n), tu("hma", [close], [n])[0], { tol: 1e-8 });
  });

  it("vwma is Tulip's volume-weighted average", () => {
    expectSeries(k.vwma(close, k.col(bars, "volume"), 20), tu("vwma", [close, k.col(bars, "volume")], [20])[0]);
  });

  it("stdev about the simple average is TA-Lib's population STDDEV", () => {
    // TA-Lib takes the variance as mean(x^2) - mean(x)^2, whose rounding grows with the price
    // level, so the difference is judged against the prices (near 100); the rescans below hold
    // ours to the exact formula far more tightly.
    for (const n of [2, 20, 50]) {
      expectSeries(k.stdev(close, n, k.sma(close, n)), ta1("STDDEV", { inReal: close }, { optInTimePeriod: n, optInNbDev: 1 }), { scale: 100 });
    }
  });

  it("highest, lowest and trueRange are TA-Lib's MAX, MIN and TRANGE", () => {
    for (const n of [2, 5, 30]) {
      expectSeries(k.highest(high, n), ta1("MAX", { inReal: high }, { optInTimePeriod: n }), { label: "max" });
      expectSeries(k.lowest(low, n), ta1("MIN", { inReal: low }, { optInTimePeriod: n }), { label: "min" });
    }
    // TA-Lib has no value at bar 0, where ours is the bar's own range.
    const tr = k.trueRange(bars);
    expectSeries(tr, ta1("TRANGE", { high, low, close }), { from: 1 });
    expect(tr[0]).toBe(high[0] - low[0]);
  });

  it.each([2, 14, 30])("rsi of length %i is TA-Lib's RSI, first value at position n", (n) => {
    expectSeries(k.rsi(close, n), ta1("RSI", { inReal: close }, { optInTimePeriod: n }));
  });

  it("ema after its seed has faded matches Tulip, which seeds with the first value instead", () => {
    const n = 20;
    expectSeries(k.ema(close, n), tu("ema", [close], [n])[0], { from: n - 1 + fadeBars(1 - 2 / (n + 1)) });
  });
});

describe("kit rules the libraries do not cover", () => {
  it("sma skips leading NaN and then carries a NaN to every later bar", () => {
    expect([...k.sma(S(NaN, NaN, 1, 2, 3), 2)]).toEqual([NaN, NaN, NaN, 1.5, 2.5]);
    expect([...k.sma(S(1, 2, NaN, 4, 5, 6), 2)]).toEqual([NaN, 1.5, NaN, NaN, NaN, NaN]);
    expect([...k.sma(S(1, 2), 3)]).toEqual([NaN, NaN]);
  });

  it("ema and rma step over a NaN wherever it stands", () => {
    expect([...k.ema(S(NaN, 2, 4, NaN, 8), 2)]).toEqual([NaN, NaN, 3, NaN, 8 * (2 / 3) + 3 * (1 / 3)]);
    expect([...k.rma(S(2, NaN, 4, 7), 2)]).toEqual([NaN, NaN, 3, 5]);
    expect([...k.ema(S(1, NaN), 3)]).toEqual([NaN, NaN]);
  });

  /** Plain transcriptions: each bar rescans its window. */
  function wmaRescan(s: Float64Array, n: number): Float64Array {
    const out = new Float64Array(s.length).fill(NaN);
    for (let t = n - 1; t < s.length; t++) {
      let sum = 0;
      for (let i = 0; i < n; i++) sum += s[t - i] * (n - i);
      out[t] = sum / ((n * (n + 1)) / 2);
    }
    return out;
  }
  function stdevRescan(s: Float64Array, n: number, mean: Float64Array): Float64Array {
    const out = new Float64Array(s.length).fill(NaN);
    for (let t = n - 1; t < s.length; t++) {
      let sum = 0;
      for (let i = 0; i < n; i++) sum += (s[t - i] - mean[t]) ** 2;
      out[t] = Math.sqrt(sum / n);
    }
    return out;
  }
  function extremeRescan(s: Float64Array, n: number, high: boolean): Float64Array {
    const out = new Float64Array(s.length).fill(NaN);
    for (let t = n - 1; t < s.length; t++) {
      let m = high ? -Infinity : Infinity;
      for (let i = 0; i < n; i++) {
        const v = s[t - i];
        if (!Number.isNaN(v)) m = high ? Math.max(m, v) : Math.min(m, v);
      }
      out[t] = m;
    }
    return out;
  }

  const gappy = withGaps([0, 1, 500, 1023, 1024, 1700, 1703, 2048]);

  it("windowed functions equal a rescan of every window, NaN inside a window included", () => {
    for (const n of [1, 3, 20]) {
      expectSeries(k.wma(gappy, n), wmaRescan(gappy, n), { label: `wma ${n}` });
      // Deviation about a mean that is not the window's own (callers may pass any mean).
      const mean = k.ema(gappy, n);
      expectSeries(k.stdev(gappy, n, mean), stdevRescan(gappy, n, mean), { label: `stdev ${n}`, tol: 1e-10 });
      expectSeries(k.highest(gappy, n), extremeRescan(gappy, n, true), { label: `highest ${n}` });
      expectSeries(k.lowest(gappy, n), extremeRescan(gappy, n, false), { label: `lowest ${n}` });
    }
  });

  it("highest over a window of NaN only is -Infinity, lowest +Infinity", () => {
    expect([...k.highest(S(NaN, NaN, 3), 2)]).toEqual([NaN, -Infinity, 3]);
    expect([...k.lowest(S(NaN, NaN, 3), 2)]).toEqual([NaN, Infinity, 3]);
  });

  it("stdev of a flat window is exactly the distance of the value from the mean", () => {
    const s = S(1, 5, 2, 2, 2, 2);
    const out = k.stdev(s, 3, k.sma(s, 3));
    expect(out[4]).toBe(0);
    expect(out[5]).toBe(0);
  });

  it("a window of equal values averages to exactly that value after a moving stretch, so the deviation about it is 0", () => {
    // The moving stretch leaves rounding in a running sum; the flat windows must not inherit it.
    const s = new Float64Array(70);
    for (let i = 0; i < 40; i++) s[i] = 1.08 + Math.sin(i) * 0.003;
    s.fill(1.08123, 40);
    const mean = k.sma(s, 20);
    for (const t of [59, 65, 69]) expect(mean[t]).toBe(1.08123);
    expect(mean[58]).not.toBe(1.08123);
    expect(k.stdev(s, 20, mean)[69]).toBe(0);
    // A NaN still ends every later value, flat windows included.
    const holed = s.slice();
    holed[45] = NaN;
    expect(k.sma(holed, 20)[69]).toBeNaN();
  });

  it("hma rounds halves upwards: length 9 uses a 5-bar half average and a 3-bar final one", () => {
    const s = close.subarray(0, 40);
    const raw = new Float64Array(40);
    const half = wmaRescan(s, 5);
    const full = wmaRescan(s, 9);
    for (let t = 0; t < 40; t++) raw[t] = 2 * half[t] - full[t];
    const expected = new Float64Array(40).fill(NaN);
    expected.set(wmaRescan(raw.subarray(8), 3), 8);
    expectSeries(k.hma(s, 9), expected);
  });

  it("vwma weighs a bar of volume 0 as 1, and a NaN only empties the windows holding it", () => {
    const s = S(1, 2, 3, NaN, 5, 6, 7);
    const v = S(0, 1, 2, 1, 1, 3, 0);
    expect([...k.vwma(s, v, 2)]).toEqual([NaN, 1.5, (2 + 6) / 3, NaN, NaN, (5 + 18) / 4, (18 + 7) / 4]);
  });

  it("rsi is 100 on a rising series from position n on, and on a flat one", () => {
    const rising = S(1, 2, 3, 4, 5, 6);
    expect([...k.rsi(rising, 3)]).toEqual([NaN, NaN, NaN, 100, 100, 100]);
    expect([...k.rsi(S(2, 2, 2, 2), 2)]).toEqual([NaN, NaN, 100, 100]);
    expect([...k.rsi(S(1, 2), 5)]).toEqual([NaN, NaN]);
  });

  it("col and the four plain sources are views of the first `length` values, the others new series", () => {
    const spare = barsOf([
      [1, 4, 0.5, 2, 7],
      [2, 5, 1, 3, 8],
    ]);
    const big = { ...spare, close: new Float64Array([2, 3, 99, 99]), length: 2 };
    const c = k.col(big, "close");
    expect([...c]).toEqual([2, 3]);
    expect(c.buffer).toBe(big.close.buffer);
    expect(k.sourceOf(big, 2).buffer).toBe(big.high.buffer);
    expect([...k.sourceOf(big, 4)]).toEqual([2.25, 3]);
    expect([...k.sourceOf(big, 5)]).toEqual([(4 + 0.5 + 2) / 3, 3]);
    expect([...k.sourceOf(big, 6)]).toEqual([(1 + 4 + 0.5 + 2) / 4, (2 + 5 + 1 + 3) / 4]);
    for (const odd of [undefined, 0, 7, -1, 2.5]) expect([...k.sourceOf(big, odd)]).toEqual([2, 3]);
  });

  it("ma picks the average by type index, anything unknown being the simple one", () => {
    const cases: [number | undefined, Float64Array][] = [
      [0, k.sma(close, 10)],
      [1, k.ema(close, 10)],
      [2, k.wma(close, 10)],
      [3, k.rma(close, 10)],
      [4, k.hma(close, 10)],
      [5, k.vwma(close, k.col(bars, "volume"), 10)],
      [undefined, k.sma(close, 10)],
      [9, k.sma(close, 10)],
    ];
    for (const [type, expected] of cases) expect(k.ma(type, close, 10, bars)).toEqual(expected);
  });

  it("input factories", () => {
    expect(k.length()).toEqual({ key: "length", label: "Length", def: 20, min: 1, max: 1000 });
    expect(k.length(9).def).toBe(9);
    expect(k.source()).toMatchObject({ key: "source", label: "Source", def: 0, min: 0, max: 6 });
    expect(k.source().options).toEqual(["Close", "Open", "High", "Low", "HL2", "HLC3", "OHLC4"]);
  });
});
