import { describe, expect, it } from "vitest";
import { mathsKit } from "../engine/indicators/kit";
import { spec } from "../../tests/fixtures/symbol-specs";
import { PLOT_MESSAGE, runRequest, runScriptBody, transferablesOf } from "./run";
import type { BacktestSetup, ScriptRequest, ScriptResult, ScriptSeries } from "../engine/scripts/types";
import { fixtureBars } from "../../tests/fixtures/script-bars";

const eur = spec();
const SETUP: BacktestSetup = { spec: eur, symbol: "EURUSD", startBalance: 10_000, commissionPerLot: 3, spread: 0.0001, volume: 0.1 };

function run(code: string, over: Partial<ScriptRequest> = {}, bars = fixtureBars(40)): ScriptResult {
  return runScriptBody({ code, series: bars, params: {}, backtest: null, ...over });
}

const SMA_CROSS = `
strategy({ name: "SMA cross" });
const fast = ta.sma(close, input("Fast", 3));
const slow = ta.sma(close, input("Slow", 8));
strategy.onBar((i) => {
  if (ta.crossover(fast, slow, i)) { strategy.closeAll(); strategy.buy(); }
  else if (ta.crossunder(fast, slow, i)) { strategy.closeAll(); strategy.sell(); }
});
`;

interface Trade { side: "buy" | "sell"; entry: number; exit: number; profit: number }

/** The SMA cross worked out bar by bar from the rules of the fills, without the account. */
function expectedSmaCross(s: ScriptSeries, fastN: number, slowN: number, setup: BacktestSetup) {
  const n = s.close.length;
  const avg = (k: number, i: number) => {
    if (i < k - 1) return NaN;
    let sum = 0;
    for (let j = i - k + 1; j <= i; j++) sum += s.close[j];
    return sum / k;
  };
  const unit = setup.spec.tickValue / setup.spec.tickSize;
  const vol = setup.volume;
  const fee = setup.commissionPerLot * vol;
  const trades: Trade[] = [];
  let pos: { side: "buy" | "sell"; entry: number } | null = null;
  let pending: "buy" | "sell" | null = null;
  let balance = setup.startBalance;
  let peak = balance;
  let maxDd = 0;
  let maxDdPct = 0;
  const closeAt = (bid: number) => {
    if (!pos) return;
    const exit = pos.side === "buy" ? bid : bid + setup.spread;
    const move = pos.side === "buy" ? exit - pos.entry : pos.entry - exit;
    const profit = move * unit * vol - 2 * fee;
    trades.push({ side: pos.side, entry: pos.entry, exit, profit });
    balance += profit;
    pos = null;
  };
  const equity: number[] = [];
  for (let b = 0; b < n; b++) {
    if (pending) {
      closeAt(s.open[b]);
      pos = { side: pending, entry: pending === "buy" ? s.open[b] + setup.spread : s.open[b] };
      pending = null;
    }
    const f0 = avg(fastN, b - 1), s0 = avg(slowN, b - 1), f1 = avg(fastN, b), s1 = avg(slowN, b);
    if (b > 0 && f0 <= s0 && f1 > s1) pending = "buy";
    else if (b > 0 && f0 >= s0 && f1 < s1) pending = "sell";
    if (b === n - 1) pending = null;
    const c = s.close[b];
    let eq = balance;
    if (pos) {
      const p = pos as { side: "buy" | "sell"; entry: number };
      eq += (p.side === "buy" ? c - p.entry : p.entry - (c + setup.spread)) * unit * vol - fee;
    }
    equity.push(eq);
    if (eq > peak) peak = eq;
    if (peak - eq > maxDd) {
      maxDd = peak - eq;
      maxDdPct = ((peak - eq) / peak) * 100;
    }
  }
  closeAt(s.close[n - 1]);
  equity[n - 1] = balance;
  return { trades, balance, equity, maxDd, maxDdPct };
}

