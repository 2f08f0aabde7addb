// What one chart pane needs from the rest of the page. The app hands these in; tests hand in
// their own feed, clock and state.

import type { BarHandler, FlatBars } from "../../engine/bars";
import type { ChartPrefs } from "../../engine/chart/prefs";
import type { Timeframe } from "../../engine/timeframes";
import type { IndicatorValues } from "../../core/records";
import type { ScriptRequest, ScriptResult } from "../../engine/scripts/types";
import type { IndicatorRegistry } from "../../engine/indicators/registry";
import type { IndicatorDef } from "../../engine/indicators/types";
import type { AppState, ChartSelection } from "../../engine/workspace/types";
import type { AxisEvent, TradeLine } from "../../engine/chart/view/types";
import type { PageDrawings } from "../../engine/drawings";
import type { MenuAction } from "../../kit/MenuList";

/** The part of the app state a pane reads and writes. */
export type PaneApp = Pick<
  AppState,
  | "isConnected"
  | "terminalList"
  | "symbolsOf"
  | "terminalLabel"
  | "serverOffset"
  | "selectionShift"
  | "loadSpec"
  | "cachedSpec"
  | "practiceAccount"
  | "practiceVersion"
  | "magnet"
  | "magnetStrong"
  | "stay"
  | "volume"
  | "logScale"
  | "profile"
  | "watermark"
  | "grid"
  | "renkoBrick"
  | "syncCrosshair"
  | "theme"
  | "colors"
  | "timeZone"
  | "pointerMode"
  | "setPointerMode"
  | "drawingTool"
  | "setDrawingTool"
  | "setDrawingSettingsOpen"
  | "drawingsHidden"
  | "drawingsLocked"
  | "linkedCrosshair"
  | "setLinkedCrosshair"
  | "setIndicatorSettingsUid"
  | "cssVar"
  | "orderVolume"
  | "showEvents"
> &
  /** The page's clock, turned once a second: the pane's clocks follow it when it is given. */
  Partial<Pick<AppState, "clockNow">>;

/** Market data and scripts, as the endpoint client, bar data and the script runner give them. */
export interface PaneData {
  loadBars(term: string, symbol: string, tf: Timeframe, to: number, count: number): Promise<FlatBars>;
  subscribeBars(term: string, symbol: string, tf: Timeframe, handler: BarHandler): () => void;
  /** Ticks from `from` to `to` (ms, server clock) as time, bid, ask triples. */
  ticks(term: string, symbol: string, from: number, to: number): Promise<Float64Array>;
  indicatorValues(term: string, symbol: string, tf: Timeframe, name: string, to: number, count: number): Promise<IndicatorValues>;
  runScript(req: ScriptRequest): Promise<ScriptResult>;
  /** The definition a chart draws a script's result with; null when it plotted nothing. */
  scriptDef(uid: string, scriptName: string, result: ScriptResult): IndicatorDef | null;
  /** The scripts the user has (reactive), looked up by id. */
  scripts(): readonly { id: string; name: string; code: string }[];
  chartPrefs(): ChartPrefs;
  /** The page's indicator registry, where chart scripts and terminal indicators are defined. */
  indicators?: IndicatorRegistry;
}

/** Time and scheduling; tests pass their own. */
export interface PaneClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  /** Runs `fn` before the next paint (an animation frame, its time given); the handle cancels it. */
  frame(fn: (now?: number) => void): unknown;
  cancelFrame(handle: unknown): void;
}

export const realClock: PaneClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  frame: (fn) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame((t) => fn(t)) : setTimeout(fn, 16)),
  cancelFrame: (h) => (typeof cancelAnimationFrame === "function" ? cancelAnimationFrame(h as number) : clearTimeout(h as ReturnType<typeof setTimeout>)),
};

/**
 * Where modules that are not built yet join a pane. Without them the pane leaves their part
 * out and shows nothing for it: no calendar marks on the time axis, no alert lines.
 */
export interface PaneHooks {
  /** Economic calendar data: the releases of these currencies to mark on this chart's time axis. */
  calendarEvents?(selection: ChartSelection, currencies: readonly string[]): AxisEvent[];
  /** The alert engine: lines of the active price alerts of this terminal and symbol. */
  alertLines?(term: string, symbol: string): TradeLine[];
  /** The alert engine: an alert line (id "alert:" + the alert's id) dropped at a new price. */
  moveAlertLine?(id: string, price: number): void;
  /** The alert engine: a price alert crossing this price, made from the pane's menu. */
  addAlert?(term: string, symbol: string, price: number, digits: number): void;
  /** The active watchlist, which the pane's menu offers to add the symbol to. */
  watchlist?: { has(term: string, symbol: string): boolean; add(term: string, symbol: string): void };
  /**
   * The menu of a drawing right-clicked on the chart, shown instead of the pane's own; null or
   * absent shows no menu for it.
   */
  drawingMenu?(drawingId: string, pane: { term: string; symbol: string }): MenuAction[] | null;
  /** The pane shows its first chart: its candles and legend are drawn in this task (or it has none to draw). */
  firstShown?(): void;
}

export interface ChartPaneDeps {
  app: PaneApp;
  data: PaneData;
  clock?: PaneClock;
  /** The program's logo behind the symbol name, once loaded. */
  logo?: () => CanvasImageSource | null;
  hooks?: PaneHooks;
  /** Hands a picture of the chart to the user as a download. */
  saveImage?: (fileName: string, dataUrl: string) => void;
  /**
   * Where the desktop program puts a download: its folder, and whether that is the desktop's
   * downloads folder (the home folder when there is none). Absent in a browser, which decides.
   */
  downloadFolder?: () => Promise<{ folder: string; downloads: boolean }>;
  /** The page's drawing stores, tools' looks and clipboard, shared by its charts. */
  drawings?: PageDrawings;
}
