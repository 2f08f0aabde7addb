// The window page's start-up: the one place that builds the page's state and connects the
// pieces. Storage first (the legacy rename and the workspace note must see local storage
// before anything reads it), then the app state, the core connection and the settings. The
// main window runs the boot sequence that tells the splash how far it has come.
import { CoreClient } from "../core/client";
import { pageSettingsMirror } from "../core/settings-mirror";
import { barData } from "../engine/bars";
import { aiAddressProblem, createAi } from "../features/ai";
import * as alertSound from "../features/alerts";
import { createDelivery } from "../features/alerts";
import { bootSequence, checkForUpdates, installUpdate, setAutoUpdate, updateStatus, watchUpdates } from "../features/boot";
import type { SettingsDeps } from "../features/settings";
import { createAppState } from "../features/workspace";
import { inDesktopShell, invoke, pageQuery } from "../platform";

export function startApp() {
  const windowId = pageQuery("win") ?? "main";
  const coreClient = new CoreClient();
  const mirror = pageSettingsMirror(coreClient);
  const bars = barData(coreClient);
  const state = createAppState({ core: coreClient, windowId, document });
  const delivery = createDelivery(coreClient);
  const ai = createAi(coreClient, { isConnected: state.isConnected });
  watchUpdates();

  const settings: SettingsDeps = {
    state,
    alerts: alertSound,
    delivery,
    ai,
    updates: { updateStatus, checkForUpdates, installUpdate, setAutoUpdate },
    addressProblem: aiAddressProblem,
  };

  coreClient.start();
  const restored = mirror.restore();

  const shell = inDesktopShell();
  void bootSequence({
    state: {
      windowId,
      isConnected: state.isConnected,
      terminalsKnown: state.terminalsKnown,
      terminalList: state.terminalList,
      terminalLabel: state.terminalLabel,
      autoStart: state.autoStart,
      terminalStartErrors: state.terminalStartErrors,
      activeCharts: () =>
        state.activeTab().charts().map((c) => ({ hasSymbol: c.selection() !== null, status: c.controller()?.status().kind ?? null })),
    },
    note: async (text, progress) => {
      if (shell) await invoke("boot_note", { text, progress });
    },
    done: async () => {
      await restored.catch(() => {});
      if (shell) await invoke("boot_done");
    },
  });

  return { coreClient, bars, state, settings };
}

export type StartedApp = ReturnType<typeof startApp>;
