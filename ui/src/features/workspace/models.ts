// Building the reactive chart and tab models from stored state, and turning them back into
// the stored shape.

import { createSignal } from "solid-js";
import type { IndicatorInstance } from "../../engine/indicators/types";
import type { ScriptInstance } from "../../engine/workspace/types";
import type { PracticeAccount } from "../../engine/practice/account";
import {
  layoutChoices,
  type ChartController,
  type ChartModel,
  type ChartSelection,
  type ChartState,
  type CompareSymbol,
  type LayoutId,
  type ReplayState,
  type TabModel,
  type TabState,
  type Workspace,
} from "../../engine/workspace/types";
import { newId } from "./ids";

export const MAX_COMPARES = 4;

export const REPLAY_OFF: Readonly<ReplayState> = Object.freeze({ status: "off", time: 0, speed: 1, loading: false, source: "" });

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function layoutPanes(layout: LayoutId): number {
  return layoutChoices.find((c) => c.id === layout)?.panes ?? 1;
}

export function isLayoutId(v: unknown): v is LayoutId {
  return layoutChoices.some((c) => c.id === v);
}

function clampIndex(v: unknown, count: number): number {
  const n = typeof v === "number" && Number.isInteger(v) && v > 0 ? v : 0;
  return Math.max(0, Math.min(n, count - 1));
}

export function readSelection(v: unknown): ChartSelection | null {
  if (!isObject(v) || typeof v.term !== "string" || typeof v.symbol !== "string" || v.symbol === "") return null;
  const tf = typeof v.tf === "number" && Number.isInteger(v.tf) && v.tf > 0 ? v.tf : 16385;
  return { term: v.term, symbol: v.symbol, tf };
}

function readList<T>(v: unknown, accept: (x: Record<string, unknown>) => boolean): T[] {
  return Array.isArray(v) ? (v.filter((x) => isObject(x) && accept(x)) as T[]) : [];
}

const isIndicator = (x: Record<string, unknown>) => typeof x.uid === "string" && typeof x.def === "string";
const isScript = (x: Record<string, unknown>) => typeof x.uid === "string" && typeof x.scriptId === "string";
const isCompare = (x: Record<string, unknown>) => typeof x.term === "string" && typeof x.symbol === "string";

/** A stored chart read defensively; anything unreadable takes its empty value. */
export function readChartState(v: unknown): ChartState {
  const s = isObject(v) ? v : {};
  const indicators = readList<IndicatorInstance>(s.indicators, isIndicator).map((i) => ({
    ...i,
    params: isObject(i.params) ? i.params : {},
  }));
  return {
    selection: readSelection(s.selection),
    chartType: typeof s.chartType === "string" && s.chartType !== "" ? s.chartType : "candles",
    indicators,
    scripts: readList<ScriptInstance>(s.scripts, isScript).map((x) => ({ ...x, params: isObject(x.params) ? x.params : {} })),
    compare: readList<CompareSymbol>(s.compare, isCompare)
      .map((c) => ({ term: c.term, symbol: c.symbol }))
      .slice(0, MAX_COMPARES),
    mt5: Array.isArray(s.mt5) ? s.mt5.filter((x): x is string => typeof x === "string") : [],
  };
}

export interface ModelContext {
  /** Whether an indicator definition exists (instances of unknown definitions are dropped). */
  hasIndicator(defId: string): boolean;
  now(): number;
}

const copy = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

