// The chart pane: one chart of a tab's layout, and the controller it publishes in its model.
//
// Mounting: `<ChartPane deps={paneDeps} model={chart} active={...} multi={...} onActivate={...}
// onOpenSearch={...} onOpenBrokers={...} />`, with `paneDeps` built once per page by
// `createChartPaneState(appState)` in app/ wiring.
export { ChartPane, type ChartPaneProps, type PaneNoticeApp } from "./ChartPane";
export { createChartPaneState, type ChartPaneState } from "./state";
export type { ChartPaneDeps, PaneApp, PaneData, PaneClock } from "./deps";
export { createPaneRuntime, type PaneRuntime, type PaneController, type LoadStatus, type PaneView } from "./runtime";
