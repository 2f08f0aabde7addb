// The window's one place for modal dialogs: features add their dialogs, anything may open one
// by id, and the host draws the open one (at most one at a time).
import { createEffect, createRoot, createSignal, Show, untrack, type Accessor, type JSX } from "solid-js";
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

/** Draws the open dialog, if any. */
export function DialogHost(props: { host: DialogHostState }) {
  const open = () => {
    const id = props.host.current();
    return id === null ? undefined : props.host.dialogs.get(id);
  };
  return <Show when={open()}>{(d) => d().render(() => props.host.close())}</Show>;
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