export function createChartModel(state: ChartState, ctx: ModelContext): ChartModel {
  const [selection, setSelection] = createSignal<ChartSelection | null>(state.selection ? { ...state.selection } : null);
  const [chartType, setChartType] = createSignal(state.chartType || "candles");
  const [indicators, setIndicators] = createSignal<IndicatorInstance[]>(
    copy(state.indicators).filter((i) => ctx.hasIndicator(i.def)),
  );
  const [scripts, setScripts] = createSignal<ScriptInstance[]>(copy(state.scripts));
  const [compare, setCompare] = createSignal<CompareSymbol[]>(copy(state.compare));
  const [terminalIndicators, setTerminalIndicators] = createSignal<string[]>([...state.mt5]);
  const [replay, setReplay] = createSignal<ReplayState>({ ...REPLAY_OFF });
  const [controller, setController] = createSignal<ChartController | null>(null);
  const [selectedDrawing, setSelectedDrawing] = createSignal<string | null>(null, { equals: false });
  const [drawingsVersion, setDrawingsVersion] = createSignal(0);
  const [sim, setSim] = createSignal<PracticeAccount | null>(null);
  const [simVersion, setSimVersion] = createSignal(0);
  const [backtest, setBacktest] = createSignal<unknown>(null);
  const [span, setSpan] = createSignal<number | null>(null);
  return {
    id: newId("c", ctx.now()),
    selection,
    setSelection,
    chartType,
    setChartType,
    indicators,
    setIndicators,
    scripts,
    setScripts,
    compare,
    setCompare,
    terminalIndicators,
    setTerminalIndicators,
    replay,
    setReplay,
    controller,
    setController,
    selectedDrawing,
    setSelectedDrawing,
    drawingsVersion,
    setDrawingsVersion,
    sim,
    setSim,
    simVersion,
    setSimVersion,
    backtest,
    setBacktest,
    span,
    setSpan,
  };
}

/** The stored shape of a chart (untracked reads are the caller's choice). */
export function chartStateOf(m: ChartModel): ChartState {
  return {
    selection: m.selection(),
    chartType: m.chartType(),
    indicators: m.indicators(),
    scripts: m.scripts(),
    compare: m.compare(),
    mt5: m.terminalIndicators(),
  };
}

/**
 * A copy of a chart for a new pane or tab: same selection, type, scripts, compares and
 * terminal indicators; indicator instances get new uids with their parameters copied.
 */
export function copyChartState(m: ChartModel, newUid: (defId: string) => string): ChartState {
  const s = copy(chartStateOf(m));
  s.indicators = s.indicators.map((i) => ({ ...i, uid: newUid(i.def) }));
  return s;
}

export function createTabModel(state: TabState, ctx: ModelContext): TabModel {
  const layout: LayoutId = isLayoutId(state.layout) ? state.layout : "1";
  const n = layoutPanes(layout);
  const stored = state.charts.length > 0 ? state.charts : [readChartState(null)];
  const charts: ChartModel[] = [];
  for (let i = 0; i < n; i++) charts.push(createChartModel(stored[Math.min(i, stored.length - 1)], ctx));
  const [layoutSig, setLayout] = createSignal<LayoutId>(layout);
  const [chartsSig, setCharts] = createSignal<ChartModel[]>(charts);
  const [active, setActive] = createSignal(clampIndex(state.active, n));
  return { id: newId("t", ctx.now()), layout: layoutSig, setLayout, charts: chartsSig, setCharts, active, setActive };
}

export function tabStateOf(t: TabModel): TabState {
  return { layout: t.layout(), active: t.active(), charts: t.charts().map(chartStateOf) };
}

/** A stored tab read defensively. */
export function readTabState(v: unknown): TabState {
  const s = isObject(v) ? v : {};
  const charts = Array.isArray(s.charts) ? s.charts.map(readChartState) : [];
  return { layout: isLayoutId(s.layout) ? s.layout : "1", active: typeof s.active === "number" ? s.active : 0, charts };
}

/** A stored workspace, or null when it holds no tab. */
export function readWorkspace(v: unknown): Workspace | null {
  if (!isObject(v) || !Array.isArray(v.tabs) || v.tabs.length === 0) return null;
  const tabs = v.tabs.map(readTabState);
  return { tabs, activeTab: clampIndex(v.activeTab, tabs.length) };
}
