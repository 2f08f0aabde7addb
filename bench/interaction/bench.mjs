// Chart interaction benchmark: builds the page in page/ with the web application's Vite, opens it
// in Debian's Chromium (software canvas, device pixel ratio 1), and prints the pointer-move and
// drag-pan frames of our chart with drawings beside the same frames with none.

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

const [barsArg, drawingsArg] = process.argv.slice(2).map(Number);
const BARS = barsArg > 0 ? barsArg : 50_000;
const DRAWINGS = drawingsArg > 0 ? drawingsArg : 200;

const dist = mkdtempSync(join(tmpdir(), "zv-interaction-bench-"));
try {
  await build({ root: join(here, "page"), configFile: false, logLevel: "warn", base: "/", build: { outDir: dist, emptyOutDir: true, minify: true } });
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
  await page.waitForFunction(() => "interactionBench" in window);
  const r = await page.evaluate(([n, d]) => window.interactionBench.run(n, d), [BARS, DRAWINGS]);
  await browser.close();

  const ms = (v) => v.toFixed(3).padStart(8);
  const ratio = (a, b) => (a / b).toFixed(2).padStart(6) + "x";
  console.log(`Chart interaction, 1200 x 600 px canvas, ratio 1, Chromium software canvas, ${BARS} bars; median ms of ${r.frames} frames`);
  console.log("");
  console.log(`frame          | ${String(DRAWINGS).padStart(4)} drawings | no drawings | ratio  | goal`);
  console.log(`pointer move   | ${ms(r.move.drawings)}      | ${ms(r.move.none)}    | ${ratio(r.move.drawings, r.move.none)} | < 2 ms`);
  console.log(`drag-pan       | ${ms(r.pan.drawings)}      | ${ms(r.pan.none)}    | ${ratio(r.pan.drawings, r.pan.none)} | < 8 ms`);
} finally {
  rmSync(dist, { recursive: true, force: true });
}
