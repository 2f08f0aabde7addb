// Shell events: the shell evaluates `window.__zentaviraEvent(name, payload)` in the windows an
// event is meant for; pages listen here. Outside the shell no event arrives and emit does nothing.

import { inDesktopShell, invoke } from "./calls";

type EventHandler = (payload: unknown) => void;

const listeners = new Map<string, Set<EventHandler>>();

function dispatch(name: string, payload: unknown): void {
  const set = listeners.get(name);
  if (!set) return;
  for (const fn of [...set]) {
    try {
      fn(payload);
    } catch (e) {
      console.error(`[shell] handler of "${name}" failed:`, e);
    }
  }
}

if (typeof window !== "undefined") window.__zentaviraEvent = dispatch;

/** Listens to a shell event for as long as the returned function is not called. */
export function listen(name: string, fn: EventHandler): () => void {
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  set.add(fn);
  return () => {
    set.delete(fn);
  };
}

/** Sends an event to every window's page (this one included); nothing outside the shell. */
export async function emit(name: string, payload: unknown = null): Promise<void> {
  if (!inDesktopShell()) return;
  await invoke("event_emit", { event: name, payload });
}

