// The reference: the optimiser's backtests run back to back inside one worker, the bars posted
// once and no page between the runs.
import { runScriptBody } from "../../../ui/src/worker/run";
import type { BacktestSetup, ScriptSeries } from "../../../ui/src/engine/scripts/types";

interface Batch {
  code: string;
  series: ScriptSeries;
  setup: BacktestSetup;
  params: Record<string, number>[];
}

self.addEventListener("message", (ev: MessageEvent<Batch>) => {
  const { code, series, setup, params } = ev.data;
  let trades = 0;
  for (const p of params) trades += runScriptBody({ code, series, params: p, backtest: setup }).backtest!.stats.trades;
  (self as unknown as Worker).postMessage({ trades });
});
