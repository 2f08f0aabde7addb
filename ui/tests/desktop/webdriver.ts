// A small W3C WebDriver client over plain HTTP: only the commands the desktop suite uses.

export const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(
    readonly status: number,
    readonly error: string,
    message: string,
  ) {
    super(`${error}: ${message}`);
  }
}

async function call(base: string, method: string, path: string, body?: unknown, timeoutMs = 60_000): Promise<unknown> {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await res.text();
  let value: unknown = null;
  try {
    value = (JSON.parse(text) as { value: unknown }).value;
  } catch {
    throw new WebDriverError(res.status, "bad answer", text.slice(0, 300));
  }
  if (!res.ok) {
    const v = (value ?? {}) as { error?: string; message?: string };
    throw new WebDriverError(res.status, v.error ?? String(res.status), v.message ?? text.slice(0, 300));
  }
  return value;
}

export interface Element {
  readonly id: string;
}

/** One session: the program WebKitWebDriver started for it. */
export class Session {
  private constructor(
    private readonly base: string,
    readonly id: string,
  ) {}

  static async start(server: string, capabilities: Record<string, unknown>, timeoutMs = 90_000): Promise<Session> {
    const v = (await call(server, "POST", "/session", { capabilities: { alwaysMatch: capabilities } }, timeoutMs)) as { sessionId: string };
    return new Session(server, v.sessionId);
  }

  private cmd(method: string, path: string, body?: unknown, timeoutMs?: number): Promise<unknown> {
    return call(this.base, method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  async end(): Promise<void> {
    await call(this.base, "DELETE", `/session/${this.id}`, undefined, 30_000).catch(() => {});
  }

  handles(): Promise<string[]> {
    return this.cmd("GET", "/window/handles") as Promise<string[]>;
  }

  /** The current window's handle. */
  handle(): Promise<string> {
    return this.cmd("GET", "/window") as Promise<string>;
  }

  /** The current window's place on the screen and its size. */
  rect(): Promise<{ x: number; y: number; width: number; height: number }> {
    return this.cmd("GET", "/window/rect") as Promise<{ x: number; y: number; width: number; height: number }>;
  }

  switchTo(handle: string): Promise<unknown> {
    return this.cmd("POST", "/window", { handle });
  }

  /** Runs `body` as a function body in the current window's page; `arguments` holds `args`. */
  execute<T = unknown>(body: string, ...args: unknown[]): Promise<T> {
    return this.cmd("POST", "/execute/sync", { script: body, args }) as Promise<T>;
  }

  /** The same, finished by calling `arguments[arguments.length - 1]` with the result. */
  executeAsync<T = unknown>(body: string, ...args: unknown[]): Promise<T> {
    return this.cmd("POST", "/execute/async", { script: body, args }) as Promise<T>;
  }

  async find(css: string): Promise<Element | null> {
    const all = (await this.cmd("POST", "/elements", { using: "css selector", value: css })) as Record<string, string>[];
    return all.length ? { id: all[0]![ELEMENT]! } : null;
  }

  click(el: Element): Promise<unknown> {
    return this.cmd("POST", `/element/${el.id}/click`, {});
  }

  type(el: Element, text: string): Promise<unknown> {
    return this.cmd("POST", `/element/${el.id}/value`, { text });
  }

  clear(el: Element): Promise<unknown> {
    return this.cmd("POST", `/element/${el.id}/clear`, {});
  }

  /** Pointer steps in the current window, in page pixels. */
  actions(actions: unknown[]): Promise<unknown> {
    return this.cmd("POST", "/actions", { actions });
  }

  releaseActions(): Promise<unknown> {
    return this.cmd("DELETE", "/actions");
  }

  title(): Promise<string> {
    return this.cmd("GET", "/title") as Promise<string>;
  }
}

/** Passes an element to `execute` as an argument. */
export function asArg(el: Element): Record<string, string> {
  return { [ELEMENT]: el.id };
}
