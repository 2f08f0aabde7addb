import { describe, expect, it } from "vitest";
import { writeTime } from "../../base/times";
import { barsOf, randomBars } from "../../../tests/fixtures/fixture-bars";
import { ta1, tu } from "../../../tests/fixtures/reference";
import {
  analyzeMarket,
  averageTrueRange,
  clusterLevels,
  describeCandles,
  emaLine,
  findImbalances,
  findSwings,
  lastStructureBreak,
  readTrend,
  referencePrices,
  rsiLast,
  sessionRanges,
  type Swing,
} from "./analysis";
import { systemPrompt } from "./instructions";
import { barColumns } from "./tooltime";

const DAY = 86400;
/** Bars from [high, low] pairs, with open and close inside them. */
const hl = (rows: [number, number][], start?: number, step?: number) => barsOf(rows.map(([h, l]) => [l, h, l, (h + l) / 2]), start, step);
const swing = (price: number, time = 0, kind: Swing["kind"] = "low"): Swing => ({ index: 0, time, price, kind });

describe("market measurements against independent calculations", () => {
  const bars = randomBars(400, { seed: 11 });

  it("average true range is the plain mean of the last 14 true ranges", () => {
    const tr = ta1("TRANGE", { high: bars.high, low: bars.low, close: bars.close });
    const want = Array.from(tr.slice(-14)).reduce((a, b) => a + b, 0) / 14;
    expect(averageTrueRange(bars)).toBeCloseTo(want, 10);
    expect(averageTrueRange(barsOf([[1, 3, 0.5, 2]]))).toBe(2.5);
    expect(averageTrueRange(barsOf([]))).toBe(0);
  });

  it("the exponential average starts from the first value and follows Tulip's", () => {
    const [want] = tu("ema", [bars.close], [20]);
    const got = emaLine(bars.close, 20);
    for (const i of [0, 1, 19, 200, 399]) expect(got[i]).toBeCloseTo(want[i], 9);
  });

  it("the relative strength follows TA-Lib's and is 100 on a series that only rises", () => {
    const want = ta1("RSI", { inReal: bars.close }, { optInTimePeriod: 14 });
    expect(rsiLast(bars.close)).toBeCloseTo(want[want.length - 1], 8);
    expect(rsiLast(Array.from({ length: 30 }, (_, i) => 10 + i))).toBe(100);
    expect(rsiLast(Array.from({ length: 14 }, (_, i) => i))).toBeNull();
  });
});

describe("swings, levels and structure", () => {
  it("marks only the second of two equal highs, and a bar can be a high and a low", () => {
    const double = hl([[1, 0.5], [2, 0.6], [5, 0.7], [3, 0.8], [5, 0.9], [2, 1], [1, 1.1]]);
    expect(findSwings(double, 2).map((s) => [s.index, s.kind])).toEqual([[4, "high"]]);
    const both = hl([[2, 1], [3, 0.9], [9, 0.1], [3, 0.9], [2, 1]]);
    expect(findSwings(both, 2).map((s) => s.kind)).toEqual(["high", "low"]);
  });

  it("clusters swings within the tolerance of the cluster's lowest price", () => {
    const bars = hl([[2, 0.5]]);
    const one = clusterLevels(bars, [swing(1.09, 3), swing(1.0, 1), swing(1.05, 2)], 0.1);
    expect(one).toHaveLength(1);
    expect(one[0].price).toBeCloseTo(1.0467, 4);
    expect(one[0]).toMatchObject({ touches: 3, firstTime: 1, lastTime: 3, role: "support" });
    expect(clusterLevels(bars, [swing(1.0), swing(1.11)], 0.1).map((l) => l.price)).toEqual([1.11, 1.0]);
  });

  it("keeps the levels with most touches, the newest on a tie, listed from the top", () => {
    const bars = hl([[10, 5]]);
    const swings = [swing(1), swing(1), swing(3, 100), swing(5, 200), swing(7, 300), swing(7)];
    expect(clusterLevels(bars, swings, 0.1, 3).map((l) => [l.price, l.touches, l.role])).toEqual([
      [7, 2, "support"],
      [5, 1, "support"],
      [1, 2, "support"],
    ]);
  });

  it.each([
    [[1, 2], [0.5, 0.6], "higher highs and higher lows"],
    [[2, 1], [0.6, 0.5], "lower highs and lower lows"],
    [[2, 1], [0.5, 0.6], "contracting: lower highs and higher lows"],
    [[1, 2], [0.6, 0.5], "expanding: higher highs and lower lows"],
    [[1, 1], [0.5, 0.6], "mixed swings"],
    [[2], [0.5, 0.6], "mixed swings"],
  ])("reads highs %j and lows %j as %s", (highs, lows, structure) => {
    const swings = [...highs.map((p) => swing(p, 0, "high")), ...lows.map((p) => swing(p, 0, "low"))];
    expect(readTrend(randomBars(60), swings).structure).toBe(structure);
  });

  it("calls a trend up only with the close and fast average above the slow one and a rising swing", () => {
    const rising = barsOf(Array.from({ length: 80 }, (_, i) => [100 + i, 101 + i, 99 + i, 100.5 + i]));
    const up = [swing(150, 0, "low"), swing(160, 0, "low")];
    expect(readTrend(rising, up).direction).toBe("up");
    expect(readTrend(rising, []).direction).toBe("sideways");
    const t = readTrend(rising, up);
    expect(t.aboveEma50Pct).toBeCloseTo(((179.5 - t.ema50) / t.ema50) * 100, 10);
  });

  it("finds the later of the breaks above the last high and below the last low", () => {
    const bars = barsOf([
      [5, 6, 4, 5],
      [5, 9, 5, 8], // swing high 9
      [6, 7, 2, 3], // swing low 2
      [3, 8, 3, 7],
      [7, 10, 6, 9.5], // first close above 9
      [9, 9, 1, 1.5], // first close below 2
    ]);
    const swings = [{ index: 1, time: bars.time[1], price: 9, kind: "high" as const }, { index: 2, time: bars.time[2], price: 2, kind: "low" as const }];
    expect(lastStructureBreak(bars, swings)).toEqual({ direction: "down", level: 2, swingTime: bars.time[2], time: bars.time[5] });
    expect(lastStructureBreak(barsOf(Array.from({ length: 6 }, () => [5, 6, 4, 5])), swings)).toBeNull();
  });
});

