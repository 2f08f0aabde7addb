// Shared harness of every page test: the real core and simulated feed as child processes,
// Debian's Chromium driven headless by playwright-core, the built pages served through
// request routing under http://zentavira.localhost/, and a stand-in for the shell's page
// interface that answers desktop commands from the test.

import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { createInterface } from "node:readline";
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page, type WebSocketRoute } from "playwright-core";
import { afterAll, afterEach, beforeAll } from "vitest";
import type { PaneApi } from "./pane-page";

export const UI_DIR = resolve(import.meta.dirname, "../..");
export const ROOT_DIR = resolve(UI_DIR, "..");
export const DIST_DIR = join(UI_DIR, "dist-e2e");
export const ORIGIN = "http://zentavira.localhost";
export const CHROMIUM = "/usr/bin/chromium";
export const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
];
/** A fixed endpoint token, so the test knows what the shell would hand its pages. */
export const TEST_TOKEN = "5a".repeat(32);

export interface Binaries {
  core: string;
  simfeed: string;
}

/**
 * The core host and the simulated feed: $ZV_CORE_BIN and $ZV_SIMFEED_BIN when set, else the
 * first of $ZV_BUILD_DIR, build/ and build-debug/ that holds each. $ZV_SIMFEED_BIN may also name
 * bridge-host, the terminal-side bridge built as C++ in a fake terminal over the same market: it
 * takes the feed's switches that describe a terminal and refuses its fault switches.
 */
export function findBinaries(): { found: Binaries | null; reason: string } {
  const dirs = [process.env.ZV_BUILD_DIR, join(ROOT_DIR, "build"), join(ROOT_DIR, "build-debug")].filter(
    (d): d is string => !!d,
  );
  const find = (name: string, override: string | undefined) =>
    override ? (existsSync(override) ? override : null) : (dirs.map((d) => join(d, name)).find((f) => existsSync(f)) ?? null);
  const core = find("zentavira-core", process.env.ZV_CORE_BIN);
  const simfeed = find("simfeed", process.env.ZV_SIMFEED_BIN);
  if (core && simfeed) return { found: { core, simfeed }, reason: "" };
  const missing = [core ? "" : "zentavira-core", simfeed ? "" : "simfeed"].filter(Boolean).join(" and ");
  return {
    found: null,
    reason: `${missing} not built (looked in ${dirs.join(", ")}; ZV_CORE_BIN and ZV_SIMFEED_BIN may name them); build them to run these page tests`,
  };
}

/** Builds the pages and the probe into dist-e2e/. */
/** Set for the test files once the run's own set-up has built the pages. */
export const PAGES_BUILT_ENV = "ZV_E2E_PAGES_BUILT";

export function buildPages(): void {
  if (process.env[PAGES_BUILT_ENV] === "1") return;
  execFileSync(process.execPath, [join(UI_DIR, "node_modules/vite/bin/vite.js"), "build", "--mode", "e2e", "--logLevel", "warn"], {
    cwd: UI_DIR,
    stdio: "inherit",
  });
}

/** An isolated run environment: its own pipe folder, home and data folders, fixed token. */
export function isolatedEnv(): { env: NodeJS.ProcessEnv; cleanup(): void } {
  const base = mkdtempSync(join(tmpdir(), "zv-e2e-"));
  const dirs = ["pipe", "home", "config", "data", "runtime", "appdata"].map((n) => join(base, n));
  for (const d of dirs) execFileSync("mkdir", ["-m", "700", "-p", d]);
  const [pipe, home, config, data, runtime, appdata] = dirs;
  return {
    env: {
      ...process.env,
      ZENTAVIRA_ENDPOINT_TOKEN: TEST_TOKEN,
      ZENTAVIRA_PIPE_DIR: pipe,
      HOME: home,
      XDG_CONFIG_HOME: config,
      XDG_DATA_HOME: data,
      XDG_RUNTIME_DIR: runtime,
      APPDATA: appdata,
    },
    cleanup: () => rmSync(base, { recursive: true, force: true }),
  };
}

