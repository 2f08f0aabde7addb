// The window page's start-up: the one place that builds the page's state and connects the
// pieces. Storage first (the legacy rename and the workspace note must see local storage
// before anything reads it), then the app state, the bar data on its server clocks, the core
// connection and the settings. The main window runs the boot sequence that tells the splash
// how far it has come.
import { createComponent, createEffect, createRoot, lazy, untrack } from "solid-js";
import { CoreClient } from "../core/client";
import type { SocketLike } from "../core/endpoint";
import { pageSettingsMirror } from "../core/settings-mirror";
import { LocalStore, pageLocalStorage } from "../core/storage";
import { createPageDrawings, loadTools } from "../engine/drawings";
import { barData } from "../engine/bars";
import { createAppState, workspaceKey } from "../features/workspace";
import { createChartPaneState } from "../features/chart-pane";
import { createChartPrefs } from "../engine/chart/prefs-state";
import { createCommandRegistry } from "../kit/registry";
import { createDialogHost, followDialogFlag } from "../kit/dialogs";
import { createIndicatorDefaults } from "../engine/indicators/defaults";
import { createIndicatorRegistry } from "../engine/indicators/registry";
import { IndicatorsDialog, IndicatorSettingsDialog, installIndicatorsDialog } from "../features/indicators-dialog";
import { preloadTradePanel, tradePanel } from "../features/trade-panel";
import { createPanelRegistry } from "../kit/panels";
import { installTooltips, toolkitTooltips } from "../kit/tooltips";
import { createScriptsState, installScriptsDialog, scriptIndicatorDef } from "../features/scripts";
import { createServerClocks } from "../engine/markets/page";
import { createShortcutsState } from "../features/shortcuts";
import { inDesktopShell, invoke, pageQuery, showDesktopNotification } from "../platform";
import { aiAddressProblem, createAi, installAiTrader } from "../features/ai";
import { createAlertSound, createDelivery, createPageAlerts } from "../features/alerts";
import { createDrawingActions } from "../features/drawing-style";
import { bootSequence, checkForUpdates, installUpdate, setAutoUpdate, updateStatus, watchUpdates } from "../features/boot";
import type { SettingsDeps } from "../features/settings";
import type { DialogHostState } from "../kit/dialogs";
import { createFavorites } from "../features/drawing-toolbar/groups";
import { ObjectsPanel, registerObjectsPanel } from "../features/objects-panel";
import { forgetWorkspaceOnClose, takeBackWorkspace } from "./window-close";
import { createMarketLists, type MarketLists } from "./market-lists";
import { calendarAxisEvents } from "../features/calendar";
import type { ChartSelection } from "../engine/workspace/types";
import { FIRST_CHART_BARS, heldLoads, type HeldLoads } from "./held-loads";
import { firstTerminal, LIKELY_FIRST_SYMBOL, pickFirstChart } from "./frame/first-chart";
import { TF_H1 } from "../engine/timeframes";
import { whenIdle } from "./idle";

// The settings dialog is the largest part no window shows at start: its code is fetched when it
// first opens (or once the window is idle), not with the start-up bundle.
const SETTINGS_DIALOG = "settings";
const SettingsDialogLater = lazy(() =>
  import("../features/settings").then((m) => ({
    default: (p: { deps: SettingsDeps; close: () => void }) => m.settingsDialog(p.deps).render(p.close),
  })),
);
// The optimiser opens from the scripts dialog, itself fetched when first opened.
const OptimiserDialog = lazy(() => import("../features/strategy-tester/OptimiserDialog").then((m) => ({ default: m.OptimiserDialog })));
import { aiTraderDeps } from "./ai-trader";

export interface StartOptions {
  /** A connection opened before the page was built, for the core client's first socket (null: it opens its own). */
  firstSocket?: (url: string) => SocketLike | null;
  /** Told when a chart pane shows its first chart (the window's first look at it then goes). */
  firstShown?: () => void;
}

