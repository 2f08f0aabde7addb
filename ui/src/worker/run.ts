// The worker's body as a plain function: one request in, one reply out. It builds the script's
// environment, runs the user's code as the body of a strict function, and for a strategy with a
// backtest setup replays the bars through a practice account, the same class the page trades on.

import { PracticeAccount, type Side, type OrderKind } from "../engine/practice/account";
import { makeTa } from "./ta";
import type {
  BacktestResult,
  BacktestSetup,
  BacktestStats,
  ScriptInput,
  ScriptPlot,
  ScriptRequest,
  ScriptResult,
  WorkerReply,
  WorkerRequest,
} from "../engine/scripts/types";

const PARAMS = ["open", "high", "low", "close", "volume", "time", "bars", "ta", "input", "plot", "hline", "indicator", "strategy", "log"];
const PALETTE = ["#5aa9e6", "#e8b24a", "#b388ff", "#4dd0e1", "#ff8a65", "#4fc3a1", "#f06a6a"];
const MAX_LOGS = 100;
const KEY = "backtest";
export const PLOT_MESSAGE = "plot() needs a series with one value per bar, such as the result of ta.sma(close, 20).";

function compile(code: string): (...args: unknown[]) => unknown {
  return new Function(...PARAMS, `"use strict";\n${code}`) as (...args: unknown[]) => unknown;
}

// Where a line of the user's code lands in the compiled function depends on the engine's own
// wrapper, so it is measured once with a script that fails on its first line.
let wrapperLines: number | null | undefined;

/** The line in the compiled function where `e` arose, or null when nothing names one. */
function compiledLine(e: unknown): number | null {
  if (!(e instanceof Error)) return null;
  // V8 names the compiled function's frame in the stack as "<anonymous>:line:column".
  const m = e.stack ? /<anonymous>:(\d+):\d+/.exec(e.stack) : null;
  if (m) return Number(m[1]);
  // JavaScriptCore (the desktop program's web view on Linux) names no place for such a frame,
  // but gives the error the line it was thrown at, with no source address when that line is
  // the user's code (an error thrown inside this worker's own functions carries the bundle's).
  const at = e as Error & { line?: unknown; sourceURL?: unknown };
  return typeof at.line === "number" && at.sourceURL === undefined ? at.line : null;
}

function lineOffset(): number | null {
  if (wrapperLines === undefined) {
    try {
      compile("throw new Error();")();
      wrapperLines = null;
    } catch (e) {
      const at = compiledLine(e);
      wrapperLines = at === null ? null : at - 1;
    }
  }
  return wrapperLines;
}

/** The user's line of an exception, counted from 1; null when its stack names none. */
export function errorLine(e: unknown): number | null {
  const at = compiledLine(e);
  const off = lineOffset();
  if (at === null || off === null) return null;
  return Math.max(1, at - off);
}

function logText(v: unknown): string {
  if (typeof v === "number") return String(Math.round(v * 1e6) / 1e6);
  return String(v);
}

interface OrderOptions {
  volume?: number;
  kind?: OrderKind;
  price?: number;
  sl?: number;
  tp?: number;
  side?: Side;
}

function optNumber(v: unknown): number | undefined {
  return typeof v === "number" ? v : undefined;
}

/** Runs one request; never throws. */
export function runRequest(msg: WorkerRequest): WorkerReply {
  try {
    return { id: msg.id, ok: true, result: runScriptBody(msg.req) };
  } catch (e) {
    const error = e instanceof Error ? e.message : String(e);
    return { id: msg.id, ok: false, error, line: errorLine(e) };
  }
}

