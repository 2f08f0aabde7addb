// Chart benchmark: builds the page in page/ with the web application's Vite, opens it in
// Debian's Chromium (software canvas, device pixel ratio 1), and prints our chart's first full
// paint and pan frame beside lightweight-charts candlesticks and uPlot lines on the same bars.

import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { runPageBench, uiDir } from "../page-bench.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
const SIZES = sizes.length ? sizes : [3000, 50000, 166650];

const HISTORY_BARS = 1_000_000;

const { rows, history } = await runPageBench({
  pageDir: join(here, "page"),
  benchName: "chartBench",
  args: [SIZES, HISTORY_BARS],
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
console.log("Our first paint is a load into a pane that loaded before (as on a change of symbol or timeframe); 'new pane' is the first load of a pane.");
console.log("");
console.log("     bars |  candles  lw-charts   ours/lw |     line      uPlot  ours/uPlot | new pane: candles     line | crosshair");
console.log("first paint");
for (const r of rows) {
  console.log(`${String(r.n).padStart(9)} | ${ms(r.candles.first)}   ${ms(r.lwc.first)} ${ratio(r.candles.first, r.lwc.first)} | ${ms(r.line.first)}   ${ms(r.uplot.first)}   ${ratio(r.line.first, r.uplot.first)} |           ${ms(r.candles.firstNew)} ${ms(r.line.firstNew)} |`);
}
console.log("pan frame");
for (const r of rows) {
  console.log(`${String(r.n).padStart(9)} | ${ms(r.candles.pan)}   ${ms(r.lwc.pan)} ${ratio(r.candles.pan, r.lwc.pan)} | ${ms(r.line.pan)}   ${ms(r.uplot.pan)}   ${ratio(r.line.pan, r.uplot.pan)} |                            | ${ms(r.candles.cross)}`);
}
console.log("");
console.log("Bars into a pane's columns (line chart's load), ms per load, against a plain copy of the same bytes into memory already touched:");
console.log("value by value, and as one block move (TypedArray set)");
console.log("     bars |  copy-in  plain copy  ratio |  block move  ratio | whole setData");
for (const r of rows) {
  console.log(`${String(r.n).padStart(9)} | ${ms(r.line.copy)}   ${ms(r.line.plainCopy)} ${ratio(r.line.copy, r.line.plainCopy)} |   ${ms(r.line.blockCopy)} ${ratio(r.line.copy, r.line.blockCopy)} | ${ms(r.line.load)}`);
}
console.log("");
const h = history;
const mb = (b) => (b / 1048576).toFixed(1).padStart(7) + " MB";
console.log(`History scrolled back in pages of 4,000 bars to ${h.held.toLocaleString("en-GB")} bars (${h.pages} pages, ${h.ms.toFixed(0)} ms)`);
console.log(`  bar columns: ${h.slots.toLocaleString("en-GB")} slots a column, ${mb(h.columnBytes)}, ${(h.columnBytes / h.held).toFixed(1)} bytes a bar`);
console.log(`  the bars' own size: ${mb(h.barBytes)}, ${(h.barBytes / h.held).toFixed(1)} bytes a bar; ratio ${ratio(h.columnBytes, h.barBytes)}`);
