// The window page's start-up: the one place that builds the page's state and connects the
// pieces. Storage first (the legacy rename and the workspace note must see local storage
// before anything reads it), then the app state, the bar data on its server clocks, the core
// connection and the settings. The main window tells the splash how far it has come and
// reports its boot done once the core answers, so the splash can hand over.
import { CoreClient } from "../core/client";
import { pageSettingsMirror } from "../core/settings-mirror";
import { LocalStore, pageLocalStorage } from "../core/storage";
import { createPageDrawings } from "../engine/drawings";
import { barData } from "../engine/bars";
import { createAppState, workspaceKey } from "../features/workspace";
import { createChartPaneState } from "../features/chart-pane";
import { createChartPrefs } from "../engine/chart/prefs";
import { createCommandRegistry } from "../kit/registry";
import { createDialogHost } from "../kit/dialogs";
import { createIndicatorDefaults } from "../engine/indicators/defaults";
import { createIndicatorRegistry } from "../engine/indicators/registry";
import { createPanelRegistry } from "../kit/panels";
import { createScriptsState, scriptIndicatorDef } from "../features/scripts";
import { createServerClocks } from "../engine/markets/page";
import { createShortcutsState } from "../features/shortcuts";
import { inDesktopShell, invoke, pageQuery } from "../platform";
import { createFavorites } from "../features/drawing-toolbar";
import { registerObjectsPanel } from "../features/objects-panel";
import { forgetWorkspaceOnClose, takeBackWorkspace } from "./window-close";

export function startApp() {
  const windowId = pageQuery("win") ?? "main";
  const isMain = windowId === "main";
  const coreClient = new CoreClient();
  const mirror = pageSettingsMirror(coreClient);
  const store = new LocalStore(pageLocalStorage());

  const chartPrefs = createChartPrefs(store);
  const indicators = createIndicatorRegistry();
  const indicatorDefaults = createIndicatorDefaults(store);
  const clocks = createServerClocks(store);

  const commands = createCommandRegistry();
  const panels = createPanelRegistry();
  const dialogs = createDialogHost();

  const scripts = createScriptsState({ store });
  const shortcuts = createShortcutsState({ commands, dialogs });
  shortcuts.install();

  takeBackWorkspace(store, workspaceKey(windowId));
  const state = createAppState({ core: coreClient, store, windowId, document, clocks, indicators, indicatorDefaults });
  forgetWorkspaceOnClose(store, state, workspaceKey(windowId));
  // The indicators dialog is not part of this window yet: the panel's button has nothing to open.
  registerObjectsPanel(panels, { state, lookup: (id) => indicators.lookup(id), onOpenIndicators: () => {} });
  const bars = barData(coreClient, { serverOffset: (term) => state.serverOffset(term) });
  const panes = createChartPaneState(state, {
    loadBars: bars.loadBars,
    subscribeBars: bars.subscribeBars,
    ticks: (term, symbol, from, to) => coreClient.ticks(term, symbol, from, to),
    indicatorValues: (term, symbol, tf, name, to, count) => coreClient.indicatorValues(term, symbol, tf, name, to, count),
    runScript: (req) => scripts.runner.runScript(req),
    scriptDef: scriptIndicatorDef,
    indicators,
    // Read the list so a change of the user's scripts reruns the charts' scripts.
    scripts: () => (scripts.scripts.list(), scripts.scripts.all()),
    chartPrefs: chartPrefs.prefs,
  }, { drawings: createPageDrawings(store) });

  const note = async (text: string, progress: number): Promise<void> => {
    if (!inDesktopShell() || !isMain) return;
    await invoke("boot_note", { text, progress }).catch(() => {});
  };

  let reported = false;
  let settings: Promise<void> = Promise.resolve();
  const stateStatus = coreClient.onStatus;
  coreClient.onStatus = (open) => {
    stateStatus(open);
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
  settings = mirror.restore();

  return {
    coreClient,
    store,
    favorites: createFavorites(store),
    bars,
    chartPrefs,
    indicators,
    indicatorDefaults,
    clocks,
    commands,
    panels,
    dialogs,
    scripts,
    shortcuts,
    state,
    panes,
  };
}

export type StartedApp = ReturnType<typeof startApp>;
