// The splash: shows the boot notes as they come and opens the main window once the
// note says the app is ready.
import "../kit/fonts";
import { inDesktopShell, invoke, listen } from "../platform";

interface BootNote {
  text: string;
  progress: number;
  ready: boolean;
}

const root = document.getElementById("root")!;
const title = document.createElement("div");
title.textContent = "Zentavira";
const line = document.createElement("div");
root.append(title, line);

let opened = false;
function show(n: BootNote | null): void {
  if (!n) return;
  if (n.text) line.textContent = `${n.text} (${Math.round(n.progress * 100)}%)`;
  if (n.ready && !opened) {
    opened = true;
    void invoke("boot_open").catch(() => {});
  }
}

if (inDesktopShell()) {
  listen("boot-note", (payload) => show(payload as BootNote));
  void invoke<BootNote>("boot_state").then(show, () => {});
} else {
  line.textContent = "Ready";
}
