// What the desktop bench and its paint tool share: the private display, the XTest input helper
// and the program started on the simulated feed with a private data folder.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = resolve(HERE, "../..");
const FEED = resolve(process.env.ZV_SIMFEED_BIN ?? join(ROOT, "build/simfeed"));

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
  const feed = spawn(FEED, [], { env, stdio: ["ignore", "ignore", "ignore"] });
  const app = spawn(program, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  app.stderr.on("data", (d) => (log += d));
  const p = { feed, app, log: () => log, home };
  await until("the main window's page to paint", () => log.includes("page painted main"), 90_000);
  return p;
}
