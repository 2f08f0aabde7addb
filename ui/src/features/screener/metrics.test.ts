import { describe, expect, it } from "vitest";
import { clickSort, scanMetrics, screenerPresets, sortScreenerRows, type ScreenerRow } from "./metrics";

/** Bars from closes; high and low one above and below unless flat. */
const bars = (closes: number[], flat = false) => {
  const out = new Float64Array(closes.length * 6);
  closes.forEach((c, i) => out.set([i * 60, c, flat ? c : c + 1, flat ? c : c - 1, c, 1], i * 6));
  return out;
};
const ramp = (n: number, from = 100) => Array.from({ length: n }, (_, i) => from + i);

describe("scanMetrics", () => {
  it("needs two bars and a positive last close", () => {
    expect(scanMetrics(bars([100]))).toBeNull();
    expect(scanMetrics(bars([100, 0]))).toBeNull();
  });

  it.each([
    [15, { rsi: null, atr: null, sma50: null, sma200: null, change20: null }],
    [100, { sma200: null }],
  ])("with %i bars leaves out what needs more", (n, nulls) => {
    const m = scanMetrics(bars(ramp(n)))!;
    for (const [k, v] of Object.entries(nulls)) expect(m[k as keyof typeof m]).toBe(v);
    if (n === 100) expect(m.sma50).not.toBeNull();
  });

  it("works out changes, RSI, ATR and range on a steady rise", () => {
    const m = scanMetrics(bars(ramp(30)))!;
    expect(m.last).toBe(129);
    expect(m.change).toBeCloseTo((129 / 128 - 1) * 100, 10);
    expect(m.change5).toBeCloseTo((129 / 124 - 1) * 100, 10);
    expect(m.change20).toBeCloseTo((129 / 109 - 1) * 100, 10);
    expect(m.rsi).toBe(100); // never a loss
    // true range of each bar: max(2, |high - prev close| = 2, |low - prev close| = 0) = 2
    expect(m.atr).toBeCloseTo((2 / 129) * 100, 10);
    expect(m.range).toBeCloseTo(((129 - 99) / (130 - 99)) * 100, 10);
  });

  it("gives In range 50 when the highest high equals the lowest low", () => {
    expect(scanMetrics(bars([5, 5, 5], true))!.range).toBe(50);
  });
});

const row = (name: string, rsi: number | null, change = 0): ScreenerRow =>
  ({ symbol: { name, desc: "", path: "", digits: 2, selected: true }, rsi, change }) as unknown as ScreenerRow;

describe("sorting and presets", () => {
  it("puts null figures last in both directions", () => {
    const rows = [row("A", null), row("B", 40), row("C", 80)];
    expect(sortScreenerRows(rows, { col: "rsi", desc: true }).map((r) => r.symbol.name)).toEqual(["C", "B", "A"]);
    expect(sortScreenerRows(rows, { col: "rsi", desc: false }).map((r) => r.symbol.name)).toEqual(["B", "C", "A"]);
  });

  it("flips the sorted column; others start largest first, Symbol A to Z", () => {
    expect(clickSort({ col: "change", desc: true }, "change")).toEqual({ col: "change", desc: false });
    expect(clickSort({ col: "change", desc: true }, "rsi")).toEqual({ col: "rsi", desc: true });
    expect(clickSort({ col: "change", desc: true }, "symbol")).toEqual({ col: "symbol", desc: false });
  });

  it("RSI above 70 sorts by RSI largest first; Everything keeps the sort", () => {
    const above = screenerPresets.find((p) => p.label === "RSI above 70")!;
    expect(above.sort).toEqual({ col: "rsi", desc: true });
    expect(above.passes(row("X", 70))).toBe(true);
    expect(above.passes(row("X", null))).toBe(false);
    expect(screenerPresets[0]!.sort).toBeNull();
  });
});
