// What the AI Trader needs of the window, gathered from the features that hold it: bars, the
// alerts, the calendar and watchlists, the page's drawings and the settings dialog.

import type { CoreClient } from "../core/client";
import { DrawingStore, type PageDrawings } from "../engine/drawings";
import type { IndicatorDef } from "../engine/indicators/types";
import type { AppState } from "../engine/workspace/types";
import type { Ai, AiTraderDeps } from "../features/ai";
import type { Alert } from "../features/alerts";
import { formatCalendarValue } from "../features/calendar";
import { colorLabels, type ColorId } from "../features/watchlists";
import type { PanelRegistry } from "../kit/panels";
import type { MarketLists } from "./market-lists";

interface AlertEngine {
  alertList(): Alert[];
  addAlert(fields: Partial<Alert> & Record<string, unknown>): Alert;
  removeAlert(id: string): void;
}

export function aiTraderDeps(p: {
  ai: Ai;
  state: AppState;
  panels: PanelRegistry;
  coreClient: CoreClient;
  bars: { loadBars(term: string, symbol: string, tf: number, to: number, count: number): Promise<Float64Array> };
  lists: MarketLists;
  alerts: AlertEngine;
  pageDrawings: PageDrawings;
  indicatorDef(id: string): IndicatorDef | undefined;
  windowId: string;
}): AiTraderDeps {
  const wl = p.lists.watchlists;
  const cal = p.lists.calendar;
  const restore = (a: unknown) => {
    const { id: _id, active: _a, created: _c, triggered: _t, ...fields } = a as Alert;
    p.alerts.addAlert(fields);
  };
  return {
    ai: p.ai,
    panels: p.panels,
    state: p.state,
    loadBars: (term, symbol, tf, to, count) => p.bars.loadBars(term, symbol, tf, to, count),
    indicatorDef: p.indicatorDef,
    newDrawingStyle: (type) => p.pageDrawings.looks.newDrawingStyle(type),
    alerts: {
      list: () => p.alerts.alertList(),
      add: (fields) => p.alerts.addAlert({ ...fields, condition: fields.condition as Alert["condition"] }),
      remove: (id) => p.alerts.removeAlert(id),
      get: (id) => p.alerts.alertList().find((a) => a.id === id),
    },
    headlines: (query) => p.coreClient.headlines(query),
    calendar: {
      calendarRows: () => cal.calendarRows(),
      calendarStatus: () => cal.calendarStatus(),
      calendarSpan: () => cal.calendarSpan(),
      refreshCalendar: () => cal.refreshCalendar(),
      symbolCurrencies: (term, symbol) => cal.symbolCurrencies(term, symbol),
      terminalCalendar: (term, from, to) => p.coreClient.calendar(term, from, to),
      formatValue: (ev, value) => formatCalendarValue(ev, value),
    },
    watchlist: {
      activeWatchlist: () => wl.activeWatchlist(),
      allWatchlists: () => wl.allWatchlists(),
      watchItems: () => wl.watchItems(),
      labels: colorLabels,
      labelName: (id) => wl.labelName(id as ColorId),
      labelOwnName: (id) => colorLabels.find((c) => c.id === id)?.name ?? id,
      addToWatchlist: (item) => wl.addToWatchlist({ term: item.term, symbol: item.symbol, label: item.label as ColorId | undefined, section: item.section }),
      removeFromWatchlist: (item) => wl.removeFromWatchlist(item),
      setWatchLabel: (item, label) => wl.setWatchLabel(item, label as ColorId | null),
      addWatchSection: (name) => wl.addWatchSection(name),
      moveWatchItem: (item, to) => wl.moveWatchItem(item, to),
    },
    journal: {
      openStore: (key) => {
        const store = new DrawingStore(p.pageDrawings.stores);
        store.open(key);
        return store;
      },
      alerts: { remove: (id) => p.alerts.removeAlert(id), restore },
      // A removed item comes back with its colour label and in its section.
      watchlist: { addToWatchlist: (item) => wl.addToWatchlist({ term: item.term, symbol: item.symbol, label: item.label as ColorId | undefined, section: item.section }) },
    },
    saved: windowChat(p.windowId),
  };
}

/** The window's chat, kept for the life of the window so a reload keeps its answers and their undo. */
export function windowChat(windowId: string) {
  const key = `zentavira.ai-chat.v1:${windowId}`;
  // Looked up when the chat is first read (the agent is built once its panel is first shown),
  // not as the window starts: a page's first touch of its session storage waits on the browser.
  const storage = () => {
    try {
      return globalThis.sessionStorage ?? null;
    } catch {
      return null;
    }
  };
  return {
    load: () => {
      try {
        const text = storage()?.getItem(key);
        return text ? (JSON.parse(text) as unknown) : null;
      } catch {
        return null;
      }
    },
    save: (value: unknown) => {
      try {
        storage()?.setItem(key, JSON.stringify(value));
      } catch {
        // A chat too large for the window's storage is simply not kept across a reload.
      }
    },
  };
}
