// Drawings benchmark: builds the page in page/ with the web application's Vite, opens it
// in Debian's Chromium (software canvas, device pixel ratio 1), and prints the frame that repaints
// the whole picture with a mix of drawings beside the same frame with none.

import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { runPageBench } from "../page-bench.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const perTool = process.argv.includes("--tools");
const dashed = process.argv.includes("--dashed");
const byOp = process.argv.includes("--ops");
const [barsArg, drawingsArg] = process.argv.slice(2).filter((a) => !a.startsWith("--")).map(Number);
const BARS = barsArg > 0 ? barsArg : 50_000;
const DRAWINGS = drawingsArg > 0 ? drawingsArg : 200;

const ms = (v) => v.toFixed(3).padStart(8);

/** The rows of drawings spread over the history, beside those in view alone. */
function spreadTable(r, none) {
  console.log(`${`  spread over ${BARS} bars`.padEnd(29)}| ${ms(r.spreadAll)}      | ${ms(none)}    | ${ms(r.spreadAll - none)} | within 1.25x of the ${r.inView} in view alone: ${(r.spreadAll / r.spreadAlone).toFixed(2)}x | script ${ms(r.scriptAll)}`);
  console.log(`${`  only the ${r.inView} in view`.padEnd(29)}| ${ms(r.spreadAlone)}      | ${ms(none)}    | ${ms(r.spreadAlone - none)} |                                       | script ${ms(r.scriptAlone)}`);
  console.log("");
  console.log(`The spread rows: ${DRAWINGS} drawings of the mix over the ${BARS} bars, the view scrolling 1/4 bar a frame; ${r.inView} in view at the first and the last frame of every round, as their tools report (the run fails on any other count): ${r.reaching} moved at least 500 bars back that still reach the plot from there (${r.reachingTypes || "none"}) and ${r.placed} over the visible bars; the others at least 500 bars back at the prices of the bars there. The row under it paints the ${r.inView} in view alone; the charts of the two rows and one with no drawings take turns frame by frame, each figure the round of 60 frames with the lowest median.`);
}

if (process.argv.includes("--spread")) {
  // The spread rows alone: five interleaved rounds, each figure the lowest median.
  const r = await runPageBench({ pageDir: join(here, "page"), benchName: "drawingsBench", args: [BARS, DRAWINGS, false, false, false, true], name: "drawings", isolated: true });
  console.log(`Drawings spread over the history, 1200 x 600 px canvas, ratio 1, Chromium software canvas; median ms of 60 frames, the lowest of five rounds, the charts taking turns frame by frame`);
  console.log("");
  console.log(`frame                        | drawings      | no drawings | added    | goal`);
  spreadTable(r, r.spreadNone);
  process.exit(0);
}

if (byOp) {
  // Where the scrolling frame's drawing time goes, by kind of canvas call.
  const r = await runPageBench({ pageDir: join(here, "page"), benchName: "drawingsBench", args: [BARS, DRAWINGS, false, false, true], name: "drawings", isolated: true });
  console.log(`The view scrolling 1/4 bar a frame, ${BARS} bars, ${DRAWINGS} drawings (canvas calls wrapped, so script is dearer than in the main table) (the lowest tenth of each kind's frames): ${r.whole.toFixed(1)} ms a frame, ${r.none.toFixed(1)} ms with no drawings; two figures with nothing left out differ by ${r.noise.toFixed(1)} ms`);
  console.log("Each kind of call the drawings make: calls a frame, their size a frame (characters of text, or pixels of bounding box cut to the canvas), and the ms the frame saves with them left out (script and pixels)");
  console.log("");
  console.log(`${"kind".padEnd(42)} ${"calls".padStart(7)} ${"size".padStart(11)} ${"ms".padStart(6)}  tools making most, calls a frame`);
  for (const k of r.kinds) console.log(`${k.kind.padEnd(42)} ${k.calls.toFixed(1).padStart(7)} ${Math.round(k.size).toString().padStart(11)} ${Number.isNaN(k.ms) ? "     -" : k.ms.toFixed(1).padStart(6)}  ${k.tools}`);
  process.exit(0);
}