class Proc {
  readonly log: string[] = [];
  readonly exited: Promise<number | null>;
  constructor(
    readonly name: string,
    readonly child: ChildProcess,
  ) {
    this.exited = new Promise((r) => child.once("exit", (code) => r(code)));
    child.stderr?.setEncoding("utf8");
    child.stderr?.on("data", (s: string) => this.log.push(s));
  }
  get running(): boolean {
    return this.child.exitCode === null && this.child.signalCode === null;
  }
  async stop(): Promise<void> {
    if (!this.running) return;
    this.child.kill("SIGTERM");
    const t = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await this.exited;
    clearTimeout(t);
  }
}

/** The core host: started with the run's environment, its port read from its first stdout line. */
export class CoreProcess {
  private proc: Proc | null = null;
  port = 0;

  constructor(
    private readonly bin: string,
    private readonly env: NodeJS.ProcessEnv,
  ) {}

  async start(): Promise<number> {
    const child = spawn(this.bin, [], { env: this.env, stdio: ["ignore", "pipe", "pipe"] });
    const proc = new Proc("zentavira-core", child);
    this.proc = proc;
    const lines = createInterface({ input: child.stdout! });
    const first = new Promise<string>((ok, fail) => {
      lines.once("line", ok);
      void proc.exited.then((code) => fail(new Error(`zentavira-core exited (${code}) before printing its port:\n${proc.log.join("")}`)));
    });
    const timer = new Promise<never>((_, fail) => setTimeout(() => fail(new Error("zentavira-core printed no port within 20 s")), 20_000));
    const line = await Promise.race([first, timer]);
    const port = Number(line.trim());
    if (!Number.isInteger(port) || port <= 0) throw new Error(`zentavira-core printed "${line}" instead of a port`);
    this.port = port;
    return port;
  }

  async stop(): Promise<void> {
    await this.proc?.stop();
  }

  async restart(): Promise<number> {
    await this.stop();
    return this.start();
  }

  logs(): string {
    return this.proc?.log.join("") ?? "";
  }
}

/** The simulated feed, connecting to the core through the run's pipe folder. */
export class SimfeedProcess {
  private proc: Proc | null = null;
  constructor(
    private readonly bin: string,
    private readonly env: NodeJS.ProcessEnv,
    private readonly args: readonly string[] = [],
  ) {}

  /** Starts it unless it is already running (it may have ended with a previous core). */
  ensure(): void {
    if (this.proc?.running) return;
    this.proc = new Proc("simfeed", spawn(this.bin, ["--retry-ms", "200", ...this.args], { env: this.env, stdio: ["ignore", "ignore", "pipe"] }));
  }

  async stop(): Promise<void> {
    await this.proc?.stop();
  }

  logs(): string {
    return this.proc?.log.join("") ?? "";
  }
}

interface Deferred<T> {
  promise: Promise<T>;
  resolve(v: T): void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

type CommandHandler = (args: Record<string, unknown>) => unknown;

/**
 * Stands in for the desktop shell's page interface: the pages' desktop commands arrive here.
 * `core_port` waits while the port is held, so a test decides when pages may reconnect.
 */
export class ShellStandIn {
  private port = deferred<number>();
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];
  readonly commands = new Map<string, CommandHandler>();

  constructor(readonly token = TEST_TOKEN) {
    this.commands.set("core_port", () => this.port.promise);
    this.commands.set("core_token", () => this.token);
  }

  /** Pages asking for the port wait from now on until `releasePort`. */
  holdPort(): void {
    this.port = deferred<number>();
  }

  releasePort(port: number): void {
    this.port.resolve(port);
  }

