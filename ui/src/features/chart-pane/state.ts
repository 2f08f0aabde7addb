// The pieces every pane of a page shares, built once by the app: the market data of the page's
// endpoint client, the script runner and the chart preferences (handed in by app/), and the
// app state.

import type { AppState } from "../../engine/workspace/types";
import type { ChartPaneDeps, PaneData } from "./deps";
import type { PaneNoticeApp } from "./ChartPane";

export type ChartPaneState = ChartPaneDeps & { app: AppState & PaneNoticeApp };

export function createChartPaneState(app: AppState, data: PaneData, extra: Partial<Omit<ChartPaneDeps, "app" | "data">> = {}): ChartPaneState {
  return { app, data, ...extra };
}
