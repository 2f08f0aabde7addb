// The loopback servers of tests/servers/ for page tests: the scripted HTTP server (a Bot API
// stand-in, a webhook sink), the scripted OpenAI-compatible provider, the SMTP server and the
// HTTPS update server, each started on a free port and read back through the files it writes;
// and the native update commands (update-host) the shell stand-in hands the pages' calls to.

import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import type { BrowserContext } from "playwright-core";
import { ROOT_DIR, type ShellStandIn } from "./harness";

const SERVERS = join(ROOT_DIR, "tests", "servers");

class PortedServer {
  readonly dir = mkdtempSync(join(tmpdir(), "zv-loop-"));
  private child: ChildProcess | null = null;
  port = 0;

  protected async startWith(args: string[], program = "/usr/bin/python3"): Promise<void> {
    const child = spawn(program, args, { stdio: ["ignore", "pipe", "inherit"] });
    this.child = child;
    const line = await new Promise<string>((ok, fail) => {
      createInterface({ input: child.stdout! }).once("line", ok);
      child.once("exit", (code) => fail(new Error(`${args[0]} ended (${code}) before it listened`)));
    });
    this.port = Number(line.replace("PORT", "").trim());
  }

  async stop(): Promise<void> {
    const c = this.child;
    if (c && c.exitCode === null && c.signalCode === null) {
      const gone = new Promise((r) => c.once("exit", r));
      c.kill("SIGTERM");
      await gone;
    }
    rmSync(this.dir, { recursive: true, force: true });
  }
}

function jsonLines<T>(file: string): T[] {
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((l) => JSON.parse(l) as T);
}

export interface LoggedRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: string;
}

/**
 * Writes a file the servers read afresh on every request, whole or not at all: written in place,
 * a request arriving mid-write reads an empty or cut file and fails, and one failed call ends a
 * Telegram pairing that polls the stand-in without pause (the settings dialog's test timed out so).
 */
function replaceFile(path: string, text: string): void {
  writeFileSync(`${path}.new`, text);
  renameSync(`${path}.new`, path);
}

/** The scripted HTTP(S) server: answers from routes the test writes, logs every request. */
export class ScriptedHttp extends PortedServer {
  static async start(certs?: TestCerts): Promise<ScriptedHttp> {
    const s = new ScriptedHttp();
    s.routes({});
    const tls = certs ? ["--cert", certs.cert, "--key", certs.key] : [];
    await s.startWith([join(SERVERS, "http_server.py"), "--dir", s.dir, ...tls]);
    return s;
  }

  get base(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  routes(map: Record<string, unknown>): void {
    replaceFile(join(this.dir, "routes.json"), JSON.stringify(map));
  }

  requests(): LoggedRequest[] {
    return jsonLines(join(this.dir, "requests.log"));
  }
}

/** One turn of a scripted model; see tests/servers/openai_server.mjs for what each key does. */
export interface ModelTurn {
  status?: number;
  message?: string;
  text?: string;
  toolCalls?: { id?: string; name: string; arguments: unknown }[];
  usage?: boolean;
  pieces?: number;
  streamError?: string;
  nonStream?: boolean;
  abruptClose?: boolean;
  endless?: boolean;
  everyMs?: number;
  noTools?: boolean;
  noImages?: boolean;
}

export interface ScriptedModel {
  turns: ModelTurn[];
  crlf?: boolean;
  comments?: boolean;
}

export interface ChatRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: { model: string; messages: { role: string; content: unknown; tool_calls?: unknown[]; tool_call_id?: string }[]; tools?: unknown[]; stream?: boolean } | null;
  at: number;
}

/** The OpenAI-compatible provider stand-in, answering each model id from the test's script. */
export class ScriptedProvider extends PortedServer {
  static async start(models: Record<string, ScriptedModel> = {}): Promise<ScriptedProvider> {
    const s = new ScriptedProvider();
    s.script(models);
    await s.startWith([join(SERVERS, "openai_server.mjs"), "--dir", s.dir], process.execPath);
    return s;
  }

  /** The base address the app is given, with the API's "/v1". */
  get base(): string {
    return `http://127.0.0.1:${this.port}/v1`;
  }

  script(models: Record<string, ScriptedModel>): void {
    replaceFile(join(this.dir, "script.json"), JSON.stringify({ models }));
  }

  requests(): ChatRequest[] {
    return jsonLines(join(this.dir, "requests.log"));
  }

  /** Times (ms since 1970) at which a client left a stream before its end. */
  closedStreams(): { model: string; at: number }[] {
    return jsonLines(join(this.dir, "closed.log"));
  }
}

export interface TestCerts {
  dir: string;
  ca: string;
  cert: string;
  key: string;
}

/** A throw-away CA and a server certificate for localhost and 127.0.0.1. */
export function makeCerts(): TestCerts {
  const dir = mkdtempSync(join(tmpdir(), "zv-certs-"));
  execFileSync("/bin/sh", [join(SERVERS, "make_certs.sh"), dir]);
  return { dir, ca: join(dir, "ca.pem"), cert: join(dir, "server.pem"), key: join(dir, "server.key") };
}

/** The SMTP server with STARTTLS; each accepted message lands in mail-<n>.json. */
export class SmtpServer extends PortedServer {
  static async start(certs: TestCerts, user: string, password: string): Promise<SmtpServer> {
    const s = new SmtpServer();
    await s.startWith([
      join(SERVERS, "smtp_server.py"),
      "--dir",
      s.dir,
      "--mode",
      "starttls",
      "--cert",
      certs.cert,
      "--key",
      certs.key,
      "--user",
      user,
      "--password",
      password,
    ]);
    return s;
  }

