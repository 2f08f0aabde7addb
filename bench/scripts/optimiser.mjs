// The optimiser of 500 backtests over 20,000 bars through the real script worker in Debian's
// Chromium, beside the same backtests run back to back in one worker. Goal: within 2x.
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { runPageBench } from "../page-bench.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const r = await runPageBench({ pageDir: join(here, "page"), benchName: "optimiserBench", args: [20_000], input: "optimiser.html", name: "optimiser" });
const ratio = r.optimiser / r.batch;
console.log(
  `optimiser, ${r.runs} backtests over 20,000 bars in Chromium's script worker: ${r.optimiser.toFixed(0)} ms   reference same backtests back to back in one worker: ${r.batch.toFixed(0)} ms   ratio ${ratio.toFixed(2)} (goal within 2x)`,
);
