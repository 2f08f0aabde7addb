// The window page's start-up: the one place that builds the page's state and connects the
// pieces. Storage first (the legacy rename and the workspace note must see local storage
// before anything reads it), then the core connection, then the settings. The main window
// tells the splash how far it has come and reports its boot done once the core answers, so
// the splash can hand over.
import { CoreClient } from "../core/client";
import { pageSettingsMirror } from "../core/settings-mirror";
import { LocalStore, pageLocalStorage } from "../core/storage";
import { barData } from "../engine/bars";
import { createChartPrefs } from "../engine/chart/prefs";
import { createIndicatorDefaults } from "../engine/indicators/defaults";
import { createIndicatorRegistry } from "../engine/indicators/registry";
import { createServerClocks } from "../engine/markets/page";
import { createDialogHost } from "../kit/dialogs";
import { createPanelRegistry } from "../kit/panels";
import { createCommandRegistry } from "../kit/registry";
import { createScriptsState } from "../features/scripts";
import { createShortcutsState } from "../features/shortcuts";
import { inDesktopShell, invoke, pageQuery } from "../platform";

export function startApp() {
  const isMain = (pageQuery("win") ?? "main") === "main";
  const coreClient = new CoreClient();
  const mirror = pageSettingsMirror(coreClient);
  const store = new LocalStore(pageLocalStorage());

  const bars = barData(coreClient);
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

  const note = async (text: string, progress: number): Promise<void> => {
    if (!inDesktopShell() || !isMain) return;
    await invoke("boot_note", { text, progress }).catch(() => {});
  };

  let reported = false;
  let settings: Promise<void> = Promise.resolve();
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
  settings = mirror.restore();

  return { coreClient, store, bars, chartPrefs, indicators, indicatorDefaults, clocks, commands, panels, dialogs, scripts, shortcuts };
}

export type AppState = ReturnType<typeof startApp>;
