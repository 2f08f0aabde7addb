// Bars and an account set-up shared by the script benches: a seeded random walk of one-minute
// bars, and EURUSD on a USD account.
import type { BacktestSetup, ScriptSeries } from "../../ui/src/engine/scripts/types";

export function bars(n: number): ScriptSeries {
  let x = 12345;
  const rnd = () => (x = (x * 16807) % 2147483647) / 2147483647;
  const a = () => new Float64Array(n);
  const s: ScriptSeries = { time: a(), open: a(), high: a(), low: a(), close: a(), volume: a() };
  let p = 1.1;
  for (let i = 0; i < n; i++) {
    const o = p;
    const c = o + (rnd() - 0.5) * 0.002;
    s.time[i] = 1_600_000_000 + i * 60;
    s.open[i] = o;
    s.close[i] = c;
    s.high[i] = Math.max(o, c) + rnd() * 0.0005;
    s.low[i] = Math.min(o, c) - rnd() * 0.0005;
    s.volume[i] = 100;
    p = c;
  }
  return s;
}

export const SETUP: BacktestSetup = {
  spec: {
    digits: 5, point: 0.00001, contractSize: 100_000, tickSize: 0.00001, tickValue: 1, volMin: 0.01, volMax: 100,
    volStep: 0.01, marginPerLot: 0, swapLong: -2, swapShort: -1, swapMode: 1, swap3day: 3, stopsLevel: 0, spread: 10,
    leverage: 100, bid: 0, ask: 0, profitCurrency: "USD", accountCurrency: "USD",
  } as BacktestSetup["spec"],
  symbol: "EURUSD",
  startBalance: 10_000,
  commissionPerLot: 3,
  spread: 0.0001,
  volume: 0.1,
};

export const SMA_CROSS = `
strategy({ name: "SMA cross" });
const fast = ta.sma(close, input("Fast", 20));
const slow = ta.sma(close, input("Slow", 50));
plot(fast); plot(slow);
strategy.onBar((i) => {
  if (ta.crossover(fast, slow, i)) { strategy.closeAll(); strategy.buy(); }
  else if (ta.crossunder(fast, slow, i)) { strategy.closeAll(); strategy.sell(); }
});
`;