describe("candles and imbalances", () => {
  it("describes the last three bars' shapes", () => {
    const bars = barsOf([
      [10, 10.5, 9.5, 10.2],
      [10.2, 10.4, 9.6, 9.8], // down
      [9.7, 11, 9.6, 10.9], // engulfs, wide range
      [10.5, 10.9, 9.7, 10.51], // doji, inside bar
      [10.5, 10.6, 9, 10.3], // long lower wick, still forming
    ]);
    expect(describeCandles(bars, 0.5)).toEqual([
      `${writeTime(bars.time[2])} up: bullish engulfing, wide-range bullish bar`,
      `${writeTime(bars.time[3])} up: doji (indecision), inside bar`,
      `${writeTime(bars.time[4])} down (still forming): long lower wick (lower prices rejected)`,
    ]);
    expect(describeCandles(barsOf([[1, 2, 0.5, 1.5], [1, 1, 1, 1]]), 1)).toEqual([]);
  });

  it("reports what later bars left open of a gap, and not a gap they filled", () => {
    const open = hl([[10, 9], [10.5, 9.5], [12, 11], [12.5, 10.4], [13, 11.2]]);
    expect(findImbalances(open, 1)).toEqual([{ kind: "bullish", top: 10.4, bottom: 10, time: open.time[1] }]);
    const filled = hl([[10, 9], [10.5, 9.5], [12, 11], [11, 9.9]]);
    expect(findImbalances(filled, 1)).toEqual([]);
    const down = hl([[10, 9], [9.5, 8.5], [8, 7], [8.6, 7]]);
    expect(findImbalances(down, 1)).toEqual([{ kind: "bearish", top: 9, bottom: 8.6, time: down.time[1] }]);
    expect(findImbalances(down, 5)).toEqual([]);
  });
});

