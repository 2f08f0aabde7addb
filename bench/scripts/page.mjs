// The chart script's live re-run through Chromium's real module worker (Debian's Chromium).
import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, normalize, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = resolve(here, "../../ui");
const require = createRequire(join(uiDir, "package.json"));
const load = (name) => import(pathToFileURL(require.resolve(name)).href);
const { build } = await load("vite");
const pw = await load("playwright-core");
const chromium = pw.chromium ?? pw.default.chromium;

const dist = mkdtempSync(join(tmpdir(), "zv-scripts-bench-"));
try {
  await build({ root: join(here, "page"), configFile: false, logLevel: "warn", base: "/", build: { outDir: dist, emptyOutDir: true } });
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-gpu"] });
  try {
    const page = await browser.newPage();
    await page.route("http://bench.localhost/**", (route) => {
      const rel = normalize(new URL(route.request().url()).pathname).replace(/^\/+/, "") || "index.html";
      return route.fulfill({ status: 200, contentType: rel.endsWith(".html") ? "text/html" : "text/javascript", body: readFileSync(join(dist, rel)) });
    });
    await page.goto("http://bench.localhost/index.html");
    await page.waitForFunction(() => "measure" in window);
    const r = await page.evaluate(() => window.measure(50_000, 21));
    console.log(
      `chart script re-run after a live update in Chromium's script worker, 50,000 bars: ${r.worker.toFixed(2)} ms round trip   reference same script in the page's thread: ${r.inPage.toFixed(2)} ms`,
    );
  } finally {
    await browser.close();
  }
} finally {
  rmSync(dist, { recursive: true, force: true });
}
