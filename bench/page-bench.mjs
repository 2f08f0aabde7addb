// Shared by the Chromium benchmarks: builds a bench page with the web application's Vite,
// serves it to Debian's Chromium (software canvas, device pixel ratio 1) through Playwright's
// request routing, waits for the page's bench object and returns what its run() gives.

import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const uiDir = resolve(fileURLToPath(new URL(".", import.meta.url)), "../ui");
const require = createRequire(join(uiDir, "package.json"));
/** Imports a package the way the web application resolves it. */
export const load = (name) => import(pathToFileURL(require.resolve(name)).href);

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

/**
 * Builds `pageDir` (its index.html unless `input` names another page), opens it and returns
 * `window[benchName].run(...args)`. `vite` adds to the build's configuration. With `isolated`,
 * the page is served cross-origin isolated, so its clock reads to 5 µs rather than to 100 µs.
 */
export async function runPageBench({ pageDir, benchName, args = [], vite = {}, input = "index.html", name = "page", isolated = false }) {
  const { build } = await load("vite");
  const pw = await load("playwright-core");
  const chromium = pw.chromium ?? pw.default.chromium;
  const dist = mkdtempSync(join(tmpdir(), `zv-${name}-bench-`));
  try {
    await build({
      root: pageDir,
      configFile: false,
      logLevel: "warn",
      base: "/",
      ...vite,
      build: { outDir: dist, emptyOutDir: true, minify: true, rollupOptions: { input: join(pageDir, input) } },
    });
    const browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run", "--js-flags=--expose-gc"],
    });
    try {
      const context = await browser.newContext({ viewport: { width: 1300, height: 700 }, deviceScaleFactor: 1 });
      await context.route("http://zentavira.localhost/**", async (route) => {
        let rel = normalize(decodeURIComponent(new URL(route.request().url()).pathname)).replace(/^\/+/, "");
        if (rel === "" || rel.startsWith("..")) rel = input;
        try {
          const headers = isolated ? { "Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp" } : {};
          await route.fulfill({ status: 200, contentType: TYPES[extname(rel)] ?? "application/octet-stream", headers, body: readFileSync(join(dist, rel)) });
        } catch {
          await route.fulfill({ status: 404, body: "" });
        }
      });
      const page = await context.newPage();
      await page.goto(`http://zentavira.localhost/${input}`);
      await page.waitForFunction((n) => n in window, benchName);
      return await page.evaluate(([n, a]) => window[n].run(...a), [benchName, args]);
    } finally {
      await browser.close();
    }
  } finally {
    rmSync(dist, { recursive: true, force: true });
  }
}
