// Building the reactive chart and tab models from stored state, and turning them back into
// the stored shape.

import { createSignal } from "solid-js";
import type { IndicatorInstance } from "../../engine/indicators/types";
import type { ScriptInstance } from "../../engine/workspace/types";
import type { PracticeAccount } from "../../engine/practice/account";
import type {
  ChartController,
  ChartModel,
  ChartSelection,
  ChartState,
  CompareSymbol,
  LayoutId,
  ReplayState,
  TabModel,
  TabState,
  Workspace,
} from "../../engine/workspace/types";
import { newId } from "./ids";
import { clampIndex, isLayoutId, layoutPanes, readChartState } from "./stored";

export const REPLAY_OFF: Readonly<ReplayState> = Object.freeze({ status: "off", time: 0, speed: 1, loading: false, source: "" });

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
