import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { existsSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { SCRIPT_WORKER_ASSET, SCRIPT_WORKER_CSP } from "../../src/worker/policy";
import { REFUSED } from "../../src/worker/refuse";
import { CoreProcess, findBinaries, isolatedEnv, launchChromium, newPageContext, ORIGIN, TEST_TOKEN, UI_DIR } from "./harness";

// User scripts in Chromium's real module worker, served the way the desktop shell serves it:
// the worker's own response carries a policy that forbids network connections and foreign code.


const DIST = join(UI_DIR, "dist-e2e-scripts");
const TYPES: Record<string, string> = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8" };

async function buildPage(): Promise<void> {
  const { build } = await import("vite");
  await build({
    root: UI_DIR,
    configFile: false,
    logLevel: "warn",
    base: "/",
    build: { outDir: DIST, emptyOutDir: true, rollupOptions: { input: { scripts: join(UI_DIR, "tests/e2e/scripts-page.html") } } },
  });
}

async function context(browser: Browser, withPolicy: boolean): Promise<BrowserContext> {
  const ctx = await newPageContext(browser);
  await ctx.route(`${ORIGIN}/**`, async (route) => {
    const rel = normalize(decodeURIComponent(new URL(route.request().url()).pathname)).replace(/^\/+/, "");
    const file = join(DIST, rel);
    if (rel.startsWith("..") || !existsSync(file) || !statSync(file).isFile()) return route.fulfill({ status: 404, body: "" });
    const headers: Record<string, string> = {};
    if (withPolicy && SCRIPT_WORKER_ASSET.test(rel)) headers["Content-Security-Policy"] = SCRIPT_WORKER_CSP;
    await route.fulfill({ status: 200, contentType: TYPES[extname(file)] ?? "application/octet-stream", headers, body: readFileSync(file) });
  });
  return ctx;
}

async function open(ctx: BrowserContext): Promise<Page> {
  const page = await ctx.newPage();
  await page.goto(`${ORIGIN}/tests/e2e/scripts-page.html`);
  await page.waitForFunction(() => "scripts" in window);
  return page;
}

type Outcome = Awaited<ReturnType<Window["scripts"]["run"]>>;
const run = (page: Page, code: string, timeoutMs?: number, n?: number): Promise<Outcome> =>
  page.evaluate(([c, t, k]) => window.scripts.run(c as string, t as number | undefined, k as number | undefined), [code, timeoutMs, n] as const);

describe("scripts in the worker", () => {
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    await buildPage();
    browser = await launchChromium();
    page = await open(await context(browser, true));
  });

  afterAll(async () => {
    await browser?.close();
    rmSync(DIST, { recursive: true, force: true });
  });

  it("emits the worker as an asset of its own that holds nothing of the endpoint client", () => {
    const assets = readdirSync(join(DIST, "assets")).map((f) => `assets/${f}`);
    const worker = assets.filter((f) => SCRIPT_WORKER_ASSET.test(f));
    expect(worker.length).toBe(1);
    const text = readFileSync(join(DIST, worker[0]), "utf8");
    for (const s of ["core_token", "core_port", "zentavira-secret"]) expect(text).not.toContain(s);
  });

  it("runs a script in a module worker and maps an error to the user's line", async () => {
    const ok = await run(page, `indicator({ name: "Avg" });\nplot(ta.sma(close, input("Length", 5)));`);
    expect(ok.ok && [ok.result.name, ok.result.plots[0].data.length, ok.result.inputs[0].value]).toEqual(["Avg", 50, 5]);
    expect(ok.ok && ok.result.plots[0].data instanceof Float64Array).toBe(true);
    const bad = await run(page, `const a = 1;\n\nplot([a]);`);
    expect(bad.ok ? null : [bad.error, bad.line]).toEqual(["plot() needs a series with one value per bar, such as the result of ta.sma(close, 20).", 3]);
  });

  it("keeps a script's later failures and replaced globals from touching the runs after it", async () => {
    const [first, next] = await page.evaluate(() =>
      Promise.all([
        window.scripts.run(`setTimeout(() => { throw new Error("later"); }, 0); Promise.reject(new Error("never caught")); self.onmessage = null;`),
        window.scripts.run("const until = Date.now() + 300; while (Date.now() < until) {}\nplot(3)"),
      ]),
    );
    expect(first.ok).toBe(true);
    if (!next.ok) throw new Error(next.error);
    expect(next.ok && next.result.plots[0].data[0]).toBe(3);
  });

  it("ends an endless loop at its time limit; a run waiting behind it still completes", async () => {
    const [loop, next] = await page.evaluate(() =>
      Promise.all([window.scripts.run("let i = 0;\nwhile (true) i++;", 2_000), window.scripts.run("plot(7)", 2_000)]),
    );
    expect(loop.ok ? null : [loop.error, loop.line]).toEqual(["The script was stopped after 2 seconds. It may contain an endless loop.", null]);
    expect(loop.ok ? 0 : loop.ms).toBeGreaterThanOrEqual(2_000);
    expect(next.ok && next.result.plots[0].data[0]).toBe(7);
  });

  it("does not count the time a run waits behind a long one against its own limit", async () => {
    const busy = `const until = Date.now() + 1500; while (Date.now() < until) {}`;
    const [long, chart] = await page.evaluate(
      (code) => Promise.all([window.scripts.run(code, 5_000), window.scripts.run("plot(1)", 1_000)]),
      busy,
    );
    expect(long.ok).toBe(true);
    expect(chart.ok).toBe(true);
  });

  it("stops a script that asks for the network or for other code, naming what it asked for, on the line it asked", async () => {
    const cases: [keyof typeof REFUSED, string][] = [
      ["fetch", `fetch("http://127.0.0.1:9/", { mode: "no-cors" });`],
      ["XMLHttpRequest", `const x = new XMLHttpRequest(); x.open("GET", "http://127.0.0.1:9/"); x.send();`],
      ["WebSocket", `new WebSocket("ws://127.0.0.1:9/");`],
      ["EventSource", `new EventSource("http://127.0.0.1:9/");`],
      ["importScripts", `importScripts("http://127.0.0.1:9/code.js");`],
      // Reached through the global object; the line named is the call's.
      ["fetch", `const get = self.fetch;\nget("http://127.0.0.1:9/");`],
      ["WebSocket", `const Socket = globalThis.WebSocket;\nnew Socket("ws://127.0.0.1:9/");`],
    ];
    for (const [name, code] of cases) {
      const lines = code.split("\n").length;
      const r = await run(page, `const a = 1;\n${code}\nplot(a);`);
      expect(r.ok ? "ran on" : [r.error, r.line], code).toEqual([REFUSED[name], 1 + lines]);
    }
  });

  it("loads no code from elsewhere under the worker's policy", async () => {
    // A module worker may import code at run time; the outcome is read by the next script.
    const tryImport = `self.loaded = "pending"; import("data:text/javascript,export default 1").then(() => (self.loaded = "loaded"), () => (self.loaded = "refused"));`;
    const outcome = async (p: Page) => {
      expect((await run(p, tryImport)).ok).toBe(true);
      for (let i = 0; i < 50; i++) {
        const r = await run(p, "log(self.loaded)");
        if (r.ok && r.result.logs[0] !== "pending") return r.result.logs[0];
        await p.waitForTimeout(100);
      }
      return "pending";
    };
    expect(await outcome(page)).toBe("refused");
    const plain = await open(await context(browser, false));
    expect(await outcome(plain)).toBe("loaded");
    await plain.close();
  });

  describe.skipIf(!findBinaries().found)("reaching the core from a script", () => {
    let core: CoreProcess;
    let cleanup = () => {};
    let port = 0;

    beforeAll(async () => {
      const env = isolatedEnv();
      cleanup = env.cleanup;
      core = new CoreProcess(findBinaries().found!.core, env.env);
      port = await core.start();
    });

    afterAll(async () => {
      await core?.stop();
      cleanup();
    });

    // The script starts both attempts and leaves their outcome on the worker's global object,
    // where the next script on the same worker reads it. The worker's own fetch and WebSocket
    // refuse at once whatever its policy, so the attempts run in a worker of the script's own
    // making (whose names are the engine's): only the policy stands between it and the core.
    const inner = (p: number) => `
const say = (what, how) => postMessage([what, how]);
try {
  fetch("http://127.0.0.1:${p}/", { mode: "no-cors" }).then(() => say("fetch", "reached"), () => say("fetch", "failed"));
} catch (e) { say("fetch", "failed"); }
try {
  const ws = new WebSocket("ws://127.0.0.1:${p}/?token=${TEST_TOKEN}");
  ws.onopen = () => say("socket", "open");
  ws.onerror = () => say("socket", "failed");
} catch (e) { say("socket", "failed"); }
`;
    const attempt = (p: number) => `
self.reached = { fetch: "pending", socket: "pending" };
const failed = () => (self.reached = { fetch: "failed", socket: "failed" });
try {
  const w = new Worker(URL.createObjectURL(new Blob([${JSON.stringify(inner(p))}], { type: "text/javascript" })));
  w.onmessage = (e) => (self.reached[e.data[0]] = e.data[1]);
  w.onerror = failed;
} catch (e) { failed(); }
`;
    const outcome = async (p: Page) => {
      expect((await run(p, attempt(port))).ok).toBe(true);
      for (let i = 0; i < 50; i++) {
        const r = await run(p, `log(self.reached.fetch, self.reached.socket)`);
        const line = r.ok ? r.result.logs[0] : "";
        if (!line.includes("pending")) return line;
        await p.waitForTimeout(100);
      }
      return "pending";
    };

    it("fails under the worker's policy, and reaches the core only from a worker served without it", async () => {
      expect(await outcome(page)).toBe("failed failed");
      const plain = await open(await context(browser, false));
      expect((await outcome(plain)).split(" ")[1]).toBe("open");
      await plain.close();
    });
  });
});