  async call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const h = this.commands.get(cmd);
    if (!h) throw new Error(`Command ${cmd} not found`);
    return (await h(args)) ?? null;
  }

  /** Installs the stand-in in every page of the context, before the pages' own scripts run. */
  async install(context: BrowserContext): Promise<void> {
    await context.exposeFunction("__zvShellCall", (cmd: string, args: Record<string, unknown>) => this.call(cmd, args ?? {}));
    await context.addInitScript(() => {
      const call = (window as unknown as { __zvShellCall(c: string, a: unknown): Promise<unknown> }).__zvShellCall;
      (window as unknown as { webkit: unknown }).webkit = {
        messageHandlers: { zentavira: { postMessage: (m: { cmd: string; args?: unknown }) => call(m.cmd, m.args ?? {}) } },
      };
    });
  }
}

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".webp": "image/webp",
  ".json": "application/json",
};

/** Serves dist-e2e/ under the shell's http page origin; an unknown path gets the main page. */
export async function servePages(context: BrowserContext, dist = DIST_DIR): Promise<void> {
  await context.route(`${ORIGIN}/**`, async (route) => {
    const url = new URL(route.request().url());
    let rel = normalize(decodeURIComponent(url.pathname)).replace(/^\/+/, "");
    if (rel === "" || rel.startsWith("..")) rel = "index.html";
    let file = join(dist, rel);
    if (!existsSync(file) || !statSync(file).isFile()) file = join(dist, "index.html");
    await route.fulfill({
      status: 200,
      contentType: TYPES[extname(file)] ?? "application/octet-stream",
      body: readFileSync(file),
    });
  });
}

/**
 * Opens one of the test pages of tests/e2e/pages/ (built with the others) in a fresh context of
 * `browser`, and waits for the page to set `window[global]`.
 */
export async function openTestPage(browser: Browser, name: string, global: string, options: BrowserContextOptions = {}): Promise<Page> {
  buildPages();
  const context = await browser.newContext(options);
  await servePages(context);
  const page = await context.newPage();
  await page.goto(`${ORIGIN}/tests/e2e/pages/${name}.html`);
  await page.waitForFunction((g) => g in window, global);
  return page;
}

export async function launchChromium(): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
}

/**
 * A browser context whose pages may reach the loopback endpoint. Chromium treats the routed
 * origin as a public site and blocks its sockets to 127.0.0.1 unless local network access is
 * granted, as the shell's own web view allows its pages.
 */
export async function newPageContext(browser: Browser): Promise<BrowserContext> {
  const context = await browser.newContext();
  await context.grantPermissions(["local-network-access"], { origin: ORIGIN });
  return context;
}

/** Waits until the core lists the simulated feed as connected, asking it over a raw socket from a page. */
export async function waitForFeed(page: Page, port: number, token = TEST_TOKEN, timeoutMs = 30_000): Promise<string> {
  return page.evaluate(
    async ({ port, token, timeoutMs }) => {
      const until = Date.now() + timeoutMs;
      for (;;) {
        const id = await new Promise<string | null>((resolve) => {
          const ws = new WebSocket(`ws://127.0.0.1:${port}/?token=${token}`);
          const done = (v: string | null) => {
            ws.close();
            resolve(v);
          };
          const timer = setTimeout(() => done(null), 2000);
          ws.onopen = () => ws.send(JSON.stringify({ t: "terminals" }));
          ws.onmessage = (ev) => {
            const m = JSON.parse(String(ev.data));
            if (m.t !== "terminals") return;
            clearTimeout(timer);
            const feed = (m.list as { id: string; synthetic: boolean; connected: boolean }[]).find((t) => t.synthetic && t.connected);
            done(feed ? feed.id : null);
          };
          ws.onclose = () => {
            clearTimeout(timer);
            resolve(null);
          };
        });
        if (id) return id;
        if (Date.now() > until) throw new Error("The simulated feed did not connect to the core.");
        await new Promise((r) => setTimeout(r, 250));
      }
    },
    { port, token, timeoutMs },
  );
}

/** Everything a page test needs, started together and stopped together. */
export class E2eRun {
  readonly shell = new ShellStandIn();
  browser!: Browser;
  context!: BrowserContext;
  core!: CoreProcess;
  simfeed!: SimfeedProcess;
  /** The simulated feed's terminal id on the current core. */
  term!: string;
  private cleanupEnv: () => void = () => {};