export function runScriptBody(req: ScriptRequest): ScriptResult {
  const { series, params } = req;
  const setup = req.backtest;
  const bars = series.close.length;
  const result: ScriptResult = {
    name: "",
    overlay: true,
    inputs: [],
    plots: [],
    levels: [],
    isStrategy: false,
    backtest: null,
    logs: [],
  };

  const account = new PracticeAccount(setup ? setup.startBalance : 10_000);
  if (setup) {
    account.commissionPerLot = setup.commissionPerLot;
    account.setSpec(KEY, setup.spec);
  }
  let rejected = 0;
  let queue: (() => void)[] = [];
  let onBar: ((i: number) => void) | null = null;

  const place = (side: Side, o: OrderOptions | undefined) => {
    if (!setup) return;
    const opts = o ?? {};
    queue.push(() => {
      const kind = opts.kind === "limit" || opts.kind === "stop" ? opts.kind : undefined;
      const r = account.place({
        key: KEY,
        symbol: setup.symbol,
        side,
        volume: optNumber(opts.volume) ?? setup.volume,
        kind,
        price: optNumber(opts.price),
        sl: optNumber(opts.sl) ?? null,
        tp: optNumber(opts.tp) ?? null,
      });
      if (!r.ok) rejected++;
    });
  };

  const input = (label: string, def: number, o?: { min?: number; max?: number; step?: number }) => {
    const given = params[label];
    const value = typeof given === "number" && Number.isFinite(given) ? given : def;
    if (!result.inputs.some((x) => x.label === label)) {
      const entry: ScriptInput = { label, def, value };
      if (o?.min !== undefined) entry.min = o.min;
      if (o?.max !== undefined) entry.max = o.max;
      if (o?.step !== undefined) entry.step = o.step;
      result.inputs.push(entry);
    }
    return value;
  };

  const plot = (s: unknown, o?: { title?: string; color?: string; kind?: string }) => {
    let data: Float64Array;
    if (typeof s === "number") data = new Float64Array(bars).fill(s);
    else if (s instanceof Float64Array && s.length === bars) data = s;
    else throw new Error(PLOT_MESSAGE);
    const pos = result.plots.length;
    const p: ScriptPlot = {
      title: o?.title ?? `Plot ${pos + 1}`,
      color: o?.color ?? PALETTE[pos % PALETTE.length],
      kind: o?.kind ?? "line",
      data,
    };
    result.plots.push(p);
  };

  const hline = (v: number) => {
    result.levels.push(v);
  };

  const indicator = (o?: { name?: string; overlay?: boolean }) => {
    if (o?.name) result.name = String(o.name);
    if (o?.overlay !== undefined) result.overlay = !!o.overlay;
  };

  const strategy = (o?: { name?: string; overlay?: boolean }) => indicator(o);
  Object.defineProperties(strategy, {
    onBar: {
      value: (f: (i: number) => void) => {
        if (typeof f !== "function") throw new Error("strategy.onBar() needs a function of the bar index.");
        onBar = f;
        result.isStrategy = true;
      },
    },
    buy: { value: (o?: OrderOptions) => place("buy", o) },
    sell: { value: (o?: OrderOptions) => place("sell", o) },
    order: {
      value: (o?: OrderOptions) => {
        const side = o?.side;
        if (side !== "buy" && side !== "sell") throw new Error('strategy.order() needs a side, "buy" or "sell".');
        place(side, o);
      },
    },
    closeAll: { value: () => queue.push(() => account.closeAll()) },
    cancelAll: {
      value: () =>
        queue.push(() => {
          for (const o of [...account.orders]) account.cancel(o.id);
        }),
    },
    position: { get: () => account.positions.reduce((s, p) => s + (p.side === "buy" ? p.volume : -p.volume), 0) },
    openProfit: { get: () => account.positions.reduce((s, p) => s + p.profit, 0) },
    equity: { get: () => account.equity },
    balance: { get: () => account.balance },
  });

  const log = (...values: unknown[]) => {
    if (result.logs.length < MAX_LOGS) result.logs.push(values.map(logText).join(" "));
  };

  const fn = compile(req.code);
  fn(series.open, series.high, series.low, series.close, series.volume, series.time, bars, makeTa(bars), input, plot, hline, indicator, strategy, log);

  const callback = onBar as ((i: number) => void) | null;
  if (callback && setup) {
    const drain = () => {
      if (queue.length === 0) return;
      const run = queue;
      queue = [];
      for (const act of run) act();
    };
    result.backtest = backtest(series, setup, account, callback, drain, () => rejected, () => (queue = []));
  }
  return result;
}

