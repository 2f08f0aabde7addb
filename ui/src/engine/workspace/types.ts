// The shapes of a window's workspace (what is stored, and the reactive models built from it)
// and of the application state every feature reads. The state itself is built in
// features/workspace by `createAppState`; features receive it through app/ wiring and
// import only these types.

import type { Accessor, Setter } from "solid-js";
import type { LocalStore } from "../../core/storage";
import type { IndicatorDef, IndicatorInstance } from "../../engine/indicators/types";
import type { PracticeAccount } from "../../engine/practice/account";
import type { SymbolInfo, SymbolSpec, TerminalInfo, TerminalShow, TermOutcome } from "../../core/records";
import type { BarHandler } from "../../core/wire";
import type { Timeframe } from "../../engine/timeframes";
import type { ChartController } from "./controller";

export type { ChartController } from "./controller";

// ---- stored shapes ----

/** A script on a chart, kept in the chart's state. */
export interface ScriptInstance {
  /** "x" and a new id. */
  uid: string;
  scriptId: string;
  /** Input label to number. */
  params: Record<string, number>;
}

export interface ChartSelection {
  term: string;
  symbol: string;
  tf: Timeframe;
}

export interface CompareSymbol {
  term: string;
  symbol: string;
}

export type LayoutId = "1" | "2h" | "2v" | "3" | "4";

export interface LayoutChoice {
  id: LayoutId;
  label: string;
  panes: number;
}

export const layoutChoices: readonly LayoutChoice[] = Object.freeze([
  { id: "1", label: "One chart", panes: 1 },
  { id: "2h", label: "Two side by side", panes: 2 },
  { id: "2v", label: "Two stacked", panes: 2 },
  { id: "3", label: "One large, two small", panes: 3 },
  { id: "4", label: "Four in a grid", panes: 4 },
]);

export interface ChartState {
  selection: ChartSelection | null;
  chartType: string;
  indicators: IndicatorInstance[];
  scripts: ScriptInstance[];
  /** At most four. */
  compare: CompareSymbol[];
  /** Terminal indicator names shown on the chart. */
  mt5: string[];
}

export interface TabState {
  layout: LayoutId;
  active: number;
  charts: ChartState[];
}

export interface Workspace {
  tabs: TabState[];
  activeTab: number;
}

export interface ChartTemplate {
  name: string;
  chartType: string;
  indicators: IndicatorInstance[];
  scripts: ScriptInstance[];
  mt5: string[];
}

export type ThemeName = "light" | "dark";
export type CalendarSource = "forexfactory" | "terminal";
export type ColorOverride = "up" | "down" | "background";

export interface AppSettings {
  magnet: boolean;
  magnetStrong: boolean;
  stay: boolean;
  volume: boolean;
  syncCrosshair: boolean;
  logScale: boolean;
  profile: boolean;
  watermark: boolean;
  grid: boolean;
  webLogos: boolean;
  renkoBrick: number | null;
  showEvents: boolean;
  calendarSource: CalendarSource;
  colors: Partial<Record<ColorOverride, string>>;
  theme: ThemeName;
  /** "server", "utc", "local" or an IANA zone name. */
  timeZone: string;
  customTimeframes: Timeframe[];
  autoStart: string[];
  terminalWindow: TerminalShow;
  closeTerminals: boolean;
}

// ---- runtime models ----

export type ReplayStatus = "off" | "picking" | "paused" | "playing" | "ended";

export interface ReplayState {
  status: ReplayStatus;
  /** Seconds; 0 when off. */
  time: number;
  speed: number;
  loading: boolean;
  source: string;
}

/** A signal with its setter, as one value per field of a model. */
export type Field<T> = [get: Accessor<T>, set: Setter<T>];

export interface ChartModel {
  readonly id: string;
  selection: Accessor<ChartSelection | null>;
  setSelection: Setter<ChartSelection | null>;
  chartType: Accessor<string>;
  setChartType: Setter<string>;
  indicators: Accessor<IndicatorInstance[]>;
  setIndicators: Setter<IndicatorInstance[]>;
  scripts: Accessor<ScriptInstance[]>;
  setScripts: Setter<ScriptInstance[]>;
  compare: Accessor<CompareSymbol[]>;
  setCompare: Setter<CompareSymbol[]>;
  terminalIndicators: Accessor<string[]>;
  setTerminalIndicators: Setter<string[]>;
  replay: Accessor<ReplayState>;
  setReplay: Setter<ReplayState>;
  controller: Accessor<ChartController | null>;
  setController: Setter<ChartController | null>;
  /** Every write notifies, even of the same id. */
  selectedDrawing: Accessor<string | null>;
  setSelectedDrawing: Setter<string | null>;
  drawingsVersion: Accessor<number>;
  setDrawingsVersion: Setter<number>;
  /** The replay's own practice account. */
  sim: Accessor<PracticeAccount | null>;
  setSim: Setter<PracticeAccount | null>;
  simVersion: Accessor<number>;
  setSimVersion: Setter<number>;
  /** Last backtest result of a script on this chart; its shape is the tester's. */
  backtest: Accessor<unknown>;
  setBacktest: Setter<unknown>;
  /** A visible span in seconds the pane applies once after its next load. */
  span: Accessor<number | null>;
  setSpan: Setter<number | null>;
}

