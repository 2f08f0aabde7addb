// The state of one window page: the core connection and terminals, the window's workspace of
// tabs and charts (kept per window), the settings and templates shared by all windows, the
// dialog flags, the clock and the practice account. Built once by app/; nothing here runs at
// import time.

import { batch, createEffect, createMemo, createRoot, createSignal, untrack, type Accessor, type Setter } from "solid-js";
import { PracticeAccount } from "../../engine/practice/account";
import type { SymbolInfo, TerminalInfo } from "../../core/records";
import { baseParams, indicatorDef } from "../../engine/indicators/registry";
import type { IndicatorInstance } from "../../engine/indicators/types";
import { timeframeSeconds, type Timeframe } from "../../engine/timeframes";
import { openWindow as openPageWindow, toggleFullScreen as togglePageFullScreen } from "../../platform";
import type {
  AppClocks,
  AppSettings,
  AppState,
  AppStateDeps,
  ChartModel,
  ChartSelection,
  ChartState,
  ChartTemplate,
  CompareSymbol,
  LayoutId,
  LinkedCrosshair,
  PanelName,
  PointerMode,
  SettingsSignals,
  TabModel,
  Workspace,
} from "../../engine/workspace/types";
import { newId } from "./ids";
import { terminalLabel } from "./labels";
import { chartStateOf, copyChartState, createChartModel, createTabModel, tabStateOf, type ModelContext } from "./models";
import { isLayoutId, layoutPanes, MAX_COMPARES, readChartState, readSelection, readWorkspace } from "./stored";
import { wirePractice } from "./practice";
import { legacyChartSetup, MAX_CUSTOM_TIMEFRAMES, readSettings, SETTINGS_FIELDS, settingsStore, withField } from "./settings";
import { readTemplates, templatesStore, withoutTemplate, withTemplate } from "./templates";
import { applyTheme } from "./theme";
import { LEGACY_SELECTION_KEY, workspaceKey } from "./keys";

export { LEGACY_SELECTION_KEY, WORKSPACE_KEY_PREFIX, workspaceKey } from "./keys";
export const OFFSETS_KEY = "zentavira.offsets.v1";
export const CLOCK_TICK_MS = 1000;
const DAY_SECONDS = 86_400;

const sameJson = <T>(a: T, b: T) => a === b || JSON.stringify(a) === JSON.stringify(b);
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

/** Builds the state of one window page. */
export function createAppState(deps: AppStateDeps): AppState {
  return createRoot((dispose) => buildAppState(deps, dispose));
}