export function startApp(options: StartOptions = {}) {
  const windowId = pageQuery("win") ?? "main";
  const firstSocket = options.firstSocket;
  const coreClient = new CoreClient(
    firstSocket ? { createSocket: (url) => firstSocket(url) ?? (new WebSocket(url) as unknown as SocketLike) } : {},
  );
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

  takeBackWorkspace(store, workspaceKey(windowId), windowId);
  const state = createAppState({ core: coreClient, store, windowId, document, clocks, indicators, indicatorDefaults });
  forgetWorkspaceOnClose(store, state, workspaceKey(windowId));
  registerObjectsPanel(panels, { state, lookup: (id) => indicators.lookup(id), onOpenIndicators: () => commands.get("indicators.open")?.run() });
  const bars = barData(coreClient, { serverOffset: (term) => state.serverOffset(term) });
  const firstLoads = heldLoads(bars.loadBars);
  const alertSound = createAlertSound(store);
  const delivery = createDelivery(coreClient, store);
  const alerts = createPageAlerts({
    store,
    // Only the main window watches the market; the others keep and change the same list.
    isMain: windowId === "main",
    state,
    sound: alertSound,
    delivery,
    showDesktopNotification,
    subscribeBars: bars.subscribeBars,
    loadBars: bars.loadBars,
    indicatorDef: (id) => indicators.lookup(id),
    dialogs,
    panels,
    commands,
  });
  const lists = createMarketLists(coreClient, store, state, bars.loadBars);
  const pageDrawings = createPageDrawings(store);
  // The drawing menus and the style bar add a drawing's alerts to the alerts, which then show.
  const drawingActions = createDrawingActions({
    state,
    looks: pageDrawings.looks,
    alerts: { title: alerts.drawingAlertButton, addForSelected: alerts.alertSelectedDrawing },
  });
  const panes = createChartPaneState(state, {
    loadBars: firstLoads.loadBars,
    subscribeBars: bars.subscribeBars,
    ticks: (term, symbol, from, to) => coreClient.ticks(term, symbol, from, to),
    indicatorValues: (term, symbol, tf, name, to, count) => coreClient.indicatorValues(term, symbol, tf, name, to, count),
    runScript: (req) => scripts.runner.runScript(req),
    scriptDef: scriptIndicatorDef,
    indicators,
    // Read the list so a change of the user's scripts reruns the charts' scripts.
    scripts: () => (scripts.scripts.list(), scripts.scripts.all()),
    chartPrefs: chartPrefs.prefs,
  }, {
    drawings: pageDrawings,
    downloadFolder: inDesktopShell() ? () => invoke<{ folder: string; downloads: boolean }>("download_folder") : undefined,
    hooks: {
      alertLines: alerts.alertLines,
      moveAlertLine: alerts.moveAlertLine,
      addAlert: (term, symbol, price, digits) => void alerts.alerts.addAlert({ term, symbol, price, condition: "cross", note: "", digits }),
      calendarEvents: (sel, currencies) => chartCalendarMarks(lists, state, chartPrefs, sel, currencies),
      watchlist: {
        // Read once as the menu opens: a list change elsewhere must not rebuild an open menu.
        has: (term, symbol) => untrack(() => lists.watchlists.watchItems().some((i) => i.term === term && i.symbol === symbol)),
        add: (term, symbol) => lists.watchlists.addToWatchlist({ term, symbol }),
      },
      // The right click selects the drawing, whose own menu then takes the pane's place.
      drawingMenu: () => {
        const own = drawingActions.drawingMenu(true);
        return own.length ? own : null;
      },
      firstShown: options.firstShown,
    },
  });

  const ai = createAi(coreClient, store, { isConnected: state.isConnected });
  const aiTrader = installAiTrader(
    aiTraderDeps({ ai, state, panels, coreClient, bars, lists, alerts: alerts.alerts, pageDrawings, indicatorDef: (id) => indicators.lookup(id), windowId }),
  );
  watchUpdates();

  const settings: SettingsDeps = {
    state,
    chartPrefs,
    alerts: alertSound,
    delivery,
    ai,
    updates: { updateStatus, checkForUpdates, installUpdate, setAutoUpdate },
    addressProblem: aiAddressProblem,
  };
  dialogs.dialogs.add({ id: SETTINGS_DIALOG, render: (close) => createComponent(SettingsDialogLater, { deps: settings, close }) });
  panels.add(tradePanel(state));
  installIndicatorsDialog(state, dialogs, commands, {
    lookup: indicators.lookup,
    indicatorNames: (term) => coreClient.indicatorNames(term),
    defaults: indicatorDefaults,
  });
  installScriptsDialog(
    {
      state,
      flags: state,
      scripts: scripts.scripts,
      runScript: (req, ms) => scripts.runner.runScript(req, ms),
      loadBars: bars.loadBars,
      optimiser: (props) => createComponent(OptimiserDialog, props),
    },
    dialogs,
    commands,
  );
  // Whoever asks for the dialog through the app state (the top bar, the About dialog, the
  // alert editor, the AI panel) opens it in the host; closing it clears the flag.
  followSettingsFlag(state, dialogs);
  // Once the core answers, learn which secrets it keeps (moving any an older version left in
  // the page's storage into its key store).
  createRoot(() => {
    let asked = false;
    createEffect(() => {
      if (asked || !state.isConnected()) return;
      asked = true;
      void delivery.refreshSecrets().catch(() => {});
    });
  });

  coreClient.start();
  whenIdle(loadTools);
  whenIdle(() => SettingsDialogLater.preload());
  whenIdle(preloadTradePanel);
  whenIdle(() => OptimiserDialog.preload());
  whenIdle(alerts.preloadViews);
  whenIdle(() => IndicatorsDialog.preload());
  whenIdle(() => IndicatorSettingsDialog.preload());
  whenIdle(() => ObjectsPanel.preload());
  const restored = mirror.restore();

  const shell = inDesktopShell();
  if (shell && toolkitTooltips(navigator.userAgent)) installTooltips(document);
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

  return {
    coreClient,
    store,
    favorites: createFavorites(store),
    bars,
    prefetchBars: firstLoads.prefetch,
    /** Asks for the first chart's bars (the remembered one's, or the likely pick's) before the frame is built. */
    prefetchFirstChart: () => prefetchFirstChart(state, firstLoads),
    /** Opens a new user's first chart before the frame is built, when its terminal's symbols are in. */
    pickFirstChart: () => pickFirstChart(state),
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
    lists,
    settings,
    alerts,
    aiTrader,
    drawingActions,
  };
}