  /**
   * `extraEnv` adds to the core's and the feed's environment (it may depend on the run's folders);
   * `simfeedArgs` go to the simulated feed, e.g. a `--clock` inside trading hours for live prices.
   */
  static async start(
    bins: Binaries,
    extraEnv?: (env: NodeJS.ProcessEnv) => NodeJS.ProcessEnv,
    opts: { simfeedArgs?: readonly string[] } = {},
  ): Promise<E2eRun> {
    const run = new E2eRun();
    buildPages();
    const isolated = isolatedEnv();
    const cleanup = isolated.cleanup;
    const env = extraEnv ? { ...isolated.env, ...extraEnv(isolated.env) } : isolated.env;
    run.cleanupEnv = cleanup;
    run.core = new CoreProcess(bins.core, env);
    run.simfeed = new SimfeedProcess(bins.simfeed, env, opts.simfeedArgs);
    run.browser = await launchChromium();
    run.context = await run.newContext();
    const port = await run.core.start();
    run.simfeed.ensure();
    run.term = await run.feedReady(port);
    run.shell.releasePort(port);
    return run;
  }

  /** A fresh browser profile with the pages served and the shell stood in for. */
  async newContext(): Promise<BrowserContext> {
    const context = await newPageContext(this.browser);
    await servePages(context);
    await this.shell.install(context);
    return context;
  }

  /** Waits for the simulated feed on a core, from a page of its own. */
  async feedReady(port: number): Promise<string> {
    const page = await this.context.newPage();
    try {
      await page.goto(`${ORIGIN}/tests/e2e/probe.html`);
      return await waitForFeed(page, port);
    } finally {
      await page.close();
    }
  }

  /** The core's stored settings of a scope, asked over a raw socket from a page of its own. */
  async storedValues(scope: string): Promise<Record<string, string>> {
    const page = await this.context.newPage();
    try {
      await page.goto(`${ORIGIN}/tests/e2e/probe.html`);
      return await page.evaluate(
        ({ port, token, scope }) =>
          new Promise<Record<string, string>>((resolve, reject) => {
            const ws = new WebSocket(`ws://127.0.0.1:${port}/?token=${token}`);
            ws.onopen = () => ws.send(JSON.stringify({ t: "kv_all", id: 1, scope }));
            ws.onmessage = (ev) => {
              const m = JSON.parse(String(ev.data));
              if (m.t === "kv_all") {
                ws.close();
                resolve(m.map);
              }
            };
            ws.onclose = () => reject(new Error("The core closed the connection."));
          }),
        { port: this.core.port, token: this.shell.token, scope },
      );
    } finally {
      await page.close();
    }
  }

  /** Restarts the core; pages reconnect only once the simulated feed is back on the new one. */
  async restartCore(): Promise<number> {
    this.shell.holdPort();
    const port = await this.core.restart();
    this.simfeed.ensure();
    this.term = await this.feedReady(port);
    this.shell.releasePort(port);
    return port;
  }

  async openProbe(): Promise<Page> {
    const page = await this.context.newPage();
    await page.goto(`${ORIGIN}/tests/e2e/probe.html`);
    await page.waitForFunction(() => "zv" in window);
    return page;
  }

  logs(): string {
    return `--- zentavira-core ---\n${this.core?.logs() ?? ""}\n--- simfeed ---\n${this.simfeed?.logs() ?? ""}`;
  }

  async stop(): Promise<void> {
    await this.browser?.close().catch(() => {});
    await this.simfeed?.stop();
    await this.core?.stop();
    this.cleanupEnv();
  }
}

/**
 * Opens the one-pane page (tests/e2e/pane-page.tsx) in a fresh profile of `run`, with
 * `socket`, if given, sitting on the page's endpoint socket; `call` runs a function in the page
 * with its `window.pane`.
 */
