// Market-list benchmark in Debian's Chromium: symbol ranking per keystroke over 10,000 symbols
// and a screener scan of 300 symbols (total time and the longest main-thread task), each beside
// a bare loop over the same data. Goals: a keystroke under 16 ms; no task over 50 ms in a scan.
import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const uiDir = join(root, "ui");
const require = createRequire(join(uiDir, "package.json"));
const load = (name) => import(pathToFileURL(require.resolve(name)).href);
const { build } = await load("vite");
const pw = await load("playwright-core");
const chromium = pw.chromium ?? pw.default.chromium;
const solid = (await load("vite-plugin-solid")).default;

const out = mkdtempSync(join(tmpdir(), "zv-lists-bench-"));
try {
  await build({
    root: join(here, "page"),
    configFile: false,
    logLevel: "warn",
    plugins: [solid()],
    server: { fs: { allow: [root] } },
    build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(here, "page/lists.html") } },
  });
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--headless=new"] });
  const page = await browser.newPage();
  const types = { ".html": "text/html", ".js": "text/javascript", ".svg": "image/svg+xml", ".css": "text/css" };
  await page.route("http://bench.localhost/**", (route) => {
    const path = normalize(join(out, new URL(route.request().url()).pathname));
    if (!path.startsWith(out) || !existsSync(path)) return route.fulfill({ status: 404 });
    return route.fulfill({ body: readFileSync(path), contentType: types[extname(path)] ?? "application/octet-stream" });
  });
  await page.goto("http://bench.localhost/lists.html");
  await page.waitForFunction(() => typeof window.runBench === "function");
  const r = await page.evaluate(() => window.runBench());
  await browser.close();
  const f = (x) => x.toFixed(2);
  console.log(`search ranking, 10,000 symbols, per keystroke: median ${f(r.keystroke.median)} ms, worst after the first ${f(r.keystroke.max)} ms (goal < 16 ms)`);
  console.log(`  the page's first keystroke (cold code and collation data): ${f(r.keystroke.cold)} ms`);
  console.log(`  bare loop over the same names:              median ${f(r.keystroke.bareMedian)} ms, worst ${f(r.keystroke.bareMax)} ms`);
  console.log(`screener scan, 300 symbols x 260 bars: total ${f(r.scan.totalMs)} ms, longest main-thread task ${f(r.scan.longestTaskMs)} ms (goal <= 50 ms; 0 = none over 50 ms)`);
  console.log(`  bare loop over the same bars:        total ${f(r.scan.bareTotalMs)} ms, longest main-thread task ${f(r.scan.bareLongestTaskMs)} ms`);
} finally {
  rmSync(out, { recursive: true, force: true });
}
