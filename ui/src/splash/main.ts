// The splash: shows the boot notes as they come and opens the main window once the
// note says the app is ready.
import "../kit/fonts";
import "./splash.css";
import { logoUrl } from "../kit/logo";
import { inDesktopShell, invoke, listen } from "../platform";

interface BootNote {
  text: string;
  progress: number;
  ready: boolean;
}

const root = document.getElementById("root")!;
root.innerHTML = `
  <div class="splash">
    <div class="splash-scrim"></div>
    <header class="splash-brand"><img alt="" /><span>Zentavira</span><span class="splash-version">Version 1.0.1</span></header>
    <footer class="splash-foot">
      <div class="splash-note" role="status">Starting Zentavira</div>
      <div class="splash-progress" role="progressbar" aria-label="Loading" aria-valuemin="0" aria-valuemax="100">
        <div class="splash-progress-bar" style="width: 0%"></div>
      </div>
    </footer>
  </div>`;
root.querySelector<HTMLImageElement>(".splash-brand img")!.src = logoUrl;
const line = root.querySelector<HTMLElement>(".splash-note")!;
const progress = root.querySelector<HTMLElement>(".splash-progress")!;
const bar = root.querySelector<HTMLElement>(".splash-progress-bar")!;

let opened = false;
function show(n: BootNote | null): void {
  if (!n) return;
  if (n.text) line.textContent = n.text;
  const pct = Math.round(Math.max(0, Math.min(1, n.progress)) * 100);
  bar.style.width = `${pct}%`;
  progress.setAttribute("aria-valuenow", String(pct));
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
