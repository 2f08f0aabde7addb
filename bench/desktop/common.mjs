// What the desktop bench and its paint tools share: the private display, the XTest input helper,
// the program started on the simulated feed with a private data folder, its stored entries, and
// the main window's page through WebKit's remote inspector.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = resolve(HERE, "../..");
const FEED = resolve(process.env.ZV_SIMFEED_BIN ?? join(ROOT, "build/simfeed"));
// The feed's clock starts on a Wednesday at noon (UTC), inside every simulated market's trading
// hours: on the machine's own clock gold pauses for an hour each night and every market at the
// weekend, and a live scene measured then would show a chart that never ticks.
const TRADING_HOURS = "1765368000";

/** The program measured: `build/zentavira`, or ZV_DESKTOP_BIN. */
export const PROGRAM = resolve(process.env.ZV_DESKTOP_BIN ?? join(ROOT, "build/zentavira"));

export const args = process.argv.slice(2);
/** The value after `name` on the command line, else `fallback`. */
export function opt(name, fallback) {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export async function until(what, check, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`desktop bench: gave up waiting for ${what}`);
    await sleep(100);
  }
}

export function startDisplay() {
  return new Promise((res, rej) => {
    const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], { stdio: ["ignore", "ignore", "ignore", "pipe"] });
    let text = "";
    x.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) res({ proc: x, display: `:${text.trim()}` });
    });
    x.on("exit", () => rej(new Error("desktop bench: Xvfb did not start")));
  });
}

/** The XTest helper beside this file, built once into the run's folder. */
export function buildInput(dir) {
  const out = join(dir, "xinput");
  const r = spawnSync("cc", ["-O2", "-o", out, join(HERE, "xinput.c"), "-lX11", "-lXtst"], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`desktop bench: could not build the input helper: ${r.stderr}`);
  return out;
}

export class Input {
  constructor(bin, display) {
    this.proc = spawn(bin, [], { env: { ...process.env, DISPLAY: display }, stdio: ["pipe", "pipe", "inherit"] });
    this.waiting = [];
    createInterface({ input: this.proc.stdout }).on("line", (l) => this.waiting.shift()?.(l));
  }
  /** Sends one command; resolves with the helper's whole answer. */
  line(cmd) {
    return new Promise((res) => {
      this.waiting.push(res);
      this.proc.stdin.write(`${cmd}\n`);
    });
  }
  /** Sends one command; resolves with the helper's clock (ms) or null. */
  send(cmd) {
    return new Promise((res) => {
      this.waiting.push((line) => res(line.startsWith("ok ") ? Number(line.slice(3)) : null));
      this.proc.stdin.write(`${cmd}\n`);
    });
  }
  close() {
    this.proc.stdin.end();
  }
}

export function homeOf(dir) {
  return {
    HOME: dir,
    XDG_CONFIG_HOME: join(dir, "config"),
    XDG_DATA_HOME: join(dir, "data"),
    XDG_CACHE_HOME: join(dir, "cache"),
    XDG_RUNTIME_DIR: join(dir, "run"),
    ZENTAVIRA_PIPE_DIR: join(dir, "pipes"),
  };
}

