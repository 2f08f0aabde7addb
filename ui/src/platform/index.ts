// The one door to the desktop shell. Import from here, never from the files behind it.
export { inDesktopShell, invoke, listen, emit, pageQuery } from "./shell";
export { openWindow, isFullScreen, toggleFullScreen, startDragging, type WindowSpec } from "./windows";
export { showDesktopNotification } from "./notifications";
