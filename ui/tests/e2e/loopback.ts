// The loopback servers of tests/servers/ for page tests: the scripted HTTP server (a Bot API
// stand-in, a webhook sink), the scripted OpenAI-compatible provider and the SMTP server, each
// started on a free port and read back through the files it writes.

import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { ROOT_DIR } from "./harness";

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
    writeFileSync(join(this.dir, "routes.json"), JSON.stringify(map));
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
    writeFileSync(join(this.dir, "script.json"), JSON.stringify({ models }));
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