function backtest(
  s: ScriptRequest["series"],
  setup: BacktestSetup,
  account: PracticeAccount,
  onBar: (i: number) => void,
  drain: () => void,
  rejected: () => number,
  dropQueue: () => void,
): BacktestResult {
  const n = s.close.length;
  const spread = setup.spread;
  const equity = new Float64Array(n);
  let peak = setup.startBalance;
  let maxDd = 0;
  let maxDdPct = 0;
  for (let b = 0; b < n; b++) {
    const t = s.time[b] * 1000;
    const o = s.open[b];
    const c = s.close[b];
    account.onQuote(KEY, t, o, o + spread, true, false);
    drain();
    const up = c >= o;
    const first = up ? s.low[b] : s.high[b];
    const second = up ? s.high[b] : s.low[b];
    account.onQuote(KEY, t + 1, first, first + spread, true, true);
    account.onQuote(KEY, t + 2, second, second + spread, true, true);
    account.onQuote(KEY, t + 3, c, c + spread, true, true);
    onBar(b);
    const eq = account.equity;
    equity[b] = eq;
    if (eq > peak) peak = eq;
    if (peak - eq > maxDd) {
      maxDd = peak - eq;
      maxDdPct = peak > 0 ? ((peak - eq) / peak) * 100 : 0;
    }
  }
  dropQueue();
  account.closeAll();
  if (n > 0) equity[n - 1] = account.equity;

  const trades = account.history;
  let grossProfit = 0;
  let grossLoss = 0;
  let wins = 0;
  let best = 0;
  let worst = 0;
  for (const tr of trades) {
    if (tr.profit > 0) {
      grossProfit += tr.profit;
      wins++;
    } else grossLoss -= tr.profit;
    if (tr.profit > best) best = tr.profit;
    if (tr.profit < worst) worst = tr.profit;
  }
  const net = account.balance - setup.startBalance;
  const count = trades.length;
  const stats: BacktestStats = {
    net,
    grossProfit,
    grossLoss,
    profitFactor: grossLoss > 0 ? grossProfit / grossLoss : grossProfit > 0 ? Infinity : 0,
    trades: count,
    wins,
    winRate: count ? (wins / count) * 100 : 0,
    average: count ? net / count : 0,
    best,
    worst,
    maxDrawdown: maxDd,
    maxDrawdownPct: maxDdPct,
    rejected: rejected(),
  };
  return {
    stats,
    trades: [...trades],
    equity,
    equityTime: s.time.slice(),
    startBalance: setup.startBalance,
    endBalance: account.balance,
    currency: setup.spec.accountCurrency,
    bars: n,
  };
}

/**
 * The buffers to transfer back with a reply. A plot that shares its buffer with the request's bars,
 * with another plot or with a larger array is copied first, so each plot arrives as its own array
 * and no buffer is listed twice.
 */
export function transferablesOf(reply: WorkerReply, req?: ScriptRequest): Transferable[] {
  if (!reply.ok) return [];
  const seen = new Set<ArrayBufferLike>();
  if (req) for (const a of Object.values(req.series)) seen.add(a.buffer);
  const out: Transferable[] = [];
  const own = (a: Float64Array): Float64Array => {
    const fresh = seen.has(a.buffer) || a.byteOffset !== 0 || a.byteLength !== a.buffer.byteLength ? a.slice() : a;
    seen.add(fresh.buffer);
    out.push(fresh.buffer as ArrayBuffer);
    return fresh;
  };
  for (const p of reply.result.plots) p.data = own(p.data);
  const bt = reply.result.backtest;
  if (bt) {
    bt.equity = own(bt.equity);
    bt.equityTime = own(bt.equityTime);
  }
  return out;
}
