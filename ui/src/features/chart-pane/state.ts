// The pieces every pane of a page shares, built once by the app: the market data of the page's
// endpoint client, the script runner, the chart preferences, and the app state.

import { loadBars, subscribeBars } from "../../chart/bars";
import { chartPrefs } from "../../chart/prefs";
import { coreClient } from "../../app/core";
import { allScripts, scriptList } from "../../app/scripts/store";
import { runScript } from "../../app/scripts/runner";
import type { AppState } from "../../engine/workspace/types";
import type { ChartPaneDeps } from "./deps";
import type { PaneNoticeApp } from "./ChartPane";

export type ChartPaneState = ChartPaneDeps & { app: AppState & PaneNoticeApp };

export function createChartPaneState(app: AppState, extra: Partial<Omit<ChartPaneDeps, "app">> = {}): ChartPaneState {
  return {
    app,
    data: {
      loadBars,
      subscribeBars,
      ticks: (term, symbol, from, to) => coreClient.ticks(term, symbol, from, to),
      indicatorValues: (term, symbol, tf, name, to, count) => coreClient.indicatorValues(term, symbol, tf, name, to, count),
      runScript: (req) => runScript(req),
      // Read the list so a change of the user's scripts reruns the charts' scripts.
      scripts: () => (scriptList(), allScripts()),
      chartPrefs,
    },
    ...extra,
  };
}
