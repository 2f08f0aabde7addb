// The window's one place for modal dialogs: features add their dialogs, anything may open one
// by id, and the host draws the open one (at most one at a time).
import { createEffect, createRoot, createSignal, onCleanup, Show, untrack, type Accessor, type JSX } from "solid-js";
import { createRegistry, type Entry, type Registry } from "./registry";

export interface Dialog extends Entry {
  render(close: () => void): JSX.Element;
}

export interface DialogHostState {
  dialogs: Registry<Dialog>;
  /** The open dialog's id, or null. */
  current: Accessor<string | null>;
  /** Opens a dialog by id; false when no such dialog is built. */
  open(id: string): boolean;
  close(): void;
}

export function createDialogHost(): DialogHostState {
  const dialogs = createRegistry<Dialog>("dialog");
  const [current, setCurrent] = createSignal<string | null>(null);
  return {
    dialogs,
    current,
    open(id) {
      if (!dialogs.get(id)) return false;
      setCurrent(id);
      return true;
    },
    close: () => void setCurrent(null),
  };
}

/** Draws the open dialog, if any; Escape reaches the open dialog wherever the focus fell. */
export function DialogHost(props: { host: DialogHostState }) {
  onCleanup(keepDialogEscape(window));
  const open = () => {
    const id = props.host.current();
    return id === null ? undefined : props.host.dialogs.get(id);
  };
  // Keyed: one dialog opening another in its place must draw the new one, not keep the old.
  return (
    <Show when={open()} keyed>
      {(d) => d.render(() => props.host.close())}
    </Show>
  );
}

/**
 * Ties a dialog to a flag of the app state: setting the flag opens the dialog, and the dialog
 * closing (or another one taking its place) clears the flag. The returned function ends this.
 */
export function followDialogFlag(host: DialogHostState, id: string, shown: () => boolean, clear: () => void): () => void {
  return createRoot((dispose) => {
    createEffect(() => {
      if (shown()) untrack(() => host.open(id));
    });
    createEffect(() => {
      if (host.current() !== id && untrack(shown)) clear();
    });
    return dispose;
  });
}

/**
 * A key handler that runs `close` on Escape and keeps the key from everything under the dialog,
 * unless a pop-up of the dialog is open: that one takes the Escape and closes first.
 */
export function dialogEscape(close: () => void): (ev: KeyboardEvent) => void {
  return (ev) => {
    if (ev.key !== "Escape" || document.querySelector(".popup")) return;
    ev.stopPropagation();
    ev.preventDefault();
    close();
  };
}

/** The modal dialog on top: the one holding the focus, else the last one in the page. */
function topDialog(doc: Document): HTMLElement | null {
  const open = [...doc.querySelectorAll<HTMLElement>('[role="dialog"][aria-modal="true"]')];
  if (open.length === 0) return null;
  const focused = doc.activeElement;
  return open.find((d) => focused && d.contains(focused)) ?? open[open.length - 1]!;
}

/**
 * A dialog hears its keys where the focus is, inside it. A click on something in it that is then
 * disabled, drawn again or cannot take the focus leaves the focus on the page instead, and Escape
 * would no longer close it: an Escape that reaches the window from outside the open dialog,
 * unhandled, is handed to that dialog (which takes the focus back), as if pressed inside it.
 * Returns the function that stops this.
 */
export function keepDialogEscape(win: Window): () => void {
  const doc = win.document;
  const handed = new WeakSet<Event>();
  // Seen as the key starts, before any handler may close a dialog: only that one is handed the key.
  let atStart: HTMLElement | null = null;
  const first = (ev: KeyboardEvent) => {
    atStart = ev.key === "Escape" && !handed.has(ev) && !doc.querySelector(".popup") ? topDialog(doc) : null;
  };
  const last = (ev: KeyboardEvent) => {
    const dialog = atStart;
    atStart = null;
    if (!dialog || handed.has(ev) || ev.key !== "Escape" || ev.defaultPrevented || !dialog.isConnected) return;
    const target = ev.target;
    if (target instanceof Node && dialog.contains(target)) return;
    if (dialog.hasAttribute("tabindex")) dialog.focus();
    const again = new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true, cancelable: true });
    handed.add(again);
    dialog.dispatchEvent(again);
    if (again.defaultPrevented) ev.preventDefault();
  };
  win.addEventListener("keydown", first, true);
  win.addEventListener("keydown", last);
  return () => {
    win.removeEventListener("keydown", first, true);
    win.removeEventListener("keydown", last);
  };
}
