import { describe, expect, it } from "vitest";
import type { BacktestReport, BacktestStats } from "../../engine/scripts/types";
import type { ClosedTrade } from "../../engine/practice/account";
import { equityGeometry, refusedText, reportFigures, reportLine, resultCells, tradePrices } from "./figures";

const stats = (o: Partial<BacktestStats> = {}): BacktestStats => ({
  net: 1234.5, grossProfit: 2000, grossLoss: 765.5, profitFactor: 2.6127, trades: 12, wins: 7, winRate: 58.333,
  average: 102.875, best: 400, worst: -210.25, maxDrawdown: 512.4, maxDrawdownPct: 4.87, rejected: 0, ...o,
});

const report = (o: Partial<BacktestStats> = {}): BacktestReport => ({
  scriptName: "EMA cross",
  symbol: "EURUSD",
  timeframe: "1 hour",
  digits: 5,
  result: { stats: stats(o), trades: [], equity: new Float64Array(0), equityTime: new Float64Array(0), startBalance: 10_000, endBalance: 11_234.5, currency: "USD", bars: 10_000 },
});

describe("the tester's texts", () => {
  it("writes the head line and the figures", () => {
    expect(reportLine(report(), "en-GB")).toBe("EMA cross on EURUSD, 1 hour, 10,000 bars");
    expect(reportFigures(report(), "en-GB").map((f) => [f.label, f.text, f.sign])).toEqual([
      ["Net profit", "+1,234.50 USD", "up"],
      ["Trades", "12", undefined],
      ["Won", "58.3%", undefined],
      ["Profit factor", "2.61", undefined],
      ["Largest drawdown", "512.40 (4.9%)", undefined],
      ["Average trade", "+102.88", "up"],
      ["Best / worst", "+400.00 / -210.25", undefined],
      ["Final balance", "11,234.50", undefined],
    ]);
    const losing = reportFigures(report({ net: -3, average: -0.5, profitFactor: Infinity }), "en-GB");
    expect(losing.map((f) => f.sign).filter(Boolean)).toEqual(["down", "down"]);
    expect(losing[3].text).toBe("No losses");
  });

  it.each<[Partial<ClosedTrade>, string]>([
    [{ reason: "tp" }, "1.10512 to 1.10873 (target)"],
    [{ reason: "sl" }, "1.10512 to 1.10873 (stop)"],
    [{ reason: "stopout" }, "1.10512 to 1.10873 (stopped out)"],
    [{ reason: "manual" }, "1.10512 to 1.10873"],
  ])("writes a trade closed by %o", (o, want) => {
    expect(tradePrices({ entry: 1.10512, exit: 1.10873, reason: "manual", ...o } as ClosedTrade, 5)).toBe(want);
  });

  it.each([
    [0, ""],
    [1, "1 order was refused (a stop on the wrong side, or not enough margin)."],
    [3, "3 orders were refused (a stop on the wrong side, or not enough margin)."],
  ])("tells %i refused orders", (n, want) => {
    expect(refusedText({ rejected: n })).toBe(want);
  });

  it.each<[Partial<BacktestStats>, ReturnType<typeof resultCells>]>([
    [{}, { net: "+1234.50", pf: "2.61", dd: "4.9%", wins: "58%" }],
    [{ trades: 0, net: 0 }, { net: "+0.00", pf: "-", dd: "4.9%", wins: "-" }],
    [{ net: -7.125, profitFactor: Infinity }, { net: "-7.13", pf: "no losses", dd: "4.9%", wins: "58%" }],
  ])("writes the optimiser's cells of %o", (o, want) => {
    expect(resultCells(stats(o))).toEqual(want);
  });
});

describe("the equity curve", () => {
  it("draws nothing for one point", () => {
    expect(equityGeometry([10_000], 10_000, 200, 100)).toBeNull();
  });

  it("spans the start balance and the equity, every k-th point and always the last", () => {
    const g = equityGeometry([100, 110, 90, 120, 130], 100, 100, 112)!;
    // range 90..130: y = 6 + (130 - v) / 40 * 100
    expect(g.points).toEqual([[0, 6 + 75], [25, 6 + 50], [50, 106], [75, 6 + 25], [100, 6]]);
    expect([g.baseY, g.rising]).toEqual([81, true]);
    const dense = equityGeometry(Float64Array.from({ length: 1002 }, (_, i) => 100 - i), 100, 100, 50)!;
    expect(dense.points.length).toBe(202);
    expect(dense.points.at(-1)![0]).toBe(100);
    expect(dense.rising).toBe(false);
    expect(equityGeometry([5, 5], 5, 10, 20)!.points).toEqual([[0, 6], [10, 6]]);
  });
});
