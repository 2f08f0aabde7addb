// Chart benchmark: builds the page in page/ with the web application's Vite, opens it in
// Debian's Chromium (software canvas, device pixel ratio 1), and prints our chart's first full
// paint and pan frame beside lightweight-charts candlesticks and uPlot lines on the same bars.

import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { runPageBench, uiDir } from "../page-bench.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
const SIZES = sizes.length ? sizes : [3000, 50000, 166650];

const rows = await runPageBench({
  pageDir: join(here, "page"),
  benchName: "chartBench",
  args: [SIZES],
  name: "chart",
  vite: {
    resolve: {
      alias: {
        "lightweight-charts": join(uiDir, "node_modules/lightweight-charts/dist/lightweight-charts.production.mjs"),
        uplot: join(uiDir, "node_modules/uplot/dist/uPlot.esm.js"),
      },
    },
  },
});

const ms = (v) => v.toFixed(2).padStart(8);
const ratio = (a, b) => (a / b).toFixed(2).padStart(6) + "x";
console.log("Chart paint, 1200 x 600 px canvas, ratio 1, Chromium software canvas; median ms (first paint of 5, pan of 30 frames)");
console.log("");
console.log("     bars |  candles  lw-charts   ours/lw |     line      uPlot  ours/uPlot | crosshair | bars copied in");
console.log("first paint");
for (const r of rows) {
  console.log(`${String(r.n).padStart(9)} | ${ms(r.candles.first)}   ${ms(r.lwc.first)} ${ratio(r.candles.first, r.lwc.first)} | ${ms(r.line.first)}   ${ms(r.uplot.first)}   ${ratio(r.line.first, r.uplot.first)} |           | ${ms(r.line.copy)}`);
}
console.log("pan frame");
for (const r of rows) {
  console.log(`${String(r.n).padStart(9)} | ${ms(r.candles.pan)}   ${ms(r.lwc.pan)} ${ratio(r.candles.pan, r.lwc.pan)} | ${ms(r.line.pan)}   ${ms(r.uplot.pan)}   ${ratio(r.line.pan, r.uplot.pan)} | ${ms(r.candles.cross)}`);
}
