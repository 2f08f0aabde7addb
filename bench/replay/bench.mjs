// Replay benchmark: builds the page in page/ with the web application's Vite, opens it in
// Debian's Chromium (software canvas, device pixel ratio 1), and prints the frames a second of a
// tick replay at the highest speed on a busy simulated day beside the same chart painting the
// same bars without a replay.

import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { runPageBench } from "../page-bench.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [rateArg, secondsArg] = process.argv.slice(2).map(Number);
const RATE = rateArg > 0 ? rateArg : 4;
const SECONDS = secondsArg > 0 ? secondsArg : 6;

const r = await runPageBench({ pageDir: join(here, "page"), benchName: "replayBench", args: [RATE, SECONDS], name: "replay" });

const f = (v, d = 1) => v.toFixed(d).padStart(7);
console.log(`Replay, 1200 x 600 px canvas, ratio 1, Chromium software canvas; ${r.bars} one-minute bars from ${r.ticks} ticks (${RATE} a second on average), ${SECONDS} s each`);
console.log("");
console.log("run                          | frames/s | work ms median | work ms p95 | bars played | prices to the account | goal");
console.log(`tick replay at 10 bars/s     | ${f(r.replay.fps)}  | ${f(r.replay.workMedian, 2)}        | ${f(r.replay.workP95, 2)}     | ${String(r.replay.bars).padStart(11)} | ${String(r.replay.prices).padStart(21)} | 60 frames/s`);
console.log(`same bars, no replay         | ${f(r.still.fps)}  | ${f(r.still.workMedian, 2)}        | ${f(r.still.workP95, 2)}     | ${"-".padStart(11)} | ${"-".padStart(21)} |`);
if (!(r.replay.bars > 0 && r.replay.prices > 0)) {
  console.error("The replay did not play: no bars or prices were replayed.");
  process.exit(1);
}