/** Starts the feed and `program` (`env` adds to their environment) and waits for the main window's page. */
export async function startProgram(program, home, display, env = {}) {
  env = { ...process.env, ...homeOf(home), DISPLAY: display, ZENTAVIRA_SHELL_TRACE: "1", NO_AT_BRIDGE: "1", ...env };
  delete env.WAYLAND_DISPLAY;
  for (const d of ["run", "pipes"]) mkdirSync(join(home, d), { recursive: true, mode: 0o700 });
  const feed = spawn(FEED, ["--clock", TRADING_HOURS], { env, stdio: ["ignore", "ignore", "ignore"] });
  const app = spawn(program, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  app.stderr.on("data", (d) => (log += d));
  const p = { feed, app, log: () => log, home };
  await until("the main window's page to paint", () => log.includes("page painted main"), 90_000);
  return p;
}

// ------------------------------------------------------------------ the stored entries

export const dataDir = (home) => join(home, "data/com.zentavira.app/data");
export const userDir = (home) => join(dataDir(home), "user/app");

/** The stored user entries of the app scope, by key. */
export function storedEntries(home) {
  const dir = userDir(home);
  const out = new Map();
  if (!existsSync(dir)) return out;
  for (const f of readdirSync(dir)) {
    if (!f.endsWith(".json")) continue;
    try {
      const e = JSON.parse(readFileSync(join(dir, f), "utf8"));
      out.set(e.key, { file: join(dir, f), value: e.value });
    } catch {
      // a file being replaced
    }
  }
  return out;
}

/** The page's stored workspace ({ key, file, value }), once a start has stored it. */
export async function storedWorkspace(home) {
  const ws = await until("the stored workspace", () => [...storedEntries(home)].find(([k]) => k.startsWith("zentavira.workspace.v1:")), 60_000);
  return { key: ws[0], ...ws[1] };
}

/** Rewrites a stored workspace with its first tab as two chart panes side by side (the second on EURUSD). */
export function storeTwoPanes(ws) {
  const w = JSON.parse(ws.value);
  const first = w.tabs[0].charts[0];
  w.tabs[0].layout = "2h";
  w.tabs[0].charts = [first, { ...first, selection: { ...first.selection, symbol: "EURUSD" } }];
  writeFileSync(ws.file, JSON.stringify({ key: ws.key, value: JSON.stringify(w) }));
}

/** The web view's own storage: gone, the page takes its settings from the store at its start. */
export function dropWebStorage(home) {
  for (const d of ["data/zentavira", "cache/zentavira"]) rmSync(join(home, d), { recursive: true, force: true });
}

/**
 * Starts the program with one chart, or with two chart panes side by side: the workspace its first
 * start stored is changed in the store and the program started again, the page restoring it.
 */
export async function startCharts(program, home, display, env, panes) {
  const p = await startProgram(program, home, display, env);
  if (panes !== 2) return p;
  const ws = await storedWorkspace(home);
  for (const c of [p.app, p.feed]) c.kill("SIGKILL");
  await sleep(300);
  storeTwoPanes(ws);
  dropWebStorage(home);
  return startProgram(program, home, display, env);
}

// ------------------------------------------------------------------ processor time

function stat(pid) {
  try {
    const s = readFileSync(`/proc/${pid}/stat`, "utf8");
    const rest = s.slice(s.lastIndexOf(")") + 2).split(" ");
    // fields 3.. after the name: state ppid ...; utime is field 14, so rest[11]
    return { ppid: Number(rest[1]), name: s.slice(s.indexOf("(") + 1, s.lastIndexOf(")")), ticks: Number(rest[11]) + Number(rest[12]) + Number(rest[13]) + Number(rest[14]) };
  } catch {
    return null;
  }
}

/** The program and every process below it (its WebKit processes), with their processor ticks. */
export function tree(root) {
  const all = new Map();
  for (const d of readdirSync("/proc")) if (/^\d+$/.test(d)) {
    const s = stat(d);
    if (s) all.set(Number(d), s);
  }
  const out = new Map();
  const walk = (pid) => {
    const s = all.get(pid);
    if (!s) return;
    out.set(pid, s);
    for (const [c, cs] of all) if (cs.ppid === pid) walk(c);
  };
  walk(root);
  return out;
}

/** Processor ticks of a process's main thread. */
export function mainThreadTicks(pid) {
  try {
    const s = readFileSync(`/proc/${pid}/task/${pid}/stat`, "utf8");
    const rest = s.slice(s.lastIndexOf(")") + 2).split(" ");
    return Number(rest[11]) + Number(rest[12]);
  } catch {
    return 0;
  }
}

// ------------------------------------------------------------------ the inspector

/** A loopback port for WebKit's remote inspector, and the environment that turns it on. */
export const INSPECTOR_PORT = 20000 + (process.pid % 20000);
export const INSPECTOR_ENV = { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${INSPECTOR_PORT}` };

/** The main window's page (the app's, or the reference page) through the remote inspector (its target's messages wrapped in `Target`). */
export async function inspect() {
  if (typeof WebSocket !== "function") throw new Error("desktop bench: this Node has no WebSocket; run it with node --experimental-websocket");
  const list = await fetch(`http://127.0.0.1:${INSPECTOR_PORT}/`).then((r) => r.text());
  const path = /zentavira:\/\/localhost\/(?:index|live-reference)\.html.*?(\/socket\/\d+\/\d+\/WebPage)/.exec(list)?.[1];
  if (!path) throw new Error("desktop bench: the main window's page is not listed by the inspector");
  const ws = new WebSocket(`ws://127.0.0.1:${INSPECTOR_PORT}${path}`);
  let target = null;
  let id = 0;
  const pending = new Map();
  const events = [];
  ws.onmessage = (ev) => {
    const m = JSON.parse(ev.data);
    if (m.method === "Target.targetCreated") target ??= m.params.targetInfo.targetId;
    if (m.method !== "Target.dispatchMessageFromTarget") return;
    const inner = JSON.parse(m.params.message);
    if (pending.has(inner.id)) {
      pending.get(inner.id)(inner);
      pending.delete(inner.id);
    } else events.push(inner);
  };
  await new Promise((res, rej) => ((ws.onopen = res), (ws.onerror = rej)));
  await until("the inspector's target", () => target, 10_000);
  const send = (method, params = {}) =>
    new Promise((res) => {
      pending.set(++id, res);
      const message = JSON.stringify({ id, method, params });
      ws.send(JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: target, message } }));
    });
  return { send, events, close: () => ws.close() };
}