export async function openPanePage(
  run: E2eRun,
  socket?: (ws: WebSocketRoute) => void,
): Promise<{ context: BrowserContext; page: Page; call<T>(fn: (pane: PaneApi, arg: unknown) => T, arg?: unknown): Promise<Awaited<T>> }> {
  const context = await run.newContext();
  if (socket) await context.routeWebSocket(/^ws:\/\/127\.0\.0\.1:/, socket);
  const page = await context.newPage();
  await page.goto(`${ORIGIN}/tests/e2e/pane-page.html`);
  await page.waitForFunction(() => "pane" in window);
  const call = <T>(fn: (pane: PaneApi, arg: unknown) => T, arg?: unknown) =>
    page.evaluate(([f, a]) => new Function("pane", "arg", `return (${f})(pane, arg)`)((window as unknown as { pane: PaneApi }).pane, a), [fn.toString(), arg] as const) as Promise<Awaited<T>>;
  return { context, page, call };
}

/** Opens the main window in `page` at 1400 px wide and waits for its first chart's "1h" tab. */
export async function loadMainWindow(page: Page, height = 820): Promise<void> {
  await page.setViewportSize({ width: 1400, height });
  await page.goto(`${ORIGIN}/index.html`);
  await page.waitForSelector(".topbar");
  await page.waitForFunction(() => /\S+ 1h$/.test(document.querySelector(".tab.active .tab-title")?.textContent ?? ""), null, { timeout: 30_000 });
}

export interface MainWindowOptions {
  /** Folder under test-artifacts/ for a failed test's screenshot. */
  artifacts: string;
  /** Viewport height (the width is always 1400 px). */
  height?: number;
  /** Added to the core's and the feed's environment, as for `E2eRun.start`. */
  extraEnv?: (env: NodeJS.ProcessEnv) => NodeJS.ProcessEnv;
  /** Arguments for the simulated feed, e.g. a `--clock` inside trading hours. */
  simfeedArgs?: readonly string[];
  /** Time for the whole start, when the file's set-up needs more than the usual. */
  startTimeoutMs?: number;
  /** Called with the page before it loads, e.g. to listen for its errors from the start. */
  beforeLoad?: (page: Page) => void;
}

/** The core, the feed, a browser profile and the main window's page of one test file. */
export interface MainWindow {
  readonly run: E2eRun;
  readonly context: BrowserContext;
  readonly page: Page;
}

/**
 * The usual set-up of a file of main-window tests, as hooks of the calling `describe`: before
 * its tests the core and the simulated feed start, a fresh profile opens the main window (see
 * `loadMainWindow`); after a failed test the page's screenshot goes to test-artifacts/ and the
 * processes' logs to the console; after the last test everything stops. The returned window's
 * fields are there once the `describe`'s own `beforeAll` hooks that follow this call run.
 */
export function useMainWindow(bins: Binaries | null, opts: MainWindowOptions): MainWindow {
  const open: { run?: E2eRun; context?: BrowserContext; page?: Page } = {};
  const need = <T>(v: T | undefined, what: string): T => {
    if (v === undefined) throw new Error(`The main window's ${what} is not open yet.`);
    return v;
  };
  const artifacts = join(UI_DIR, "test-artifacts", opts.artifacts);
  beforeAll(async () => {
    if (!bins) throw new Error("The core and the simulated feed are not built.");
    open.run = await E2eRun.start(bins, opts.extraEnv, { simfeedArgs: opts.simfeedArgs });
    open.context = await open.run.newContext();
    open.page = await open.context.newPage();
    opts.beforeLoad?.(open.page);
    await loadMainWindow(open.page, opts.height);
  }, opts.startTimeoutMs);
  afterAll(async () => {
    await open.run?.stop();
  });
  afterEach(async (ctx) => {
    if (ctx.task.result?.state !== "fail" || !open.page) return;
    mkdirSync(artifacts, { recursive: true });
    await open.page.screenshot({ path: join(artifacts, `failed-${ctx.task.name.replace(/\W+/g, "-")}.png`) }).catch(() => {});
    console.error(`[e2e] process logs:\n${open.run?.logs().slice(-6000) ?? ""}`);
  });
  return {
    get run() {
      return need(open.run, "core");
    },
    get context() {
      return need(open.context, "browser profile");
    },
    get page() {
      return need(open.page, "page");
    },
  };
}
