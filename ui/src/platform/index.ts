// The one door to the desktop shell. Import from here, never from the files behind it; each
// file is bundled as a module of its own (calls, events, windows, web-view windows, notifications).
export { inDesktopShell, invoke, pageQuery } from "./calls";
export { listen, emit } from "./events";
export { isFullScreen, toggleFullScreen, startDragging } from "./windows";
export { openWindow, type WindowSpec } from "./webview";
export { showDesktopNotification } from "./notifications";
