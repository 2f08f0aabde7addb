// The desktop program under test: build/zentavira on a private Xvfb display, with the simulated
// feed as its terminal and a private data folder, driven through WebKitGTK's WebDriver server.
// The program lets WebDriver in only with its test switch (--test-automation); WebKitWebDriver
// starts it itself for every session, with the environment of the server.

import { execFileSync, spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Session } from "./webdriver";

export const UI_DIR = resolve(import.meta.dirname, "../..");
export const ROOT_DIR = resolve(UI_DIR, "..");
export const BUILD_DIR = process.env.ZV_BUILD_DIR ?? join(ROOT_DIR, "build");
export const PROGRAM = join(BUILD_DIR, "zentavira");
export const SIMFEED = join(BUILD_DIR, "simfeed");
/**
 * The simulated feed's clock starts on a Wednesday at noon (UTC), inside every simulated market's
 * trading hours: on the machine's own clock gold pauses for an hour each night and every market
 * at the weekend, and the steps that wait for live prices would wait in vain then.
 */
const TRADING_HOURS = "1765368000";
export const DRIVER = "/usr/bin/WebKitWebDriver";
export const XVFB = "/usr/bin/Xvfb";

/** Why the suite cannot run here, or "" when it can. */
export function missing(): string {
  const need = [PROGRAM, SIMFEED, DRIVER, XVFB].filter((f) => !existsSync(f));
  return need.length ? `not found: ${need.join(", ")} (build the release build and run scripts/setup)` : "";
}

/** Polls `probe` until it gives something other than undefined, null or false. */
export async function until<T>(what: string, probe: () => Promise<T | null | undefined | false> | T | null | undefined | false, timeoutMs = 30_000, everyMs = 150): Promise<T> {
  const end = Date.now() + timeoutMs;
  let last: unknown = null;
  for (;;) {
    try {
      const v = await probe();
      if (v !== undefined && v !== null && v !== false) return v as T;
      last = v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once("error", fail);
    s.listen(0, "127.0.0.1", () => {
      const port = (s.address() as { port: number }).port;
      s.close(() => ok(port));
    });
  });
}

class Child {
  readonly log: string[] = [];
  readonly exited: Promise<void>;
  constructor(readonly child: ChildProcess) {
    this.exited = new Promise((r) => child.once("exit", () => r()));
    for (const s of [child.stdout, child.stderr]) {
      s?.setEncoding("utf8");
      s?.on("data", (t: string) => {
        this.log.push(t);
        if (this.log.length > 4000) this.log.splice(0, 1000);
      });
    }
  }
  get running(): boolean {
    return this.child.exitCode === null && this.child.signalCode === null;
  }
  async stop(): Promise<void> {
    if (!this.running) return;
    this.child.kill("SIGTERM");
    const t = setTimeout(() => this.child.kill("SIGKILL"), 5_000);
    await this.exited;
    clearTimeout(t);
  }
}

/** The children of a process (any of its threads). */
function childrenOf(pid: number): number[] {
  const out: number[] = [];
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      const text = readFileSync(`/proc/${pid}/task/${tid}/children`, "utf8").trim();
      if (text) out.push(...text.split(/\s+/).map(Number));
    }
  } catch {
    // gone
  }
  return out;
}

export class Desktop {
  readonly base = mkdtempSync(join(tmpdir(), "zv-desktop-"));
  readonly env: NodeJS.ProcessEnv;
  private xvfb: Child | null = null;
  private feed: Child | null = null;
  private driver: Child | null = null;
  server = "";
  session: Session | null = null;

  constructor() {
    const dir = (n: string) => {
      const d = join(this.base, n);
      execFileSync("mkdir", ["-m", "700", "-p", d]);
      return d;
    };
    const home = dir("home");
    this.env = {
      PATH: process.env.PATH,
      LANG: "C.UTF-8",
      HOME: home,
      XDG_CONFIG_HOME: dir("config"),
      XDG_DATA_HOME: dir("data"),
      XDG_CACHE_HOME: dir("cache"),
      XDG_STATE_HOME: dir("state"),
      XDG_RUNTIME_DIR: dir("runtime"),
      ZENTAVIRA_PIPE_DIR: dir("pipe"),
      // Nothing leaves the machine: the update check goes to a closed loopback port, and any
      // other web request to a proxy that is not there.
      ZENTAVIRA_UPDATE_FEED: "https://127.0.0.1:9/latest.json",
      http_proxy: "http://127.0.0.1:9",
      https_proxy: "http://127.0.0.1:9",
      no_proxy: "127.0.0.1,localhost,::1",
      // No desktop session here: nothing may reach the machine's own bus or accessibility bus.
      NO_AT_BRIDGE: "1",
      DBUS_SESSION_BUS_ADDRESS: "disabled:",
      GTK_A11Y: "none",
      WEBKIT_DISABLE_COMPOSITING_MODE: "1",
      ...(process.env.ZV_DESKTOP_TRACE ? { ZENTAVIRA_SHELL_TRACE: "1" } : {}),
    };
  }

