// Window calls: full screen and dragging a frameless window. Outside the shell the
// document's own full-screen functions stand in.

import { inDesktopShell, invoke } from "./calls";

export async function isFullScreen(): Promise<boolean> {
  if (inDesktopShell()) {
    try {
      return Boolean(await invoke("window_is_fullscreen"));
    } catch {
      // fall through to the document's state
    }
  }
  return typeof document !== "undefined" && document.fullscreenElement != null;
}

/** Toggles the window's full screen; the document's full screen when the shell cannot. */
export async function toggleFullScreen(): Promise<void> {
  if (inDesktopShell()) {
    try {
      const on = Boolean(await invoke("window_is_fullscreen"));
      await invoke("window_set_fullscreen", { on: !on });
      return;
    } catch {
      // fall back to the document below
    }
  }
  try {
    if (document.fullscreenElement) await document.exitFullscreen();
    else await document.documentElement.requestFullscreen();
  } catch {
    // refused by the browser: nothing to do
  }
}

/** Starts moving a frameless window with the pointer (the splash card); nothing in a browser. */
export async function startDragging(): Promise<void> {
  if (!inDesktopShell()) return;
  try {
    await invoke("window_start_dragging");
  } catch {
    // a refused drag leaves the window where it is
  }
}
