import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, readFileSync, rmSync, statSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import type { Browser, Page, WebSocketRoute } from "playwright-core";
import { CoreProcess, findBinaries, isolatedEnv, launchChromium, newPageContext, ORIGIN, ShellStandIn, UI_DIR, waitForFeed } from "./harness";

// One chart pane in Chromium against the real core and the simulated feed, with a symbol whose
// name carries a right-to-left override: "\u202eDSUCTB", which a browser would show as
// "BTCUSD". A stand-in on the page's socket adds it to the feed's symbol list and asks the feed
// for Bitcoin in its place; that stand-in is the one difference from a terminal sending it.

const DIST = join(UI_DIR, "dist-e2e-names");
const ODD = "\u202eDSUCTB";
const TYPES: Record<string, string> = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8" };
const H1 = 16385;

const bins = findBinaries();

async function buildPage(): Promise<void> {
  const { build } = await import("vite");
  const solid = (await import("vite-plugin-solid")).default;
  await build({
    root: UI_DIR,
    configFile: false,
    logLevel: "warn",
    base: "/",
    plugins: [solid()],
    build: { outDir: DIST, emptyOutDir: true, rollupOptions: { input: { pane: join(UI_DIR, "tests/e2e/pane-page.html") } } },
  });
}

/** Sits on the page's endpoint socket: the odd symbol is Bitcoin to the feed. */
function attach(ws: WebSocketRoute): void {
  const server = ws.connectToServer();
  ws.onMessage((m) => {
    if (typeof m === "string" && m.includes("DSUCTB")) {
      const j = JSON.parse(m) as Record<string, unknown>;
      if (j.symbol === ODD) j.symbol = "BTCUSD";
      return server.send(JSON.stringify(j));
    }
    server.send(m);
  });
  server.onMessage((m) => {
    if (typeof m === "string" && m.startsWith('{"') && m.includes('"symbols"')) {
      const j = JSON.parse(m) as { t: string; list?: { name: string; desc: string }[] };
      const btc = j.t === "symbols" ? j.list?.find((x) => x.name === "BTCUSD") : undefined;
      if (btc) j.list!.push({ ...btc, name: ODD, desc: "\u202eniocitiB" });
      return ws.send(JSON.stringify(j));
    }
    ws.send(m);
  });
}

describe.skipIf(!bins.found)("a symbol name with a right-to-left override", () => {
  let env: ReturnType<typeof isolatedEnv>;
  let core: CoreProcess;
  let feed: ChildProcess;
  let browser: Browser;
  let page: Page;
  let term: string;

  beforeAll(async () => {
    await buildPage();
    env = isolatedEnv();
    core = new CoreProcess(bins.found!.core, env.env);
    const port = await core.start();
    feed = spawn(bins.found!.simfeed, ["--retry-ms", "200"], { env: env.env, stdio: "ignore" });
    browser = await launchChromium();
    const context = await newPageContext(browser);
    await context.route(`${ORIGIN}/**`, async (route) => {
      const rel = normalize(decodeURIComponent(new URL(route.request().url()).pathname)).replace(/^\/+/, "");
      const file = join(DIST, rel);
      if (rel.startsWith("..") || !existsSync(file) || !statSync(file).isFile()) return route.fulfill({ status: 404, body: "" });
      await route.fulfill({ status: 200, contentType: TYPES[extname(file)] ?? "application/octet-stream", body: readFileSync(file) });
    });
    await context.routeWebSocket(/^ws:\/\/127\.0\.0\.1:/, attach);
    const shell = new ShellStandIn();
    await shell.install(context);
    page = await context.newPage();
    await page.goto(`${ORIGIN}/tests/e2e/pane-page.html`);
    term = await waitForFeed(page, port);
    shell.releasePort(port);
    await page.waitForFunction(() => "pane" in window);
  }, 120_000);

  afterAll(async () => {
    await browser?.close().catch(() => {});
    feed?.kill("SIGTERM");
    await core?.stop();
    env?.cleanup();
    rmSync(DIST, { recursive: true, force: true });
  });

  it("shows the override in the chart's legend rather than a name it is not", async () => {
    await page.evaluate(([t, s]) => (window as unknown as { pane: { open(sel: unknown): void } }).pane.open({ term: t, symbol: s, tf: 16385 }), [term, ODD]);
    const name = page.locator(".chart-pane .legend-name");
    await expect.poll(() => name.textContent().catch(() => null), { timeout: 30_000 }).toBe("\u2039RLO\u203aDSUCTB");
    // The chart is Bitcoin's, under the odd name: it loaded.
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { pane: { status(): { kind: string } | null } }).pane.status()?.kind), { timeout: 30_000 })
      .toBe("ready");
    // As laid out, the letters run left to right in the order they were sent.
    const [d, b] = await name.evaluate((el) => {
      const text = el.firstChild!;
      const s = text.textContent!;
      const at = (i: number) => {
        const r = document.createRange();
        r.setStart(text, i);
        r.setEnd(text, i + 1);
        return r.getBoundingClientRect().left;
      };
      return [at(s.indexOf("D")), at(s.indexOf("B"))];
    });
    expect(d!).toBeLessThan(b!);
    const leaks = await page.locator(".chart-pane").evaluate((el) => /[\u202a-\u202e\u2066-\u2069]/.test(el.textContent ?? ""));
    expect(leaks).toBe(false);
  });
});
