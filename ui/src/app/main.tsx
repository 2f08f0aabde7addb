// The window page's start-up: storage first, then the app state, the core connection, the
// settings mirror and the frame. The main window tells the splash how far it has come and
// reports its boot done once the core answers, so the splash can hand over.
import "./load-settings";
import "./fonts";
import "./styles/index.css";
import { render } from "solid-js/web";
import { setServerClock } from "../chart/bars";
import { createChartPaneState } from "../features/chart-pane";
import { createAppState } from "../features/workspace";
import { inDesktopShell, invoke, pageQuery } from "../platform";
import { coreClient } from "./core";
import { App } from "./frame/App";
import { restoreSettings } from "./settings-mirror";
import { forgetWorkspaceOnClose, takeBackWorkspace, workspaceKey } from "./window-close";

const windowId = pageQuery("win") ?? "main";
const isMain = windowId === "main";
let reported = false;

async function note(text: string, progress: number): Promise<void> {
  if (!inDesktopShell() || !isMain) return;
  await invoke("boot_note", { text, progress }).catch(() => {});
}

takeBackWorkspace(workspaceKey(windowId));
const state = createAppState({ core: coreClient, windowId, document });
forgetWorkspaceOnClose(state, workspaceKey(windowId));

const connected = coreClient.onStatus;
coreClient.onStatus = (open) => {
  connected(open);
  if (!open || reported) return;
  reported = true;
  void (async () => {
    await note("Connected to the app core", 0.6);
    await settings.catch(() => {});
    await note("Settings loaded", 0.9);
    if (inDesktopShell() && isMain) await invoke("boot_done").catch(() => {});
  })();
};

setServerClock(state.serverOffset);
void note("Connecting to the app core", 0.2);
coreClient.start();
const settings = restoreSettings();

render(
  () => <App state={state} panes={createChartPaneState(state)} openSite={() => coreClient.openDeveloperSite()} />,
  document.getElementById("root")!,
);
