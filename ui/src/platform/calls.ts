// The desktop shell's page interface, calls part: desktop commands. Every other module reaches
// the shell only through this folder (its index), so the same code runs in the shell and in a
// plain browser (where commands are unavailable and events never arrive).
//
// Transport, as the shell provides it:
// - calls: `window.webkit.messageHandlers.zentavira.postMessage({cmd, args})` returns a promise
//   resolved with the command's JSON result (null for none) or rejected with its failure text;
// - events: the shell evaluates `window.__zentaviraEvent(name, payload)` in the target windows.
//
// Commands the pages call: the program's own (`core_port`, `core_token`, `notify`, `boot_note`,
// `boot_done`, `boot_open`, `boot_state`, `update_state`, `update_check`, `update_install`,
// `update_set_auto`) and the shell's built-in ones, each under the permissions of its window:
// `event_emit` {event, payload}; `webview_create` {label, url, title, width, height, minWidth,
// minHeight}; `window_is_fullscreen`; `window_set_fullscreen` {on}; `window_start_dragging`;
// `notification_permission` (boolean); `notification_request` ("granted" or another text);
// `notification_show` {title, body}.

interface ShellHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { zentavira?: ShellHandler } };
    __zentaviraEvent?: (name: string, payload: unknown) => void;
  }
}

function handler(): ShellHandler | undefined {
  if (typeof window === "undefined") return undefined;
  const h = window.webkit?.messageHandlers?.zentavira;
  return h && typeof h.postMessage === "function" ? h : undefined;
}

/** True when the page runs inside the desktop shell (its call bridge is present). */
export function inDesktopShell(): boolean {
  return handler() !== undefined;
}

const OUTSIDE_SHELL = "This needs the Zentavira desktop app.";

/** Calls a desktop command with JSON arguments; rejects with the shell's text, or outside the shell. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const h = handler();
  if (!h) throw new Error(OUTSIDE_SHELL);
  try {
    return (await h.postMessage({ cmd, args })) as T;
  } catch (e) {
    throw e instanceof Error ? e : new Error(String(e));
  }
}

/** The page's query parameter, or null. */
export function pageQuery(name: string): string | null {
  if (typeof location === "undefined") return null;
  return new URLSearchParams(location.search).get(name);
}