if (perTool) {
  // Each tool alone: what one drawing of it adds to a frame that paints every drawing again.
  const each = drawingsArg > 0 ? drawingsArg : 24;
  const list = await runPageBench({ pageDir: join(here, "page"), benchName: "drawingsBench", args: [BARS, each, true, dashed], name: "drawings", isolated: true });
  console.log(`Each tool alone, ${each} drawings of it${dashed ? " in the dashed line style" : ""} over ${BARS} bars, the view scrolling 1/4 bar a frame; ms added per drawing (median frame less the frame with none, over ${each}), dearest first, and of that the script's part (until the frame is handed to the canvas; the rest is drawing it)`);
  console.log("");
  let sum = 0;
  for (const t of list) {
    sum += t.ms;
    console.log(`${t.type.padEnd(14)} ${t.ms.toFixed(3).padStart(7)} ${t.script.toFixed(3).padStart(7)}`);
  }
  console.log("");
  console.log(`one drawing of every tool: ${sum.toFixed(2)} ms`);
  process.exit(0);
}

/** The live chart's rows. */
function liveTable(r) {
  console.log(`Live chart, ${BARS} bars, 50 ticks a second at 60 frames a second, ${r.liveCount} anchored volume profiles and ${r.liveCount} anchored VWAPs; ms of ${r.liveFrames} frames`);
  console.log("");
  console.log("frame          | with the tools | without  | added    | goal         | the tools without ticks | added by the ticks");
  for (const k of ["median", "p95", "worst"]) {
    const goal = k === "median" ? "< 4 ms added" : "            ";
    console.log(`${k.padEnd(14)} | ${ms(r.liveTools[k])}       | ${ms(r.liveNone[k])} | ${ms(r.liveTools[k] - r.liveNone[k])} | ${goal} | ${ms(r.stillTools[k])}                | ${ms(r.liveTools[k] - r.stillTools[k])}`);
  }
}

if (process.argv.includes("--live")) {
  // The live chart's rows alone: five interleaved rounds, each figure the round with the lowest median.
  liveTable(await runPageBench({ pageDir: join(here, "page"), benchName: "drawingsBench", args: [BARS, DRAWINGS, false, false, false, false, true], name: "drawings", isolated: true }));
  process.exit(0);
}

const r = await runPageBench({ pageDir: join(here, "page"), benchName: "drawingsBench", args: [BARS, DRAWINGS], name: "drawings", isolated: true });

console.log(`Drawings, 1200 x 600 px canvas, ratio 1, Chromium software canvas, ${BARS} bars, ${DRAWINGS} drawings of ${r.tools} tools; median ms of ${r.frames} frames`);
console.log("");
console.log(`frame                        | ${String(DRAWINGS).padStart(4)} drawings | no drawings | added    | goal`);
console.log(`whole picture, view still    | ${ms(r.drawings)}      | ${ms(r.none)}    | ${ms(r.drawings - r.none)} | < 4 ms added`);
console.log(`a tick on the newest bar     | ${ms(r.tickDrawings)}      | ${ms(r.tickNone)}    | ${ms(r.tickDrawings - r.tickNone)} |`);
console.log(`${`  ${r.barlessTools} tools reading no bars`.padEnd(29)}| ${ms(r.tickBarless)}      | ${ms(r.tickNone)}    | ${ms(r.tickBarless - r.tickNone)} | < 4 ms added`);
console.log(`${"a drawing dragged".padEnd(29)}| ${ms(r.drag)}      | ${ms(r.none)}    | ${ms(r.drag - r.none)} | < 4 ms added`);
console.log(`view scrolling 1/4 bar       | ${ms(r.movingDrawings)}      | ${ms(r.movingNone)}    | ${ms(r.movingDrawings - r.movingNone)} |`);
console.log(`${"  its canvas calls alone".padEnd(29)}| ${ms(r.movingCalls)}      | ${ms(r.movingNone)}    | ${ms(r.movingCalls - r.movingNone)} |`);
console.log(`${"  the same, lines 1 px wide".padEnd(29)}| ${ms(r.movingThin)}      | ${ms(r.movingNone)}    | ${ms(r.movingThin - r.movingNone)} |`);
spreadTable(r, r.spreadNone);
console.log("");
console.log(`The scrolling frame's drawings ask the canvas ${r.asked.calls} calls and ${r.asked.settings} settings; the two rows under it hand the canvas the same calls and settings with no drawing code running (the first as asked, the second with every line 1 px wide at most): what they add is the canvas's own cost.`);
console.log("");
liveTable(r);
