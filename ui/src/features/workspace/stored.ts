// Reading a stored workspace, defensively: what the window's first requests need before the rest
// of the page (and its reactive models) is loaded.

import type { IndicatorInstance } from "../../engine/indicators/types";
import {
  layoutChoices,
  type ChartSelection,
  type ChartState,
  type CompareSymbol,
  type LayoutId,
  type ScriptInstance,
  type TabState,
  type Workspace,
} from "../../engine/workspace/types";

export const MAX_COMPARES = 4;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function layoutPanes(layout: LayoutId): number {
  return layoutChoices.find((c) => c.id === layout)?.panes ?? 1;
}

export function isLayoutId(v: unknown): v is LayoutId {
  return layoutChoices.some((c) => c.id === v);
}

export function clampIndex(v: unknown, count: number): number {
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
