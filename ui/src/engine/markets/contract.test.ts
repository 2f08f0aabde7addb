import { describe, expect, it } from "vitest";
import { contractMath, formatMoney, hasTickValue, isInverseQuote, moveMoney, moveValue, pipValue, roundLots, tradeError } from "./contract";
import { eurusd, spec, us500, usdjpy, xauusd } from "../../../tests/fixtures/symbol-specs";

describe("contract maths by market", () => {
  it.each([
    // name, symbol, spec, unit value, inverse units, pip, move from, move to, move money, pip value at price
    ["forex", "EURUSD", eurusd, 100_000, 0, 0.0001, 1.1, 1.1025, 250, 10, 1.1],
    ["metal", "XAUUSD", xauusd, 100, 0, 0.01, 2400, 2412.5, 1250, 1, 2400],
    ["index", "US500", us500, 1, 0, 0.01, 5600, 5550, -50, 0.01, 5600],
    ["inverse", "USDJPY", usdjpy, 100_000 / 150, 100_000, 0.01, 150, 151, 100_000 / 151, 100_000 * 0.01 / 150, 150],
  ] as const)("%s %s", (_kind, symbol, s, unit, inverse, pip, from, to, money, pipMoney, price) => {
    const m = contractMath(symbol, s)!;
    expect(m.unitValue).toBeCloseTo(unit, 6);
    expect(m.inverseUnits).toBe(inverse);
    expect(m.pip).toBeCloseTo(pip, 12);
    expect(moveValue(m, from, to)).toBeCloseTo(money, 6);
    expect(pipValue(m, price)).toBeCloseTo(pipMoney, 9);
    expect(moveMoney(symbol, s, from, to)).toBeCloseTo(money, 6);
  });

  it("prices USDJPY from 150.00 to 151.00 at 662.25 a lot", () => {
    expect(moveValue(contractMath("USDJPY", usdjpy)!, 150, 151)).toBeCloseTo(662.25, 2);
  });

  it.each([
    ["matching symbol and a unit value near contract size / price", "USDJPY", usdjpy, true],
    ["lower-case symbol with a suffix", "usdjpy.m", usdjpy, true],
    ["unit value 3 % off the price", "USDJPY", spec({ ...usdjpy, tickValue: (100 / 150) * 1.03 }), false],
    ["no price known", "USDJPY", spec({ ...usdjpy, bid: 0, ask: 0, tickValue: 1 }), true],
    ["only the bid known", "USDJPY", spec({ ...usdjpy, ask: 0 }), true],
    ["account currency not at the start", "JPYUSD", usdjpy, false],
    ["same currencies", "USDUSD", spec({ ...usdjpy, profitCurrency: "USD" }), false],
    ["no contract size", "USDJPY", spec({ ...usdjpy, contractSize: 0 }), false],
    ["account currency not three letters", "USDJPY", spec({ ...usdjpy, accountCurrency: "USDT" }), false],
  ] as const)("inverse quote: %s", (_what, symbol, s, inverse) => {
    expect(isInverseQuote(symbol, s, s.tickValue / s.tickSize)).toBe(inverse);
  });

  it("has no maths without tick size and tick value, and falls back to the contract size", () => {
    const bare = spec({ tickValue: 0, contractSize: 1000 });
    expect(hasTickValue(bare)).toBe(false);
    expect(contractMath("EURUSD", bare)).toBeNull();
    expect(moveMoney("EURUSD", bare, 1, 1.5)).toBe(500);
  });

  it("takes defaults for missing point, steps and maximum", () => {
    const m = contractMath("ABC", spec({ digits: 3, point: 0, volStep: 0, volMin: 0, volMax: 0 }))!;
    expect(m.pip).toBeCloseTo(0.01, 12);
    expect([m.lotStep, m.lotMin, m.lotMax]).toEqual([0.01, 0.01, 0]);
  });
});

describe("roundLots", () => {
  const m = contractMath("EURUSD", spec({ volMax: 10 }))!;
  it.each([
    [0.057, 0.05],
    [12, 10],
    [0.3, 0.3], // 0.3 / 0.01 is 29.999…; must not drop to 0.29
    [0, 0],
    [-1, 0],
    [Number.NaN, 0],
  ])("%f lots", (lots, rounded) => {
    expect(roundLots(m, lots)).toBe(rounded);
  });
});

describe("formatMoney", () => {
  it.each([
    [1234.5, "USD", "+1,234.50 USD"],
    [-0.75, undefined, "-0.75"],
    [0, "EUR", "+0.00 EUR"],
    [-1_234_567.891, "", "-1,234,567.89"],
  ])("%f %s", (amount, currency, text) => {
    expect(formatMoney(amount, currency)).toBe(text);
  });

  it("builds a failed trade result", () => {
    expect(tradeError("No price yet for this symbol.")).toEqual({ ok: false, error: "No price yet for this symbol." });
  });
});
