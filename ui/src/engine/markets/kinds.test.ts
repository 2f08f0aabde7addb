import { describe, expect, it } from "vitest";
import { currencyPair, symbolClass, symbolKey } from "./kinds";

describe("symbolClass", () => {
  it.each([
    // name, path, desc, kind
    ["XAUUSD", "Forex\\Majors", "Gold vs US Dollar", "Metals"],
    ["EURUSD.m", "", "", "Forex"],
    ["BTCUSD", "", "", "Crypto"],
    ["#BTCUSD", "", "", "Crypto"],
    ["ABC", "Crypto\\Alt", "", "Crypto"],
    ["XYZ", "Metals\\Spot", "", "Metals"],
    ["GOLD.m", "", "", "Metals"],
    ["USOIL", "Indices", "", "Energies"],
    ["XNGUSD", "", "", "Energies"],
    ["ABC", "CFD\\Oil", "", "Energies"],
    ["US500.cash", "", "", "Indices"],
    ["ABC", "CFD\\Cash", "", "Indices"],
    ["SOMETHING", "", "Some Index", "Indices"],
    ["GER40", "", "", "Indices"],
    ["AAPL", "Stocks\\US", "", "Stocks"],
    ["AAPL", "", "Apple Inc. share", "Stocks"],
    ["ABCDEF", "FX\\Exotics", "", "Forex"],
    ["USDTRY", "", "", "Forex"],
    ["AAPL", "", "", "Other"],
    ["EURXYZ", "", "", "Other"],
  ])("%s in %j (%j) is %s", (name, path, desc, kind) => {
    expect(symbolClass({ name, path, desc })).toBe(kind);
  });
});

describe("currencyPair", () => {
  it.each([
    ["EURUSD", ["EUR", "USD"]],
    ["eur/usd.m", ["EUR", "USD"]],
    ["USDCNH", ["USD", "CNH"]],
    ["XAUUSD", null],
    ["EURUS", null],
  ])("%s", (name, pair) => {
    expect(currencyPair(name)).toEqual(pair);
  });

  it("keys a symbol by terminal and name", () => {
    expect(symbolKey("t1", "EURUSD")).toBe("t1|EURUSD");
  });
});