  mail(n = 1): Record<string, unknown> | null {
    const f = join(this.dir, `mail-${n}.json`);
    return existsSync(f) ? (JSON.parse(readFileSync(f, "utf8")) as Record<string, unknown>) : null;
  }
}

/**
 * The scripted HTTPS update server the native update tests use (tests/servers/update_server.py):
 * routes as its header describes them, files it serves or waits for in its folder, and the paths
 * it was asked for.
 */
export class UpdateServer extends PortedServer {
  static async start(certs: TestCerts): Promise<UpdateServer> {
    const s = new UpdateServer();
    s.routes({});
    await s.startWith([join(SERVERS, "update_server.py"), "--dir", s.dir, "--cert", certs.cert, "--key", certs.key]);
    return s;
  }

  url(path: string): string {
    return `https://127.0.0.1:${this.port}${path}`;
  }

  routes(map: Record<string, unknown>): void {
    replaceFile(join(this.dir, "routes.json"), JSON.stringify(map));
  }

  /** Writes a file into the server's folder: a body it serves, or one it waits for. */
  file(name: string, bytes: string | Uint8Array = ""): string {
    const f = join(this.dir, name);
    writeFileSync(f, bytes);
    return f;
  }

  requests(): string[] {
    const f = join(this.dir, "requests.log");
    return existsSync(f) ? readFileSync(f, "utf8").split("\n").filter(Boolean) : [];
  }
}

/** The update-host program beside the core: $ZV_UPDATE_HOST_BIN, else the core's folder, build/ or build-debug/. */
export function findUpdateHost(): string | null {
  const own = process.env.ZV_UPDATE_HOST_BIN;
  if (own) return existsSync(own) ? own : null;
  const dirs = [process.env.ZV_CORE_BIN ? dirname(process.env.ZV_CORE_BIN) : "", process.env.ZV_BUILD_DIR ?? "", join(ROOT_DIR, "build"), join(ROOT_DIR, "build-debug")];
  return dirs.filter(Boolean).map((d) => join(d, "update-host")).find((f) => existsSync(f)) ?? null;
}

interface HostLine {
  id?: number;
  state?: unknown;
  error?: string;
  event?: string;
}

/**
 * The native update commands without a window (update-host): the page's update commands go to it
 * through the shell stand-in, and its "update-state" events reach every page as the shell sends
 * them. `events` keeps every state it pushed, in order.
 */
export class UpdateHost {
  readonly configDir = mkdtempSync(join(tmpdir(), "zv-update-cfg-"));
  readonly events: Record<string, unknown>[] = [];
  private child: ChildProcess | null = null;
  private next = 1;
  private waiting = new Map<number, { ok(v: unknown): void; fail(e: Error): void }>();
  private listeners = new Set<(state: unknown) => void>();

  /** `env` adds to the test's environment (the manifest address); `ca` is the loopback server's CA. */
  static async start(bin: string, opts: { ca: string; env: NodeJS.ProcessEnv }): Promise<UpdateHost> {
    const h = new UpdateHost();
    const child = spawn(bin, ["--config-dir", h.configDir, "--ca", opts.ca], {
      env: { ...process.env, ...opts.env },
      stdio: ["pipe", "pipe", "inherit"],
    });
    h.child = child;
    const lines = createInterface({ input: child.stdout! });
    await new Promise<void>((ok, fail) => {
      lines.once("line", (l) => (l === "ready" ? ok() : fail(new Error(`update-host said "${l}" before it was ready`))));
      child.once("exit", (code) => fail(new Error(`update-host ended (${code}) before it was ready`)));
    });
    lines.on("line", (l) => h.take(JSON.parse(l) as HostLine));
    child.once("exit", () => {
      for (const w of h.waiting.values()) w.fail(new Error("update-host ended"));
      h.waiting.clear();
    });
    return h;
  }

  private take(m: HostLine): void {
    if (m.event === "update-state") {
      this.events.push(m.state as Record<string, unknown>);
      for (const fn of this.listeners) fn(m.state);
      return;
    }
    const w = m.id === undefined ? undefined : this.waiting.get(m.id);
    if (!w) return;
    this.waiting.delete(m.id!);
    if (m.error !== undefined) w.fail(new Error(m.error));
    else w.ok(m.state);
  }

  call(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const id = this.next++;
    return new Promise((ok, fail) => {
      this.waiting.set(id, { ok, fail });
      this.child!.stdin!.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  /**
   * Answers the pages' update commands from here and sends each "update-state" to every page of
   * the context, as the shell does. Gives back a function that puts the previous handlers back.
   */
  serve(shell: ShellStandIn, context: BrowserContext): () => void {
    const cmds = ["update_state", "update_check", "update_install", "update_set_auto"];
    const before = new Map(cmds.map((c) => [c, shell.commands.get(c)]));
    for (const c of cmds) shell.commands.set(c, (args) => this.call(c, args));
    const relay = (state: unknown) => {
      for (const page of context.pages())
        void page
          .evaluate((s) => (window as unknown as { __zentaviraEvent?: (n: string, p: unknown) => void }).__zentaviraEvent?.("update-state", s), state)
          .catch(() => {});
    };
    this.listeners.add(relay);
    return () => {
      this.listeners.delete(relay);
      for (const [c, h] of before) {
        if (h) shell.commands.set(c, h);
        else shell.commands.delete(c);
      }
    };
  }

  async stop(): Promise<void> {
    const c = this.child;
    if (c && c.exitCode === null && c.signalCode === null) {
      const gone = new Promise((r) => c.once("exit", r));
      c.stdin!.end();
      await gone;
    }
    rmSync(this.configDir, { recursive: true, force: true });
  }
}