describe("reference prices and sessions", () => {
  const monday = Date.UTC(2026, 11, 7) / 1000;

  it("gives today, yesterday, this week and last week from daily bars", () => {
    const rows = [
      [1, 1.5, 0.9, 1.2], // Thu
      [1.2, 1.6, 1.1, 1.3], // Fri
      [1.3, 1.4, 1.0, 1.05], // Mon
      [1.05, 1.7, 1.02, 1.6], // Tue
    ];
    const times = [monday - 4 * DAY, monday - 3 * DAY, monday, monday + DAY];
    const bars = barsOf(rows);
    times.forEach((t, i) => ((bars.time as Float64Array)[i] = t));
    expect(referencePrices(bars, 2)).toEqual({
      today: { date: "2026-12-08", open: 1.05, high: 1.7, low: 1.02 },
      previousDay: { date: "2026-12-07", high: 1.4, low: 1.0, close: 1.05 },
      thisWeek: { open: 1.3, high: 1.7, low: 1.0 },
      previousWeek: { high: 1.6, low: 0.9, close: 1.3 },
    });
    expect(referencePrices(barsOf(rows.slice(2), monday, DAY), 2)).toBeNull();
    const weekOnly = barsOf(rows.concat([[1.6, 1.8, 1.5, 1.7]]).slice(2), monday, DAY);
    expect(referencePrices(weekOnly, 2)).not.toHaveProperty("previousWeek");
  });

  it("counts the sessions in UTC hours from the broker's clock", () => {
    const offset = 2 * 3600;
    const start = monday + offset + 6 * 3600 + 45 * 60; // 08:45 broker time is 06:45 UTC
    const bars = barsOf(Array.from({ length: 4 }, (_, i) => [1, 1.1 + i, 0.9 - i / 10, 1]), start, 900);
    const s = sessionRanges(bars, offset, 2) as Record<string, unknown>;
    expect(s.asia).toEqual({ high: 1.1, low: 0.9, from: "2026-12-07 08:45", to: "2026-12-07 08:45" });
    expect(s.london).toEqual({ high: 4.1, low: 0.6, from: "2026-12-07 09:00", to: "2026-12-07 09:30" });
    expect(s.newYork).toBeNull();
    expect(sessionRanges(barsOf([]), 0, 2)).toBeNull();
  });
});

describe("analyzeMarket", () => {
  it("says only the count under 20 bars", () => {
    expect(analyzeMarket(randomBars(19), 5)).toEqual({ bars: 19, note: "Too few bars to measure anything." });
  });

  it("gives its figures in order, rounded to the symbol's digits", () => {
    const bars = randomBars(300, { seed: 5 });
    const m = analyzeMarket(bars, 3);
    expect(Object.keys(m).filter((k) => k !== "lastBreakOfStructure")).toEqual([
      "bars", "from", "to", "lastClose", "trend", "atr14", "atrPctOfPrice", "volatility", "rsi14", "rangeHigh", "rangeLow",
      "positionInRangePct", "changePct", "swings", "levels", "unfilledImbalances", "lastCandles",
    ]);
    const hi = Math.max(...bars.high);
    const lo = Math.min(...bars.low);
    const close = bars.close[299];
    expect(m.rangeHigh).toEqual({ price: Number(hi.toFixed(3)), time: writeTime(bars.time[bars.high.indexOf(hi)]) });
    expect(m.positionInRangePct).toBe(Math.round(((close - lo) / (hi - lo)) * 100));
    expect(m.changePct).toEqual({
      last10Bars: Number((((close - bars.close[289]) / bars.close[289]) * 100).toFixed(2)),
      last50Bars: Number((((close - bars.close[249]) / bars.close[249]) * 100).toFixed(2)),
    });
    expect((m.swings as unknown[]).length).toBeLessThanOrEqual(10);
    expect((m.levels as unknown[]).length).toBeLessThanOrEqual(6);
    expect(m.lastClose).toBe(Number(close.toFixed(3)));
  });

  it("reads flat columns of whole bars", () => {
    expect(barColumns([1, 2, 3, 1, 2, 9, 2, 3]).length).toBe(1);
    expect(Array.from(barColumns([1, 2, 3, 1, 2, 9]).volume)).toEqual([9]);
  });
});

describe("the instructions", () => {
  const now = new Date(Date.UTC(2026, 11, 13, 12));

  it("names look_at_chart only when the model may look", () => {
    const plain = systemPrompt(false, now);
    expect(plain).not.toContain("look_at_chart");
    expect(plain).toMatch(/so everything is in view\.\n/);
    const looking = systemPrompt(true, now);
    expect(looking).toContain("so everything is in view; then look_at_chart");
    expect(looking).toMatch(/Two looks are the most a request needs[^.]*\.\n/);
  });

  it("begins as the assistant, dates itself and holds every heading as its own line", () => {
    const text = systemPrompt(true, now);
    expect(text.startsWith("You are the AI Trader inside Zentavira, a desktop charting app for traders.")).toBe(true);
    expect(text).toMatch(/Today is Sunday,? 13 December 2026\./);
    const lines = text.split("\n");
    for (const h of ["Reading the request", "How to work", "Brokers", "Several charts", "Fundamentals and news", "A trade idea", "Drawing a professional chart", "Trading", "Your reply"]) {
      expect(lines).toContain(h);
    }
  });
});
