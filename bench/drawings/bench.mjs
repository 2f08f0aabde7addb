// Drawings benchmark: builds the page in page/ with the web application's Vite, opens it
// in Debian's Chromium (software canvas, device pixel ratio 1), and prints the frame that repaints
// the whole picture with a mix of drawings beside the same frame with none.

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

const dist = mkdtempSync(join(tmpdir(), "zv-drawings-bench-"));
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
  await page.waitForFunction(() => "drawingsBench" in window);
  const r = await page.evaluate(([n, d]) => window.drawingsBench.run(n, d), [BARS, DRAWINGS]);
  await browser.close();

  const ms = (v) => v.toFixed(3).padStart(8);
  console.log(`Drawings, 1200 x 600 px canvas, ratio 1, Chromium software canvas, ${BARS} bars, ${DRAWINGS} drawings of ${r.tools} tools; median ms of ${r.frames} frames`);
  console.log("");
  console.log(`frame          | ${String(DRAWINGS).padStart(4)} drawings | no drawings | added    | goal`);
  console.log(`whole picture  | ${ms(r.drawings)}      | ${ms(r.none)}    | ${ms(r.drawings - r.none)} | < 4 ms added`);
} finally {
  rmSync(dist, { recursive: true, force: true });
}
