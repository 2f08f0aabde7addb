// Where the app core listens and the secret it asks for, and the part of a WebSocket the page
// uses to reach it: all the window's first requests need of the core's client.

import { inDesktopShell, invoke, pageQuery } from "../platform/calls";

export const DEFAULT_PORT = 47821;

/** The part of a WebSocket the client uses, so tests can hand in their own. */
export interface SocketLike {
  binaryType: string;
  readyState: number;
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  send(data: string): void;
  close(): void;
}

/** The endpoint's port: the shell's `core_port`, or the page's "port" parameter in a browser. */
export async function corePort(): Promise<number> {
  if (inDesktopShell()) return Number(await invoke("core_port"));
  const text = pageQuery("port");
  if (text === null || text === "") return DEFAULT_PORT;
  const n = Number(text);
  // A port that is not a number could never connect; the default at least might.
  return Number.isInteger(n) && n > 0 && n < 65536 ? n : DEFAULT_PORT;
}

/** The endpoint's address on loopback, with its secret when there is one. */
export function coreUrl(port: number, token: string | null): string {
  return `ws://127.0.0.1:${port}${token ? `/?token=${encodeURIComponent(token)}` : ""}`;
}

/** The endpoint's per-run secret: the shell's `core_token`, or the page's "token" parameter. */
export async function coreToken(): Promise<string | null> {
  if (inDesktopShell()) {
    const t = await invoke("core_token");
    return typeof t === "string" ? t : null;
  }
  return pageQuery("token");
}