export interface TabModel {
  readonly id: string;
  layout: Accessor<LayoutId>;
  setLayout: Setter<LayoutId>;
  charts: Accessor<ChartModel[]>;
  setCharts: Setter<ChartModel[]>;
  active: Accessor<number>;
  setActive: Setter<number>;
}

export type PanelName = "watch" | "alerts" | "objects" | "trade" | "calendar" | "ai";
export type PointerMode = "none" | "zoom" | "eraser";

export interface LinkedCrosshair {
  time: number;
  /** Id of the pane whose crosshair moves. */
  from: string;
}

export interface TradingAccount {
  account: PracticeAccount;
  replay: boolean;
}

/**
 * One signal and setter per settings field: `theme()` / `setTheme(v)`, `timeZone()` /
 * `setTimeZone(v)`, ... The auto-start list is changed one terminal at a time
 * (`setAutoStart(term, on)`).
 */
export type SettingsSignals = {
  [K in keyof AppSettings]: Accessor<AppSettings[K]>;
} & {
  [K in Exclude<keyof AppSettings, "autoStart"> as `set${Capitalize<K & string>}`]: (value: AppSettings[K]) => void;
};

/** What the app state needs from the endpoint client. */
export interface AppCore {
  onStatus: (open: boolean) => void;
  onTerminals: (list: TerminalInfo[]) => void;
  symbols(term: string): Promise<SymbolInfo[]>;
  spec(term: string, symbol: string): Promise<SymbolSpec>;
  termStart(term: string, show: TerminalShow): Promise<TermOutcome>;
  termPrefs(closeOnExit: boolean): void;
  subscribe(term: string, symbol: string, tf: Timeframe, handlers: BarHandler): () => void;
}

/** The page's server clocks, which the state feeds with offsets and asks for display shifts. */
export interface AppClocks {
  clockModel(term: string): unknown;
  clockOffsetAt(term: string, time: number): number;
  learnServerOffset(term: string, reported: number, allowCheck: boolean): unknown;
  displayShiftFor(choice: string, term: string, time: number): number;
  displayOffsetFor(choice: string, term: string, time: number): number;
  displayToServerFor(choice: string, term: string, time: number): number;
}

export interface AppStateDeps {
  core: AppCore;
  /** The page's storage helper. */
  store: LocalStore;
  /** The page's server clocks, which the state feeds with offsets and asks for display shifts. */
  clocks: AppClocks;
  /** The page's indicator definitions (built-in ones when not given). */
  indicators?: { lookup(id: string): IndicatorDef | undefined };
  /** The user's saved indicator inputs and styles (the definitions' own when not given). */
  indicatorDefaults?: {
    params(def: IndicatorDef): IndicatorInstance["params"];
    style(def: IndicatorDef): IndicatorInstance["style"];
  };
  /** The window's id: "main" for the main window, else the chart window's id. */
  windowId: string;
  /** The document whose theme attributes and colour variables follow the settings (none in tests). */
  document?: Document | null;
  /** Opens a chart window for a moved tab; the app wires the desktop shell or the browser. */
  openWindow?: (id: string) => void;
  /** Toggles full screen for this window. */
  toggleFullScreen?: () => Promise<void> | void;
  /** Time in ms (tests pass a fake clock). */
  now?: () => number;
  /** The page's practice account; a fresh one loaded from storage when not given. */
  practiceAccount?: PracticeAccount;
}

export interface AppState extends SettingsSignals {
  readonly windowId: string;

