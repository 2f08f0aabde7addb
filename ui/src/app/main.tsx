// The window page's start-up: storage first, then the core connection, then the settings.
// The main window tells the splash how far it has come and reports its boot done once the
// core answers, so the splash can hand over.
import "./load-settings";
import "./fonts";
import { render } from "solid-js/web";
import { coreClient } from "./core";
import { restoreSettings } from "./settings-mirror";
import { inDesktopShell, invoke, pageQuery } from "../platform";

const isMain = (pageQuery("win") ?? "main") === "main";
let reported = false;

async function note(text: string, progress: number): Promise<void> {
  if (!inDesktopShell() || !isMain) return;
  await invoke("boot_note", { text, progress }).catch(() => {});
}

coreClient.onStatus = (open) => {
  if (!open || reported) return;
  reported = true;
  void (async () => {
    await note("Connected to the app core", 0.6);
    await settings.catch(() => {});
    await note("Settings loaded", 0.9);
    if (inDesktopShell() && isMain) await invoke("boot_done").catch(() => {});
  })();
};
void note("Connecting to the app core", 0.2);
coreClient.start();
const settings = restoreSettings();

render(() => <div class="app">Zentavira</div>, document.getElementById("root")!);