  /** The private display, the simulated feed and the WebDriver server. */
  async start(): Promise<void> {
    this.xvfb = new Child(
      spawn(XVFB, ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
        stdio: ["ignore", "ignore", "pipe", "pipe"],
        env: { PATH: process.env.PATH },
      }),
    );
    // Xvfb picks a free display itself and writes its number to fd 3 once it accepts clients, so
    // runs side by side never collide.
    const fd3 = this.xvfb.child.stdio[3] as NodeJS.ReadableStream;
    let got = "";
    fd3.setEncoding("utf8");
    fd3.on("data", (t: string) => (got += t));
    const display = await until("Xvfb to name its display", () => {
      if (!this.xvfb!.running) throw new Error(`Xvfb ended: ${this.xvfb!.log.join("")}`);
      return /^(\d+)\n/.exec(got)?.[1];
    }, 20_000, 50);
    this.env.DISPLAY = `:${display}`;
    this.feed = new Child(spawn(SIMFEED, ["--retry-ms", "200", "--clock", TRADING_HOURS], { env: this.env, stdio: ["ignore", "ignore", "pipe"] }));
    const port = await freePort();
    this.driver = new Child(spawn(DRIVER, [`--port=${port}`], { env: this.env, stdio: ["ignore", "pipe", "pipe"] }));
    this.server = `http://127.0.0.1:${port}`;
    await until("WebKitWebDriver to answer", async () => {
      if (!this.driver!.running) throw new Error(`WebKitWebDriver ended: ${this.driver!.log.join("")}`);
      const r = await fetch(`${this.server}/status`, { signal: AbortSignal.timeout(2_000) });
      return r.ok;
    }, 20_000, 100);
  }

  /** Starts the program (a new session) and returns once its splash or main page answers. */
  async open(): Promise<Session> {
    this.session = await Session.start(this.server, {
      "webkitgtk:browserOptions": { binary: PROGRAM, args: ["--test-automation"] },
    });
    return this.session;
  }

  /** The program's process: the child WebKitWebDriver started for the session. */
  programPid(): number | null {
    const pid = this.driver?.child.pid;
    if (!pid) return null;
    return childrenOf(pid).find((c) => {
      try {
        return readFileSync(`/proc/${c}/cmdline`, "utf8").split("\0")[0] === PROGRAM;
      } catch {
        return false;
      }
    }) ?? null;
  }

  /** Switches to the window whose page is at `path` (and whose query holds `query`); its handle. */
  async window(path: string, query = "", timeoutMs = 30_000): Promise<string> {
    const s = this.session!;
    return until(`a window showing ${path}${query}`, async () => {
      for (const h of await s.handles()) {
        await s.switchTo(h);
        const where = await s.execute<{ path: string; search: string }>("return { path: location.pathname, search: location.search };");
        if (where.path === path && where.search.includes(query)) return h;
      }
      return null;
    }, timeoutMs, 250);
  }

  /** True once the process has ended (gone, or a zombie not yet reaped). */
  ended(pid: number): boolean {
    try {
      return /\) Z /.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
    } catch {
      return true;
    }
  }

  /** Ends the program with SIGKILL, as a crash or a power cut would, and forgets its session. */
  async kill9(): Promise<void> {
    const pid = this.programPid();
    if (!pid) throw new Error("the program is not running");
    process.kill(pid, "SIGKILL");
    await until("the program to end", () => this.ended(pid), 10_000, 50);
    await this.session?.end();
    this.session = null;
  }

  /** Ends the session; WebKitWebDriver then ends the program. */
  async close(): Promise<void> {
    const pid = this.programPid();
    await this.session?.end();
    this.session = null;
    if (pid) await until("the program to end", () => this.ended(pid), 15_000, 100).catch(() => process.kill(pid, "SIGKILL"));
  }

  logs(): string {
    return `--- program and WebDriver server:\n${this.driver?.log.join("").slice(-8_000) ?? ""}\n--- simulated feed:\n${this.feed?.log.join("").slice(-2_000) ?? ""}`;
  }

  async stop(): Promise<void> {
    await this.close().catch(() => {});
    await this.driver?.stop();
    await this.feed?.stop();
    await this.xvfb?.stop();
    rmSync(this.base, { recursive: true, force: true });
  }
}