  // connection and terminals
  isConnected: Accessor<boolean>;
  terminalList: Accessor<TerminalInfo[]>;
  terminalsKnown: Accessor<boolean>;
  connectedTerminals: Accessor<TerminalInfo[]>;
  symbolsOf(term: string): Promise<SymbolInfo[]>;
  terminalLabel(terminal: TerminalInfo | null | undefined): string;
  serverOffset(term: string | null | undefined): number;
  serverOffsetAt(term: string | null | undefined, time: number): number;
  requestTerminalStart(term: string): Promise<boolean>;
  terminalStartErrors: Accessor<Record<string, string>>;
  setAutoStart(term: string, on: boolean): void;

  // workspace
  tabs: Accessor<TabModel[]>;
  activeTabId: Accessor<string>;
  activeTab: Accessor<TabModel>;
  activeChart: Accessor<ChartModel>;
  activeSelection: Accessor<ChartSelection | null>;
  activeIndicators: Accessor<IndicatorInstance[]>;
  activeController: Accessor<ChartController | null>;
  activeDrawing: Accessor<string | null>;
  activeChartType: Accessor<string>;
  activeReplay: Accessor<ReplayState>;
  activeDrawingsVersion: Accessor<number>;
  selectTab(id: string): void;
  newTab(): void;
  closeTab(id: string): void;
  changeLayout(layout: LayoutId): void;
  openTabInWindow(id: string): void;
  openSelection(selection: ChartSelection): void;
  addIndicator(defId: string): void;
  updateIndicator(uid: string, changes: Partial<IndicatorInstance>): void;
  removeIndicator(uid: string): void;
  applyScript(scriptId: string, params: Record<string, number>): void;
  removeScriptFromChart(scriptId: string): void;
  addCompare(symbol: CompareSymbol): void;
  rememberTimeframe(code: Timeframe): void;
  drawingTool: Accessor<string | null>;
  setDrawingTool(type: string | null): void;
  pointerMode: Accessor<PointerMode>;
  setPointerMode(mode: PointerMode): void;
  openPanel: Accessor<PanelName | null>;
  togglePanel(name: PanelName): void;
  setPanelShown(name: PanelName, on: boolean): void;
  linkedCrosshair: Accessor<LinkedCrosshair | null>;
  setLinkedCrosshair(from: string, time: number | null): void;
  orderVolume: Accessor<string>;
  setOrderVolume: Setter<string>;
  toggleFullScreen(): Promise<void>;

  // dialog and view flags
  scriptsDialogOpen: Accessor<boolean>;
  setScriptsDialogOpen: Setter<boolean>;
  testerOpen: Accessor<boolean>;
  setTesterOpen: Setter<boolean>;
  settingsOpen: Accessor<boolean>;
  setSettingsOpen: Setter<boolean>;
  settingsTab: Accessor<string>;
  setSettingsTab: Setter<string>;
  shortcutsOpen: Accessor<boolean>;
  setShortcutsOpen: Setter<boolean>;
  aboutOpen: Accessor<boolean>;
  setAboutOpen: Setter<boolean>;
  screenerOpen: Accessor<boolean>;
  setScreenerOpen: Setter<boolean>;
  drawingSettingsOpen: Accessor<boolean>;
  setDrawingSettingsOpen: Setter<boolean>;
  indicatorSettingsUid: Accessor<string | null>;
  setIndicatorSettingsUid: Setter<string | null>;
  datePickerOpen: Accessor<boolean>;
  setDatePickerOpen: Setter<boolean>;
  drawingsHidden: Accessor<boolean>;
  setDrawingsHidden: Setter<boolean>;
  drawingsLocked: Accessor<boolean>;
  setDrawingsLocked: Setter<boolean>;

  // theme and time
  cssVar(name: string): string;
  themeColor(name: string): string;
  clockNow: Accessor<number>;
  displayShift(term: string, time: number): number;
  displayOffset(term: string, time: number): number;
  displayToServer(term: string, time: number): number;
  /** The shift of bar times for a selection: none for daily and longer bars. */
  selectionShift(selection: ChartSelection | null, time: number): number;
  displayNow(ms?: number): number;

  // templates
  templates: Accessor<ChartTemplate[]>;
  saveTemplate(name: string): void;
  applyTemplate(name: string): void;
  deleteTemplate(name: string): void;

  // practice account
  practiceAccount: PracticeAccount;
  practiceVersion: Accessor<number>;
  cachedSpec(key: string): SymbolSpec | undefined;
  loadSpec(term: string, symbol: string, fresh?: boolean): Promise<SymbolSpec | null>;
  tradingAccount(): TradingAccount;

  /** Removes this window's stored workspace for good (a chart window closed by the user). */
  forgetWorkspace(): void;
  /** Ends timers, subscriptions and listeners (tests; a page lives as long as its state). */
  dispose(): void;
}
