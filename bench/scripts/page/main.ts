// Re-runs one chart script through the window's real script worker after each live update of
// the last bar, beside the same script run in the page's own thread without the worker.
import { createScriptRunner } from "../../../ui/src/features/scripts/runner";
import { runScriptBody } from "../../../ui/src/worker/run";
import { bars } from "../fixtures";

const CHART = `
indicator({ name: "Bands" });
const len = input("Length", 20);
const mid = ta.sma(close, len);
const dev = ta.stdev(close, len);
plot(mid); plot(ta.add(mid, ta.mul(dev, 2))); plot(ta.sub(mid, ta.mul(dev, 2)));
plot(ta.ema(close, 50));
`;

const runner = createScriptRunner();

const median = (t: number[]) => [...t].sort((a, b) => a - b)[t.length >> 1];

async function measure(n: number, runs: number) {
  const s = bars(n);
  const worker: number[] = [];
  const inPage: number[] = [];
  await runner.runScript({ code: CHART, series: s, params: {}, backtest: null }); // worker start-up
  for (let i = 0; i < runs; i++) {
    s.close[n - 1] += (i % 2 ? 1 : -1) * 0.0001;
    let t = performance.now();
    await runner.runScript({ code: CHART, series: s, params: {}, backtest: null });
    worker.push(performance.now() - t);
    t = performance.now();
    runScriptBody({ code: CHART, series: s, params: {}, backtest: null });
    inPage.push(performance.now() - t);
  }
  return { worker: median(worker), inPage: median(inPage) };
}

(window as unknown as { measure: typeof measure }).measure = measure;
