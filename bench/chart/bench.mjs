// Chart benchmark: builds the page in page/ with the web application's Vite, opens it in
// Debian's Chromium (software canvas, device pixel ratio 1), and prints our chart's first full
// paint and pan frame beside lightweight-charts candlesticks and uPlot lines on the same bars.

import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = resolve(here, "../../ui");
const require = createRequire(join(uiDir, "package.json"));
const load = (name) => import(pathToFileURL(require.resolve(name)).href);
const { build } = await load("vite");
const pw = await load("playwright-core");
const chromium = pw.chromium ?? pw.default.chromium;

const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
const SIZES = sizes.length ? sizes : [3000, 50000, 166650];

const dist = mkdtempSync(join(tmpdir(), "zv-chart-bench-"));
try {
  await build({
    root: join(here, "page"),
    configFile: false,
    logLevel: "warn",
    base: "/",
    resolve: {
      alias: {
        "lightweight-charts": join(uiDir, "node_modules/lightweight-charts/dist/lightweight-charts.production.mjs"),
        uplot: join(uiDir, "node_modules/uplot/dist/uPlot.esm.js"),
      },
    },
    build: { outDir: dist, emptyOutDir: true, minify: true },
  });

  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run", "--js-flags=--expose-gc"],
  });
  const context = await browser.newContext({ viewport: { width: 1300, height: 700 }, deviceScaleFactor: 1 });
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  await context.route("http://zentavira.localhost/**", async (route) => {
    let rel = normalize(decodeURIComponent(new URL(route.request().url()).pathname)).replace(/^\/+/, "");
    if (rel === "" || rel.startsWith("..")) rel = "index.html";
    try {
      await route.fulfill({ status: 200, contentType: types[extname(rel)] ?? "application/octet-stream", body: readFileSync(join(dist, rel)) });
    } catch {
      await route.fulfill({ status: 404, body: "" });
    }
  });
  const page = await context.newPage();
  await page.goto("http://zentavira.localhost/index.html");
  await page.waitForFunction(() => "chartBench" in window);
  const rows = await page.evaluate((s) => window.chartBench.run(s), SIZES);
  await browser.close();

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
} finally {
  rmSync(dist, { recursive: true, force: true });
}