/**
 * The real pointer of the private display (xpointer.c, built into the run's folder): moves and
 * clicks go through the X server, which gives them to whatever window is on top at that point,
 * a toolkit tooltip included.
 */
export class XPointer {
  private buffered = "";
  private waiting: ((line: string) => void)[] = [];
  private constructor(private readonly child: Child) {
    child.child.stdout!.on("data", (t: string) => {
      this.buffered += t;
      for (let i = this.buffered.indexOf("\n"); i >= 0; i = this.buffered.indexOf("\n")) {
        const line = this.buffered.slice(0, i);
        this.buffered = this.buffered.slice(i + 1);
        this.waiting.shift()?.(line);
      }
    });
  }

  static start(desk: Desktop): XPointer {
    const out = join(desk.base, "xpointer");
    const r = spawnSync("cc", ["-O1", "-o", out, join(import.meta.dirname, "xpointer.c"), "-lX11", "-lXtst"], { encoding: "utf8" });
    if (r.status !== 0) throw new Error(`could not build the pointer helper: ${r.stderr}`);
    return new XPointer(new Child(spawn(out, [], { env: desk.env, stdio: ["pipe", "pipe", "pipe"] })));
  }

  private send(line: string): Promise<string> {
    if (!this.child.running) throw new Error(`the pointer helper ended: ${this.child.log.join("")}`);
    const answer = new Promise<string>((ok, fail) => {
      const t = setTimeout(() => fail(new Error(`no answer from the pointer helper to ${line}`)), 10_000);
      this.waiting.push((l) => {
        clearTimeout(t);
        if (l.startsWith("ok")) ok(l);
        else fail(new Error(`pointer helper: ${l}`));
      });
    });
    this.child.child.stdin!.write(line + "\n");
    return answer;
  }

  async move(x: number, y: number): Promise<void> {
    await this.send(`move ${Math.round(x)} ${Math.round(y)}`);
  }

  async click(x: number, y: number): Promise<void> {
    await this.send(`click ${Math.round(x)} ${Math.round(y)}`);
  }

  /** Types `text` (digits and ".") to the focused window and clicks at the point right after. */
  async typeThenClick(text: string, x: number, y: number): Promise<void> {
    await this.send(`typeclick ${Math.round(x)} ${Math.round(y)} ${text}`);
  }

  /** How many of the toolkit's own tooltip windows are on show. */
  async toolkitTooltips(): Promise<number> {
    return Number((await this.send("tooltips")).split(" ")[1]);
  }

  async stop(): Promise<void> {
    this.child.child.stdin?.end();
    await this.child.stop();
  }
}

/** The loopback HTTP sink of tests/servers: answers every request with 200 and logs it. */
export class HookSink {
  private constructor(
    private readonly child: Child,
    private readonly dir: string,
    readonly base: string,
  ) {}

  static async start(): Promise<HookSink> {
    const dir = mkdtempSync(join(tmpdir(), "zv-hook-"));
    writeFileSync(join(dir, "routes.json"), JSON.stringify({ "*": { status: 200, body: "" } }));
    const child = new Child(spawn("python3", [join(ROOT_DIR, "tests/servers/http_server.py"), "--dir", dir], { stdio: ["ignore", "pipe", "pipe"] }));
    const port = await until("the sink's port", () => /PORT (\d+)/.exec(child.log.join(""))?.[1], 15_000, 50);
    return new HookSink(child, dir, `http://127.0.0.1:${port}`);
  }

  /** Every request the sink has had, of any kind. */
  requests(): { method: string; path: string; body: string }[] {
    const file = join(this.dir, "requests.log");
    if (!existsSync(file)) return [];
    return readFileSync(file, "utf8")
      .split("\n")
      .filter((l) => l.trim())
      .map((l) => JSON.parse(l) as { method: string; path: string; body: string });
  }

  posts(): { method: string; path: string; body: string }[] {
    return this.requests().filter((r) => r.method === "POST");
  }

  async stop(): Promise<void> {
    await this.child.stop();
    rmSync(this.dir, { recursive: true, force: true });
  }
}
