// Desktop notifications: the program's own `notify` command first, then the shell's
// notification facility; in a browser a page notification only where already permitted.

import { inDesktopShell, invoke } from "./calls";

export async function showDesktopNotification(title: string, body: string): Promise<void> {
  try {
    if (inDesktopShell()) {
      try {
        await invoke("notify", { title, body });
        return;
      } catch {
        // the shell's own facility below
      }
      let granted = Boolean(await invoke("notification_permission"));
      if (!granted) granted = (await invoke("notification_request")) === "granted";
      if (granted) await invoke("notification_show", { title, body });
      return;
    }
    if (typeof Notification !== "undefined" && Notification.permission === "granted") {
      new Notification(title, { body });
    }
  } catch {
    // a notification that cannot be shown is not an error for the caller
  }
}