function buildAppState(deps: AppStateDeps, disposeRoot: () => void): AppState {
  const core = deps.core;
  const now = deps.now ?? Date.now;
  const store = deps.store;
  const clocks: AppClocks = deps.clocks;
  const lookupIndicator = deps.indicators?.lookup ?? indicatorDef;
  const indicatorParams = deps.indicatorDefaults?.params ?? baseParams;
  const indicatorStyle = deps.indicatorDefaults?.style ?? (() => undefined);
  const doc = deps.document === undefined ? (typeof document === "undefined" ? null : document) : deps.document;
  const windowId = deps.windowId || "main";
  const cleanups: (() => void)[] = [];

  // ---- settings (shared by every window, followed through the storage event) ----

  const settingsValue = settingsStore(store);
  const initial = readSettings(settingsValue.get());
  const settingSignals = new Map<keyof AppSettings, [Accessor<unknown>, Setter<unknown>]>();
  for (const field of SETTINGS_FIELDS) {
    settingSignals.set(field, createSignal<unknown>(initial[field], { equals: sameJson }) as [Accessor<unknown>, Setter<unknown>]);
  }
  const setting = <K extends keyof AppSettings>(field: K) => settingSignals.get(field)![0] as Accessor<AppSettings[K]>;
  cleanups.push(() => settingsValue.close());
  cleanups.push(
    settingsValue.subscribe((stored) => {
      const next = readSettings(stored);
      batch(() => {
        for (const field of SETTINGS_FIELDS) settingSignals.get(field)![1](() => next[field]);
      });
    }),
  );
  /** Applies one field to the newest stored settings, keeping what other windows changed. */
  function changeSettings(change: (fresh: AppSettings) => AppSettings): void {
    settingsValue.update((fresh) => readSettings(change(readSettings(fresh))));
  }
  const settingsApi: Record<string, unknown> = {};
  for (const field of SETTINGS_FIELDS) {
    settingsApi[field] = setting(field);
    if (field === "autoStart") continue;
    settingsApi[`set${capital(field)}`] = (value: never) => settingsValue.update((fresh) => withField(fresh, field, value));
  }
  const theme = setting("theme");
  const colors = setting("colors");
  const timeZone = setting("timeZone");
  const autoStart = setting("autoStart");
  const terminalWindow = setting("terminalWindow");
  const closeTerminals = setting("closeTerminals");

  function setAutoStart(term: string, onOff: boolean): void {
    changeSettings((s) => ({ ...s, autoStart: [...s.autoStart.filter((t) => t !== term), ...(onOff ? [term] : [])] }));
  }

  function rememberTimeframe(code: Timeframe): void {
    changeSettings((s) =>
      s.customTimeframes.includes(code) ? s : { ...s, customTimeframes: [...s.customTimeframes, code].slice(-MAX_CUSTOM_TIMEFRAMES) },
    );
  }

  // ---- theme on the document ----

  const [themeVersion, setThemeVersion] = createSignal(0);
  createEffect(() => {
    const t = theme();
    const c = colors();
    if (doc) applyTheme(doc, t, c);
    setThemeVersion((v) => v + 1);
  });

  function cssVar(name: string): string {
    themeVersion();
    const view = doc?.defaultView;
    if (!doc || !view) return "";
    return view.getComputedStyle(doc.documentElement).getPropertyValue(name).trim();
  }

  const themeColor = (name: string) => cssVar(name.startsWith("--") ? name : `--${name}`);

  // ---- connection and terminals ----

  const [isConnected, setConnected] = createSignal(false);
  const [terminalList, setTerminalList] = createSignal<TerminalInfo[]>([]);
  const [terminalsKnown, setTerminalsKnown] = createSignal(false);
  const connectedTerminals = createMemo(() => terminalList().filter((t) => t.connected));
  const [terminalStartErrors, setTerminalStartErrors] = createSignal<Record<string, string>>({});
  const symbolPromises = new Map<string, Promise<SymbolInfo[]>>();

  const offsetsValue = store.value<Record<string, number>>(OFFSETS_KEY, () => ({}), (v): v is Record<string, number> => isObject(v));
  const [offsets, setOffsets] = createSignal<Record<string, number>>(offsetsValue.get());
  cleanups.push(offsetsValue.subscribe((v) => setOffsets(v)), () => offsetsValue.close());
  for (const [term, offset] of Object.entries(offsetsValue.get())) {
    if (typeof offset === "number" && Number.isFinite(offset) && !clocks.clockModel(term)) clocks.learnServerOffset(term, offset, false);
  }

  function symbolsOf(term: string): Promise<SymbolInfo[]> {
    let p = symbolPromises.get(term);
    if (!p) {
      const made = core.symbols(term);
      p = made;
      symbolPromises.set(term, made);
      made.catch(() => {
        if (symbolPromises.get(term) === made) symbolPromises.delete(term);
      });
    }
    return p;
  }

  function onTerminals(list: TerminalInfo[]): void {
    const connected = list.filter((t) => t.connected);
    const live = new Set(connected.map((t) => t.id));
    for (const term of [...symbolPromises.keys()]) if (!live.has(term)) symbolPromises.delete(term);
    const known = offsetsValue.get();
    const changed: Record<string, number> = {};
    for (const t of connected) {
      if (Number.isFinite(t.gmtOffset) && known[t.id] !== t.gmtOffset) changed[t.id] = t.gmtOffset;
    }
    if (Object.keys(changed).length > 0) offsetsValue.update((fresh) => ({ ...fresh, ...changed }));
    for (const t of connected) clocks.learnServerOffset(t.id, t.gmtOffset, true);
    batch(() => {
      setTerminalList(list);
      setTerminalsKnown(true);
    });
  }

  function serverOffset(term: string | null | undefined): number {
    if (!term) return 0;
    const info = terminalList().find((t) => t.id === term);
    if (info?.connected) return info.gmtOffset;
    if (clocks.clockModel(term)) return clocks.clockOffsetAt(term, Math.floor(now() / 1000));
    const remembered = offsets()[term];
    if (typeof remembered === "number" && Number.isFinite(remembered)) return remembered;
    return info?.gmtOffset ?? 0;
  }

  function serverOffsetAt(term: string | null | undefined, time: number): number {
    if (term && clocks.clockModel(term)) return clocks.clockOffsetAt(term, time);
    return serverOffset(term);
  }

  async function requestTerminalStart(term: string): Promise<boolean> {
    let ok = false;
    let msg = "";
    try {
      const r = await core.termStart(term, untrack(terminalWindow));
      ok = r.ok;
      msg = r.ok ? "" : r.msg;
    } catch (e) {
      msg = e instanceof Error ? e.message : String(e);
    }
    setTerminalStartErrors((m) => ({ ...m, [term]: msg }));
    return ok;
  }

  const previousStatus = core.onStatus;
  const previousTerminals = core.onTerminals;
  core.onStatus = (open) => {
    previousStatus(open);
    setConnected(open);
    // The main window starts the chosen terminals on every (re)connection; chart windows never do.
    if (open && windowId === "main") for (const term of untrack(autoStart)) void requestTerminalStart(term);
  };
  core.onTerminals = (list) => {
    previousTerminals(list);
    onTerminals(list);
  };
  cleanups.push(() => {
    core.onStatus = previousStatus;
    core.onTerminals = previousTerminals;
  });

  createEffect(() => {
    if (isConnected()) core.termPrefs(closeTerminals());
  });

  // ---- workspace ----

  const ctx: ModelContext = { hasIndicator: (id) => lookupIndicator(id) !== undefined, now };
  const newIndicatorUid = (defId: string) => newId(`${defId}-`, now());
  const key = workspaceKey(windowId);
  let workspaceForgotten = false;

  function firstWorkspace(): Workspace {
    const stored = readWorkspace(store.readJson<unknown>(key, () => null));
    if (stored) return stored;
    const legacy = legacyChartSetup(settingsValue.get());
    const chart: ChartState = {
      ...readChartState({ indicators: legacy.indicators }),
      selection: readSelection(store.readJson<unknown>(LEGACY_SELECTION_KEY, () => null)),
      chartType: legacy.chartType ?? "candles",
    };
    return { tabs: [{ layout: "1", active: 0, charts: [chart] }], activeTab: 0 };
  }

  const first = firstWorkspace();
  const firstTabs = first.tabs.map((t) => createTabModel(t, ctx));
  const [tabs, setTabs] = createSignal<TabModel[]>(firstTabs);
  const [activeTabId, setActiveTabId] = createSignal(firstTabs[Math.min(first.activeTab, firstTabs.length - 1)].id);
  const activeTab = createMemo(() => tabs().find((t) => t.id === activeTabId()) ?? tabs()[0]);
  const activeChart = createMemo(() => {
    const tab = activeTab();
    const charts = tab.charts();
    return charts[Math.max(0, Math.min(tab.active(), charts.length - 1))];
  });

  function currentWorkspace(): Workspace {
    const list = tabs();
    return { tabs: list.map(tabStateOf), activeTab: Math.max(0, list.findIndex((t) => t.id === activeTabId())) };
  }

  createEffect(() => {
    const ws = currentWorkspace();
    if (!workspaceForgotten) store.writeJson(key, ws);
  });

  function selectTab(id: string): void {
    if (tabs().some((t) => t.id === id)) setActiveTabId(id);
  }

  function newTab(): void {
    untrack(() => {
      const tab = createTabModel({ layout: "1", active: 0, charts: [copyChartState(activeChart(), newIndicatorUid)] }, ctx);
      batch(() => {
        setTabs([...tabs(), tab]);
        setActiveTabId(tab.id);
      });
    });
  }

  function closeTab(id: string): void {
    untrack(() => {
      const list = tabs();
      const at = list.findIndex((t) => t.id === id);
      if (list.length <= 1 || at < 0) return;
      const next = list.filter((t) => t.id !== id);
      batch(() => {
        if (activeTabId() === id) setActiveTabId(next[Math.min(at, next.length - 1)].id);
        setTabs(next);
      });
    });
  }

  function changeLayout(layout: LayoutId): void {
    if (!isLayoutId(layout)) return;
    untrack(() => {
      const tab = activeTab();
      const source = activeChart();
      const n = layoutPanes(layout);
      const charts = tab.charts().slice(0, n);
      while (charts.length < n) charts.push(createChartModel(copyChartState(source, newIndicatorUid), ctx));
      batch(() => {
        tab.setCharts(charts);
        tab.setActive(Math.min(tab.active(), n - 1));
        tab.setLayout(layout);
      });
    });
  }

  const openWindow =
    deps.openWindow ??
    ((id: string) => {
      void openPageWindow({
        label: id,
        url: `index.html?win=${id}`,
        title: "Zentavira",
        width: 1200,
        height: 780,
        minWidth: 720,
        minHeight: 480,
      }).catch(() => {});
    });

  function openTabInWindow(id: string): void {
    untrack(() => {
      const tab = tabs().find((t) => t.id === id);
      if (!tab) return;
      const win = newId("w-", now());
      store.writeJson(workspaceKey(win), { tabs: [tabStateOf(tab)], activeTab: 0 } satisfies Workspace);
      openWindow(win);
      // A window's only tab is copied, not moved: a window always holds a tab.
      if (tabs().length > 1) closeTab(id);
    });
  }

  function forgetWorkspace(): void {
    // The main window's workspace is the program's; only chart windows are closed for good.
    if (windowId === "main") return;
    workspaceForgotten = true;
    store.removeKey(key);
  }

  const onActive = <T>(fn: (chart: ChartModel) => T): T => untrack(() => fn(activeChart()));

  function openSelection(selection: ChartSelection): void {
    onActive((c) => c.setSelection({ term: selection.term, symbol: selection.symbol, tf: selection.tf }));
  }

  function addIndicator(defId: string): void {
    const def = lookupIndicator(defId);
    if (!def) return;
    const style = indicatorStyle(def);
    const instance: IndicatorInstance = { uid: newIndicatorUid(defId), def: defId, params: indicatorParams(def), ...(style ? { style } : {}) };
    onActive((c) => c.setIndicators((list) => [...list, instance]));
  }

  function updateIndicator(uid: string, changes: Partial<IndicatorInstance>): void {
    onActive((c) => c.setIndicators((list) => list.map((i) => (i.uid === uid ? { ...i, ...changes, uid } : i))));
  }

  function removeIndicator(uid: string): void {
    onActive((c) => c.setIndicators((list) => list.filter((i) => i.uid !== uid)));
  }

  function applyScript(scriptId: string, params: Record<string, number>): void {
    onActive((c) =>
      c.setScripts((list) =>
        list.some((s) => s.scriptId === scriptId)
          ? list.map((s) => (s.scriptId === scriptId ? { ...s, params: { ...params } } : s))
          : [...list, { uid: newId("x", now()), scriptId, params: { ...params } }],
      ),
    );
  }

  function removeScriptFromChart(scriptId: string): void {
    onActive((c) => c.setScripts((list) => list.filter((s) => s.scriptId !== scriptId)));
  }

  function addCompare(symbol: CompareSymbol): void {
    onActive((c) => {
      const own = c.selection();
      if (own && own.term === symbol.term && own.symbol === symbol.symbol) return;
      const list = c.compare();
      if (list.some((x) => x.term === symbol.term && x.symbol === symbol.symbol)) return;
      c.setCompare([...list, { term: symbol.term, symbol: symbol.symbol }].slice(0, MAX_COMPARES));
    });
  }

  // ---- tools, panels, crosshair, flags ----

  const [drawingTool, setDrawingToolSignal] = createSignal<string | null>(null);
  const [pointerMode, setPointerModeSignal] = createSignal<PointerMode>("none");
  function setDrawingTool(type: string | null): void {
    batch(() => {
      setDrawingToolSignal(type);
      if (type !== null) setPointerModeSignal("none");
    });
  }
  function setPointerMode(mode: PointerMode): void {
    batch(() => {
      setPointerModeSignal(mode);
      if (mode !== "none") setDrawingToolSignal(null);
    });
  }

  const [openPanel, setOpenPanel] = createSignal<PanelName | null>(null);
  const togglePanel = (name: PanelName) => setOpenPanel((cur) => (cur === name ? null : name));
  const setPanelShown = (name: PanelName, shown: boolean) =>
    setOpenPanel((cur) => (shown ? name : cur === name ? null : cur));

  const [linkedCrosshair, setLinkedCrosshairSignal] = createSignal<LinkedCrosshair | null>(null);
  function setLinkedCrosshair(from: string, time: number | null): void {
    if (time === null) setLinkedCrosshairSignal((cur) => (cur && cur.from === from ? null : cur));
    else setLinkedCrosshairSignal({ time, from });
  }

  const [orderVolume, setOrderVolume] = createSignal("0.10");
  const flag = () => createSignal(false);
  const [scriptsDialogOpen, setScriptsDialogOpen] = flag();
  const [testerOpen, setTesterOpen] = flag();
  const [settingsOpen, setSettingsOpen] = flag();
  const [settingsTab, setSettingsTab] = createSignal("");
  const [shortcutsOpen, setShortcutsOpen] = flag();
  const [aboutOpen, setAboutOpen] = flag();
  const [screenerOpen, setScreenerOpen] = flag();
  const [drawingSettingsOpen, setDrawingSettingsOpen] = flag();
  const [indicatorSettingsUid, setIndicatorSettingsUid] = createSignal<string | null>(null);
  const [datePickerOpen, setDatePickerOpen] = flag();
  const [drawingsHidden, setDrawingsHidden] = flag();
  const [drawingsLocked, setDrawingsLocked] = flag();

  async function toggleFullScreen(): Promise<void> {
    try {
      await (deps.toggleFullScreen ?? togglePageFullScreen)();
    } catch {
      // refused: the window stays as it is
    }
  }

  // ---- clock and display time ----

  const [clockNow, setClockNow] = createSignal(now());
  const clockTimer = setInterval(() => setClockNow(now()), CLOCK_TICK_MS);
  cleanups.push(() => clearInterval(clockTimer));

  const displayShift = (term: string, time: number) => clocks.displayShiftFor(timeZone(), term, time);
  const displayOffset = (term: string, time: number) => clocks.displayOffsetFor(timeZone(), term, time);
  const displayToServer = (term: string, time: number) => clocks.displayToServerFor(timeZone(), term, time);
  // Daily and longer bars are dated by the server's trading day: they are shown as they are.
  const selectionShift = (selection: ChartSelection | null, time: number) =>
    selection && timeframeSeconds(selection.tf) < DAY_SECONDS ? displayShift(selection.term, time) : 0;

  function displayNow(ms: number = clockNow()): number {
    const term = activeChart().selection()?.term ?? "";
    const server = Math.floor(ms / 1000) + serverOffset(term);
    return server + displayShift(term, server);
  }

  // ---- templates ----

  const templatesValue = templatesStore(store);
  const [templates, setTemplates] = createSignal<ChartTemplate[]>(readTemplates(templatesValue.get()));
  cleanups.push(templatesValue.subscribe((v) => setTemplates(readTemplates(v))), () => templatesValue.close());

  function saveTemplate(name: string): void {
    const chart = untrack(activeChart);
    const s = untrack(() => chartStateOf(chart));
    const copy = JSON.parse(JSON.stringify(s)) as ChartState;
    const template: ChartTemplate = { name, chartType: copy.chartType, indicators: copy.indicators, scripts: copy.scripts, mt5: copy.mt5 };
    templatesValue.update((fresh) => withTemplate(fresh, template));
  }

  function applyTemplate(name: string): void {
    const t = untrack(templates).find((x) => x.name === name);
    if (!t) return;
    const copy = JSON.parse(JSON.stringify(t)) as ChartTemplate;
    onActive((c) =>
      batch(() => {
        c.setChartType(copy.chartType);
        c.setIndicators(copy.indicators.filter((i) => ctx.hasIndicator(i.def)).map((i) => ({ ...i, uid: newIndicatorUid(i.def) })));
        c.setScripts(copy.scripts.map((s) => ({ ...s, uid: newId("x", now()) })));
        c.setTerminalIndicators(copy.mt5);
      }),
    );
  }

  function deleteTemplate(name: string): void {
    templatesValue.update((fresh) => withoutTemplate(fresh, name));
  }

  // ---- practice account ----

  const practiceAccount = deps.practiceAccount ?? new PracticeAccount();
  const practice = wirePractice(practiceAccount, core, store, isConnected);
  cleanups.push(() => practice.dispose());

  function tradingAccount() {
    const c = activeChart();
    const sim = c.sim();
    if (c.replay().status !== "off" && sim) return { account: sim, replay: true };
    return { account: practiceAccount, replay: false };
  }

  const state: Omit<AppState, keyof SettingsSignals> = {
    windowId,
    setAutoStart,
    isConnected,
    terminalList,
    terminalsKnown,
    connectedTerminals,
    symbolsOf,
    terminalLabel,
    serverOffset,
    serverOffsetAt,
    requestTerminalStart,
    terminalStartErrors,
    tabs,
    activeTabId,
    activeTab,
    activeChart,
    activeSelection: () => activeChart().selection(),
    activeIndicators: () => activeChart().indicators(),
    activeController: () => activeChart().controller(),
    activeDrawing: () => activeChart().selectedDrawing(),
    activeChartType: () => activeChart().chartType(),
    activeReplay: () => activeChart().replay(),
    activeDrawingsVersion: () => activeChart().drawingsVersion(),
    selectTab,
    newTab,
    closeTab,
    changeLayout,
    openTabInWindow,
    openSelection,
    addIndicator,
    updateIndicator,
    removeIndicator,
    applyScript,
    removeScriptFromChart,
    addCompare,
    rememberTimeframe,
    drawingTool,
    setDrawingTool,
    pointerMode,
    setPointerMode,
    openPanel,
    togglePanel,
    setPanelShown,
    linkedCrosshair,
    setLinkedCrosshair,
    orderVolume,
    setOrderVolume,
    toggleFullScreen,
    scriptsDialogOpen,
    setScriptsDialogOpen,
    testerOpen,
    setTesterOpen,
    settingsOpen,
    setSettingsOpen,
    settingsTab,
    setSettingsTab,
    shortcutsOpen,
    setShortcutsOpen,
    aboutOpen,
    setAboutOpen,
    screenerOpen,
    setScreenerOpen,
    drawingSettingsOpen,
    setDrawingSettingsOpen,
    indicatorSettingsUid,
    setIndicatorSettingsUid,
    datePickerOpen,
    setDatePickerOpen,
    drawingsHidden,
    setDrawingsHidden,
    drawingsLocked,
    setDrawingsLocked,
    cssVar,
    themeColor,
    clockNow,
    displayShift,
    displayOffset,
    displayToServer,
    selectionShift,
    displayNow,
    templates,
    saveTemplate,
    applyTemplate,
    deleteTemplate,
    practiceAccount,
    practiceVersion: practice.version,
    cachedSpec: practice.cachedSpec,
    loadSpec: practice.loadSpec,
    tradingAccount,
    forgetWorkspace,
    dispose() {
      for (const c of cleanups.splice(0).reverse()) c();
      disposeRoot();
    },
  };
  return Object.assign(state, settingsApi as SettingsSignals);
}
