// Script runtime benchmark: the worker's body on a backtest of an SMA cross over 200,000 bars and
// on a chart script re-run over 50,000 bars after a live update of the last bar, each beside a
// reference measured in the same run (a bare loop of the same strategy without the account; the
// series kit's own averages for the chart script).

import { performance } from "node:perf_hooks";
import { mathsKit } from "../../ui/src/engine/indicators/kit";
import { runScriptBody } from "../../ui/src/worker/run";
import type { ScriptSeries } from "../../ui/src/engine/scripts/types";
import { bars, SETUP, SMA_CROSS } from "./fixtures";

function copy(s: ScriptSeries): ScriptSeries {
  return {
    time: s.time.slice(), open: s.open.slice(), high: s.high.slice(),
    low: s.low.slice(), close: s.close.slice(), volume: s.volume.slice(),
  };
}

function median(f: () => void, runs: number): number {
  const t: number[] = [];
  for (let i = 0; i < runs; i++) {
    const a = performance.now();
    f();
    t.push(performance.now() - a);
  }
  t.sort((a, b) => a - b);
  return t[t.length >> 1];
}

const CHART = `
indicator({ name: "Bands" });
const len = input("Length", 20);
const mid = ta.sma(close, len);
const dev = ta.stdev(close, len);
plot(mid); plot(ta.add(mid, ta.mul(dev, 2))); plot(ta.sub(mid, ta.mul(dev, 2)));
plot(ta.ema(close, 50));
`;

/** The same SMA cross as a bare loop: next-open fills, no account, no stops or swaps. */
function bareCross(s: ScriptSeries): number {
  const fast = mathsKit.sma(s.close, 20);
  const slow = mathsKit.sma(s.close, 50);
  let side = 0;
  let entry = 0;
  let pending = 0;
  let pnl = 0;
  for (let i = 0; i < s.close.length; i++) {
    if (pending) {
      if (side) pnl += side * (s.open[i] - entry);
      side = pending;
      entry = s.open[i];
      pending = 0;
    }
    if (i > 0 && fast[i - 1] <= slow[i - 1] && fast[i] > slow[i]) pending = 1;
    else if (i > 0 && fast[i - 1] >= slow[i - 1] && fast[i] < slow[i]) pending = -1;
  }
  return pnl;
}

const big = bars(200_000);
let trades = 0;
const backtest = median(() => {
  const r = runScriptBody({ code: SMA_CROSS, series: copy(big), params: {}, backtest: SETUP });
  trades = r.backtest!.stats.trades;
}, 7);
const bare = median(() => void bareCross(big), 7);
console.log(`backtest, SMA 20/50 cross, 200,000 bars (${trades} trades): ${backtest.toFixed(1)} ms   reference bare loop without the account: ${bare.toFixed(1)} ms`);

const chartBars = bars(50_000);
let tick = 0;
const rerun = median(() => {
  // A live update moves the last bar's close; the page copies the bars and the script recomputes.
  chartBars.close[chartBars.close.length - 1] += (tick++ % 2 ? 1 : -1) * 0.0001;
  runScriptBody({ code: CHART, series: copy(chartBars), params: {}, backtest: null });
}, 21);
const kit = median(() => {
  const mid = mathsKit.sma(chartBars.close, 20);
  mathsKit.stdev(chartBars.close, 20, mid);
  mathsKit.ema(chartBars.close, 50);
}, 21);
console.log(`chart script re-run after a live update, 50,000 bars, 4 plots: ${rerun.toFixed(2)} ms   reference series kit's sma, stdev and ema alone: ${kit.toFixed(2)} ms`);
