// The optimiser as the dialog runs it (one awaited backtest at a time through the window's real
// script worker, publishing as it goes) beside the same backtests run back to back in one worker.
import { createScriptRunner } from "../../../ui/src/features/scripts/runner";
import { combinations, optimise, planRuns } from "../../../ui/src/engine/scripts/optimiser";
import { bars, SETUP, SMA_CROSS } from "../fixtures";

const INPUTS = [
  { label: "Fast", def: 20, value: 20 },
  { label: "Slow", def: 50, value: 50 },
];
// 25 x 20 = 500 runs.
const RANGES = {
  Fast: { vary: true, from: "5", to: "29", step: "1" },
  Slow: { vary: true, from: "40", to: "59", step: "1" },
};

async function optimiser(n: number) {
  const series = bars(n);
  const plan = planRuns(INPUTS, RANGES);
  const runner = createScriptRunner();
  await runner.runScript({ code: SMA_CROSS, series: bars(100), params: {}, backtest: SETUP }); // worker start-up
  let results = 0;
  const t = performance.now();
  const outcome = await optimise({
    code: SMA_CROSS,
    params: {},
    varied: plan.varied,
    total: plan.runs,
    prepare: async () => ({ series, setup: SETUP }),
    run: (req, ms) => runner.runScript(req, ms),
    timeoutMs: 90_000,
    live: () => true,
    publish: (r) => (results = r.length),
  });
  const ms = performance.now() - t;
  if (outcome.problem || results !== plan.runs) throw new Error(`optimiser: ${outcome.problem} (${results} results)`);
  return { ms, runs: plan.runs };
}

async function batch(n: number) {
  const series = bars(n);
  const plan = planRuns(INPUTS, RANGES);
  const params = [...combinations(plan.varied)];
  const worker = new Worker(new URL("./batch-worker.ts", import.meta.url), { type: "module" });
  const once = (msg: unknown) =>
    new Promise<{ trades: number }>((resolve) => {
      worker.onmessage = (ev) => resolve(ev.data);
      worker.postMessage(msg);
    });
  await once({ code: SMA_CROSS, series: bars(100), setup: SETUP, params: [{}] }); // worker start-up
  const t = performance.now();
  await once({ code: SMA_CROSS, series, setup: SETUP, params });
  const ms = performance.now() - t;
  worker.terminate();
  return { ms, runs: params.length };
}

async function run(n: number) {
  // Reference first, then the optimiser, then the reference again: the slower reference counts.
  const a = await batch(n);
  const o = await optimiser(n);
  const b = await batch(n);
  return { optimiser: o.ms, batch: Math.max(a.ms, b.ms), runs: o.runs };
}

(window as unknown as { optimiserBench: { run: typeof run } }).optimiserBench = { run };