describe("the worker's body", () => {
  it("backtests an SMA cross: fills at the next open, closes the rest at the last close, and sums the trades", () => {
    const bars = fixtureBars(120);
    const r = run(SMA_CROSS, { backtest: SETUP }, bars);
    const want = expectedSmaCross(bars, 3, 8, SETUP);
    expect(r.isStrategy).toBe(true);
    const bt = r.backtest!;
    expect(want.trades.map((t) => Math.sign(t.profit))).toContain(1);
    expect(want.trades.map((t) => Math.sign(t.profit))).toContain(-1);
    expect(bt.trades.map((t) => t.side)).toEqual(want.trades.map((t) => t.side));
    bt.trades.forEach((t, i) => {
      expect(t.entry).toBeCloseTo(want.trades[i].entry, 10);
      expect(t.exit).toBeCloseTo(want.trades[i].exit, 10);
      expect(t.profit).toBeCloseTo(want.trades[i].profit, 8);
    });
    expect(bt.trades.at(-1)!.reason).toBe("manual");
    const profits = want.trades.map((t) => t.profit);
    const gp = profits.filter((p) => p > 0).reduce((a, b) => a + b, 0);
    const gl = profits.filter((p) => p <= 0).reduce((a, b) => a - b, 0);
    const wins = profits.filter((p) => p > 0).length;
    const net = want.balance - SETUP.startBalance;
    expect(bt.stats.trades).toBe(profits.length);
    expect(bt.stats.wins).toBe(wins);
    expect(bt.stats.net).toBeCloseTo(net, 8);
    expect(bt.stats.grossProfit).toBeCloseTo(gp, 8);
    expect(bt.stats.grossLoss).toBeCloseTo(gl, 8);
    expect(bt.stats.profitFactor).toBeCloseTo(gp / gl, 8);
    expect(bt.stats.winRate).toBeCloseTo((wins / profits.length) * 100, 10);
    expect(bt.stats.average).toBeCloseTo(net / profits.length, 8);
    expect(bt.stats.best).toBeCloseTo(Math.max(0, ...profits), 8);
    expect(bt.stats.worst).toBeCloseTo(Math.min(0, ...profits), 8);
    expect(bt.stats.maxDrawdown).toBeCloseTo(want.maxDd, 8);
    expect(bt.stats.maxDrawdownPct).toBeCloseTo(want.maxDdPct, 8);
    expect(bt.stats.rejected).toBe(0);
    expect(bt.endBalance).toBeCloseTo(want.balance, 8);
    expect([...bt.equity].map((v) => +v.toFixed(6))).toEqual(want.equity.map((v) => +v.toFixed(6)));
    expect([...bt.equityTime]).toEqual([...bars.time]);
    expect(bt.currency).toBe("USD");
    expect(bt.bars).toBe(120);
  });

  it.each([
    ["a number", "plot(5)", null],
    ["a plain list", "plot([1, 2, 3])", PLOT_MESSAGE],
    ["a series of another length", "plot(new Float64Array(bars - 1))", PLOT_MESSAGE],
  ])("plots %s", (_, code, error) => {
    if (error) {
      expect(() => run(code)).toThrow(error);
      return;
    }
    const r = run(code);
    expect([...r.plots[0].data]).toEqual(new Array(40).fill(5));
    expect(r.plots[0]).toMatchObject({ title: "Plot 1", color: "#5aa9e6", kind: "line" });
  });

  it("lists one input per label with the first default, and returns the given value or each call's own default", () => {
    const code = `log(input("Len", 10, { min: 1 }), input("Len", 30), input("Other", 2))`;
    const plain = run(code);
    expect(plain.inputs).toEqual([{ label: "Len", def: 10, value: 10, min: 1 }, { label: "Other", def: 2, value: 2 }]);
    expect(plain.logs).toEqual(["10 30 2"]);
    expect(run(code, { params: { Len: 7, Other: NaN } }).logs).toEqual(["7 7 2"]);
  });

  it("keeps 100 log lines and writes numbers rounded to 6 decimals", () => {
    const r = run(`for (let i = 0; i < 101; i++) log("n", i, 1 / 3, true);`);
    expect(r.logs.length).toBe(100);
    expect(r.logs[99]).toBe("n 99 0.333333 true");
  });

  it("runs a strategy without a setup as a plain script: its orders are never placed", () => {
    const r = run(`strategy.onBar(() => strategy.buy()); strategy({ name: "S" });`);
    expect(r).toMatchObject({ isStrategy: true, backtest: null, name: "S" });
  });

  it.each([
    ["an order placed on the last bar never fills", `strategy.onBar((i) => { if (i === bars - 1) strategy.buy(); })`, { trades: 0, profitFactor: 0, best: 0, worst: 0 }],
    ["a losing-only run has best 0 and a profit factor of 0", `strategy.onBar((i) => { if (i === 0) strategy.buy(); })`, { trades: 1, profitFactor: 0, best: 0, wins: 0 }],
    ["a winning-only run has an infinite profit factor", `strategy.onBar((i) => { if (i === 0) strategy.buy(); })`, { trades: 1, profitFactor: Infinity, worst: 0, wins: 1 }],
    ["a refused placement is counted", `strategy.onBar((i) => { if (i === 0) strategy.buy({ volume: 0 }); })`, { trades: 0, rejected: 1 }],
  ])("%s", (name, code, want) => {
    const n = 5;
    const rising = name.includes("winning");
    const s: ScriptSeries = {
      time: Float64Array.from({ length: n }, (_, i) => 1_700_000_000 + i * 60),
      open: Float64Array.from({ length: n }, (_, i) => (rising ? 1.1 + i * 0.01 : 1.1 - i * 0.01)),
      high: new Float64Array(n), low: new Float64Array(n), close: new Float64Array(n), volume: new Float64Array(n),
    };
    for (let i = 0; i < n; i++) {
      s.close[i] = s.open[i] + (rising ? 0.005 : -0.005);
      s.high[i] = Math.max(s.open[i], s.close[i]);
      s.low[i] = Math.min(s.open[i], s.close[i]);
    }
    const r = run(code, { backtest: SETUP }, s);
    expect(r.backtest!.stats).toMatchObject(want);
  });

  it("fills a stop loss reached inside a bar at its own price", () => {
    const s = fixtureBars(3);
    s.open.set([1.1, 1.1, 1.1]);
    s.close.set([1.1, 1.1, 1.101]);
    s.high.set([1.1, 1.1, 1.102]);
    s.low.set([1.1, 1.1, 1.095]);
    const r = run(`strategy.onBar((i) => { if (i === 0) strategy.buy({ sl: 1.098 }); })`, { backtest: SETUP }, s);
    expect(r.backtest!.trades.map((t) => [t.reason, t.exit])).toEqual([["sl", 1.098]]);
  });

  it.each([
    ["a thrown error", "const a = 1;\n\nthrow new Error('boom');", "boom", 3],
    ["a bad plot", "const a = 1;\nplot([1]);", PLOT_MESSAGE, 2],
    ["an error inside a callback", "strategy.onBar(() => {\n  null.x;\n});", null, 2],
    ["a reference to nothing", "nothing();", "nothing is not defined", 1],
  ])("reports %s with the line of the user's code", (_, code, message, line) => {
    const reply = runRequest({ id: 9, req: { code, series: fixtureBars(10), params: {}, backtest: SETUP } });
    expect(reply.ok).toBe(false);
    if (reply.ok) return;
    expect(reply.id).toBe(9);
    if (message) expect(reply.error).toBe(message);
    expect(reply.line).toBe(line);
  });
});

