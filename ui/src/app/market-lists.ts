// The page's market lists: watchlists, the calendar store and the broker logos, built once at
// start-up over the one endpoint client, storage and app state, and handed to the frame.
import type { CoreClient } from "../core/client";
import type { LocalStore } from "../core/storage";
import type { AppState } from "../engine/workspace/types";
import type { Timeframe } from "../core/wire";
import { createCalendarStore, type CalendarStore } from "../features/calendar";
import { createWatchlistModel, type WatchlistModel } from "../features/watchlists";
import type { TerminalOps } from "../features/terminals";
import { createBrokerLogos, type BrokerLogos } from "../kit";

export interface MarketLists {
  watchlists: WatchlistModel;
  calendar: CalendarStore;
  logos: BrokerLogos;
  ops: TerminalOps;
  core: Pick<CoreClient, "subscribe">;
  loadBars(term: string, symbol: string, tf: Timeframe, to: number, count: number): Promise<Float64Array>;
}

export function createMarketLists(
  core: CoreClient,
  store: LocalStore,
  state: AppState,
  loadBars: MarketLists["loadBars"],
): MarketLists {
  return {
    watchlists: createWatchlistModel(store),
    calendar: createCalendarStore({
      news: () => core.news(),
      calendar: (term, from, to) => core.calendar(term, from, to),
      terminalList: state.terminalList,
      terminalLabel: (t) => state.terminalLabel(t),
      serverOffset: (term) => state.serverOffset(term),
      activeTerm: () => state.activeSelection()?.term ?? null,
      cachedSpec: (key) => state.cachedSpec(key),
      calendarSource: state.calendarSource,
    }),
    logos: createBrokerLogos({
      isConnected: state.isConnected,
      terminalList: state.terminalList,
      terminalLabel: (t) => state.terminalLabel(t),
      webLogos: state.webLogos,
      icon: (term) => core.icon(term),
    }),
    ops: {
      refreshTerminals: () => core.refreshTerminals(),
      termSetup: (term, restart, show) => core.termSetup(term, restart, show),
      termShow: (term) => core.termShow(term),
      termHide: (term) => core.termHide(term),
      termStop: (term) => core.termStop(term),
    },
    core,
    loadBars,
  };
}
