// Specifications shaped like the ones terminals report, shared by the markets and practice tests.
import type { SymbolSpec } from "./types";

export function spec(over: Partial<SymbolSpec> = {}): SymbolSpec {
  return {
    digits: 5, point: 0.00001, contractSize: 100_000, tickSize: 0.00001, tickValue: 1,
    volMin: 0.01, volMax: 100, volStep: 0.01, marginPerLot: 0, swapLong: 0, swapShort: 0,
    swapMode: 1, swap3day: 3, stopsLevel: 0, spread: 10, leverage: 100, bid: 0, ask: 0,
    profitCurrency: "USD", accountCurrency: "USD",
    ...over,
  };
}

export const eurusd = spec({ bid: 1.1, ask: 1.1001 });
export const xauusd = spec({ digits: 2, point: 0.01, contractSize: 100, tickSize: 0.01, tickValue: 1, bid: 2400, ask: 2400.3 });
export const us500 = spec({ digits: 2, point: 0.01, contractSize: 1, tickSize: 0.25, tickValue: 0.25, volMin: 0.1, volStep: 0.1, volMax: 50, bid: 5600, ask: 5600.5 });
/** USDJPY on a USD account: the tick value follows 1 / price. */
export const usdjpy = spec({
  digits: 3, point: 0.001, contractSize: 100_000, tickSize: 0.001, tickValue: 100 / 150,
  profitCurrency: "JPY", accountCurrency: "USD", bid: 150, ask: 150,
});