describe("ta", () => {
  const bars = fixtureBars(60);
  const ta = (code: string, s = bars) => run(`plot(${code})`, {}, s).plots[0].data;

  it("follows the series kit for the averages and the plain rsi", () => {
    expect([...ta("ta.sma(close, 5)")]).toEqual([...mathsKit.sma(bars.close, 5)]);
    expect([...ta("ta.wma(close, 5)")]).toEqual([...mathsKit.wma(bars.close, 5)]);
    const rsi = mathsKit.rsi(bars.close, 14);
    ta("ta.rsi(close, 14)").forEach((v, i) => (Number.isNaN(rsi[i]) ? expect(v).toBeNaN() : expect(v).toBeCloseTo(rsi[i], 9)));
  });

  it("gives NaN for an extreme whose window holds a NaN, unlike the kit", () => {
    const s = fixtureBars(8);
    s.close.set([1, 5, NaN, 2, 3, 4, 1, 0]);
    expect([...ta("ta.highest(close, 3)", s)]).toEqual([NaN, NaN, NaN, NaN, NaN, 4, 4, 4]);
    expect([...ta("ta.lowest(close, 2)", s)]).toEqual([NaN, 1, NaN, NaN, 2, 3, 1, 0]);
    expect([...ta("ta.change(close, 2)", s)]).toEqual([NaN, NaN, NaN, -3, NaN, 2, -2, -4]);
  });

  it("takes numbers for series in the element-wise maths and the crosses", () => {
    const s = fixtureBars(3);
    s.close.set([1, 2, 3]);
    expect([...ta("ta.sub(10, ta.mul(close, 2))", s)]).toEqual([8, 6, 4]);
    expect(run("log(ta.crossover(close, 1.5, 1), ta.crossover(close, 1.5, 2), ta.crossunder(2.5, close, 2), ta.crossover(close, 0, 0))", {}, s).logs).toEqual([
      "true false true false",
    ]);
  });
});

describe("the reply's transfer list", () => {
  it("lists every buffer once, copying plots that share one with the bars or with each other", () => {
    const bars = fixtureBars(10);
    const req = { code: "const a = ta.sma(close, 2); plot(close); plot(a); plot(a); plot(5);", series: bars, params: {}, backtest: null };
    const reply = runRequest({ id: 1, req });
    const list = transferablesOf(reply, req);
    if (!reply.ok) throw new Error(reply.error);
    const plots = reply.result.plots.map((p) => p.data);
    expect(new Set(list).size).toBe(4);
    expect(new Set(plots.map((p) => p.buffer)).size).toBe(4);
    expect(plots[0]).not.toBe(bars.close);
    expect([...plots[0]]).toEqual([...bars.close]);
    expect([...plots[2]]).toEqual([...plots[1]]);
    for (const b of Object.values(bars)) expect(list).not.toContain(b.buffer);
  });
});
