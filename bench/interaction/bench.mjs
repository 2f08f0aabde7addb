// Chart interaction benchmark: builds the page in page/ with the web application's Vite, opens it
// in Debian's Chromium (software canvas, device pixel ratio 1), and prints the pointer-move and
// drag-pan frames of our chart with drawings beside the same frames with none.

import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { runPageBench } from "../page-bench.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [barsArg, drawingsArg] = process.argv.slice(2).map(Number);
const BARS = barsArg > 0 ? barsArg : 50_000;
const DRAWINGS = drawingsArg > 0 ? drawingsArg : 200;

const r = await runPageBench({ pageDir: join(here, "page"), benchName: "interactionBench", args: [BARS, DRAWINGS], name: "interaction" });

const ms = (v) => v.toFixed(3).padStart(8);
const ratio = (a, b) => (a / b).toFixed(2).padStart(6) + "x";
console.log(`Chart interaction, 1200 x 600 px canvas, ratio 1, Chromium software canvas, ${BARS} bars; median ms of ${r.frames} frames`);
console.log("");
console.log(`frame          | ${String(DRAWINGS).padStart(4)} drawings | no drawings | ratio  | goal`);
console.log(`pointer move   | ${ms(r.move.drawings)}      | ${ms(r.move.none)}    | ${ratio(r.move.drawings, r.move.none)} | < 2 ms`);
console.log(`drag-pan       | ${ms(r.pan.drawings)}      | ${ms(r.pan.none)}    | ${ratio(r.pan.drawings, r.pan.none)} | < 8 ms`);
