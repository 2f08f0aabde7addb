// Further page windows: a web-view window in the shell, a browser window in a plain browser.

import { inDesktopShell, invoke } from "./calls";

export interface WindowSpec {
  label: string;
  /** Page path relative to the application's root, e.g. "index.html?win=w-ab12". */
  url: string;
  title: string;
  width: number;
  height: number;
  minWidth?: number;
  minHeight?: number;
}

/** Opens a further page window: a web-view window in the shell, a browser window otherwise. */
export async function openWindow(spec: WindowSpec): Promise<void> {
  if (inDesktopShell()) {
    await invoke("webview_create", { ...spec });
    return;
  }
  window.open(`/${spec.url}`, "_blank", `width=${spec.width},height=${spec.height}`);
}
