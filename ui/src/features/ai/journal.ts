// The AI Trader's journal against the workspace: where an answer started, and taking back what
// it did (its drawings, indicators, alerts and tabs; the layout and the chart it changed) and
// putting back what it removed.

import type { Drawing } from "../../engine/drawings/model";
import type { DrawingStore } from "../../engine/drawings/store";
import type { AppState, ChartSelection, LayoutId } from "../../engine/workspace/types";
import type { AiJournal } from "./agent";

export interface JournalDeps {
  state: AppState;
  /** A store on a symbol's drawings for a symbol no pane shows; closed again after use. */
  openStore(key: string): DrawingStore;
  alerts: { remove(id: string): void; restore(alert: unknown): void };
  watchlist: { addToWatchlist(item: { term: string; symbol: string; label?: string; section?: string }): boolean };
}

const sameSelection = (a: ChartSelection | null | undefined, b: ChartSelection | null | undefined) =>
  !!a && !!b && a.term === b.term && a.symbol === b.symbol && a.tf === b.tf;

export function newJournal(state: AppState): AiJournal {
  const tab = state.activeTab();
  const chart = state.activeChart();
  return {
    start: {
      chart: chart.id,
      selection: chart.selection(),
      chartType: chart.chartType(),
      tab: tab.id,
      layout: tab.layout(),
      panes: tab.charts().map((c) => c.selection()),
    },
    tabs: [],
    drawings: [],
    indicators: [],
    alerts: [],
    trades: 0,
    removed: [],
  };
}

function allCharts(state: AppState) {
  return state.tabs().flatMap((t) => t.charts());
}

/** The stores of every pane showing the symbol, or one opened for the occasion. */
function storesFor(deps: JournalDeps, key: string): { stores: DrawingStore[]; opened: DrawingStore | null } {
  const seen = new Set<DrawingStore>();
  for (const c of allCharts(deps.state)) {
    const store = c.controller()?.drawings?.store;
    if (store && store.key === key) seen.add(store);
  }
  if (seen.size) return { stores: [...seen], opened: null };
  const opened = deps.openStore(key);
  return { stores: [opened], opened };
}

function editDrawings(deps: JournalDeps, key: string, edit: (list: Drawing[]) => Drawing[] | null): void {
  const { stores, opened } = storesFor(deps, key);
  try {
    for (const store of stores) {
      const next = edit(store.list);
      if (!next) continue;
      store.checkpoint();
      store.list = next;
      store.changed();
    }
  } finally {
    opened?.close();
  }
}

/** Takes back an answer's changes and puts back what it removed. Practice trades stay. */
export function takeBack(deps: JournalDeps, j: AiJournal): void {
  const state = deps.state;
  const byKey = new Map<string, Set<string>>();
  for (const d of j.drawings) {
    if (!byKey.has(d.key)) byKey.set(d.key, new Set());
    byKey.get(d.key)!.add(d.id);
  }
  for (const [key, ids] of byKey) editDrawings(deps, key, (list) => (list.some((d) => ids.has(d.id)) ? list.filter((d) => !ids.has(d.id)) : null));

  for (const r of j.removed) {
    if (r.kind === "drawings") {
      const { key, drawings } = r.data as { key: string; drawings: Drawing[] };
      editDrawings(deps, key, (list) => {
        const missing = drawings.filter((d) => !list.some((x) => x.id === d.id));
        return missing.length ? [...list, ...missing] : null;
      });
    } else if (r.kind === "alert" && r.data) deps.alerts.restore(r.data);
    else if (r.kind === "watch") deps.watchlist.addToWatchlist(r.data as { term: string; symbol: string });
  }

  for (const ind of j.indicators) {
    const chart = allCharts(state).find((c) => c.id === ind.chart);
    chart?.setIndicators((list) => list.filter((i) => i.uid !== ind.uid));
  }
  for (const id of j.alerts) deps.alerts.remove(id);
  for (const id of j.tabs) {
    if (state.tabs().length > 1 && state.tabs().some((t) => t.id === id)) state.closeTab(id);
  }
  for (const r of j.removed) {
    if (r.kind !== "tab") continue;
    const saved = r.data as { layout: LayoutId; panes: { selection: ChartSelection | null; chartType: string }[] };
    state.newTab();
    state.changeLayout(saved.layout);
    state
      .activeTab()
      .charts()
      .forEach((c, i) => {
        const p = saved.panes[i];
        if (!p) return;
        c.setSelection(p.selection);
        c.setChartType(p.chartType);
      });
  }

  const start = j.start;
  const tab = state.tabs().find((t) => t.id === start.tab);
  if (tab) {
    state.selectTab(tab.id);
    if (start.layout && tab.layout() !== start.layout) state.changeLayout(start.layout as LayoutId);
    tab.charts().forEach((c, i) => {
      const sel = start.panes[i] as ChartSelection | null | undefined;
      if (sel && !sameSelection(c.selection(), sel)) c.setSelection(sel);
    });
  }
  const chart = allCharts(state).find((c) => c.id === start.chart);
  if (chart && start.selection) {
    if (!sameSelection(chart.selection(), start.selection as ChartSelection)) chart.setSelection(start.selection as ChartSelection);
    if (start.chartType && chart.chartType() !== start.chartType) chart.setChartType(start.chartType);
  }
}

/** Whether the workspace moved away from where the answer started. */
export function journalMoved(state: AppState, j: AiJournal): boolean {
  if (j.tabs.some((id) => state.tabs().some((t) => t.id === id))) return true;
  const tab = state.tabs().find((t) => t.id === j.start.tab);
  if (tab && j.start.layout && tab.layout() !== j.start.layout) return true;
  const chart = allCharts(state).find((c) => c.id === j.start.chart);
  if (chart && j.start.selection) return !sameSelection(chart.selection(), j.start.selection as ChartSelection);
  return false;
}