/** The painted rectangles ("x,y wxh", in the order painted) and the number of layouts in the timeline's records. */
export function timelinePaints(events) {
  const paints = [];
  let layouts = 0;
  const walk = (r) => {
    if (r.type === "Paint") {
      const q = r.data.clip.map(Math.round);
      paints.push(`${q[0]},${q[1]} ${q[2] - q[0]}x${q[5] - q[1]}`);
    }
    if (r.type === "Layout") layouts++;
    for (const c of r.children ?? []) walk(c);
  };
  for (const e of events) if (e.method === "Timeline.eventRecorded") walk(e.params.record);
  return { paints, layouts };
}

/** The names the input helper takes for the characters the keystroke tools type. */
export const KEY_NAMES = { " ": "space", ";": "semicolon", "=": "equal", ".": "period" };

/**
 * Runs `body(input)` with the program started as the keystroke tools start it (the simulated
 * feed, a private display and home, WebKit's remote inspector on) and given time to settle, then
 * ends them all and drops the folder.
 */
export async function withInspectedProgram(prefix, body) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  const { proc: xvfb, display } = await startDisplay();
  const input = new Input(buildInput(work), display);
  let program = null;
  try {
    program = await startProgram(PROGRAM, join(work, "home"), display, INSPECTOR_ENV);
    await sleep(8000);
    await body(input);
  } finally {
    input.close();
    for (const c of [program?.app, program?.feed]) c?.kill("SIGKILL");
    xvfb.kill("SIGKILL");
    rmSync(work, { recursive: true, force: true });
  }
}

/** Adds a style sheet to the inspected page. */
export function addStyle(page, css) {
  const add = `{ const s = document.createElement("style"); s.textContent = ${JSON.stringify(css)}; document.head.append(s); }`;
  return page.send("Runtime.evaluate", { expression: add });
}

/** Where the symbol search's field is on the screen ("x y w h"). */
export const SEARCH_FIELD = "400 88 560 40";

/**
 * Opens the script editor (`field` "editor", its caret at the end) or the symbol search (typing
 * "e" on the chart) as the keystroke bench does; returns the rectangle its keys show in.
 */
export async function openField(input, field) {
  if (field === "editor") {
    await input.line("click 786 58");
    await sleep(3000);
    await input.line("click 900 608");
    await input.line("key Control_L+End");
    return "440 596 760 26";
  }
  await input.line("click 500 400");
  await sleep(500);
  await input.line("key e");
  return SEARCH_FIELD;
}