/**
 * The bars the window's first chart will ask for, asked now: the active chart's remembered
 * selection when its terminal is connected, else the likely first pick of a new user (beside the
 * symbol list the pick reads). The chart takes the answer when it asks.
 */
function prefetchFirstChart(state: ReturnType<typeof createAppState>, loads: HeldLoads): void {
  const connected = state.connectedTerminals();
  const sel = state.activeSelection();
  if (sel) {
    if (connected.some((t) => t.id === sel.term)) loads.prefetch(sel.term, sel.symbol, sel.tf, FIRST_CHART_BARS);
    return;
  }
  const term = firstTerminal(connected);
  if (!term) return;
  loads.prefetch(term.id, LIKELY_FIRST_SYMBOL, TF_H1, FIRST_CHART_BARS);
  void state.symbolsOf(term.id).catch(() => {});
}

/** The calendar's releases for one chart's time axis; asks for the calendar when it is due. */
function chartCalendarMarks(
  lists: MarketLists,
  state: ReturnType<typeof createAppState>,
  chartPrefs: ReturnType<typeof createChartPrefs>,
  sel: ChartSelection,
  currencies: readonly string[],
) {
  // The store's own throttles decide whether this asks the core anything.
  untrack(() => queueMicrotask(() => lists.calendar.refreshCalendar()));
  return calendarAxisEvents(lists.calendar.calendarRows(), currencies, {
    serverOffsetAt: (utc) => state.serverOffsetAt(sel.term, utc),
    displayOffset: (utc) => state.displayOffset(sel.term, utc),
    now: Date.now() / 1000,
    futureOnly: !!chartPrefs.prefs().futureEventsOnly,
  });
}

function followSettingsFlag(state: ReturnType<typeof createAppState>, dialogs: DialogHostState): void {
  followDialogFlag(dialogs, SETTINGS_DIALOG, state.settingsOpen, () => state.setSettingsOpen(false));
}

export type StartedApp = ReturnType<typeof startApp>;
