// One chart pane on the page's real start-up (app state, endpoint client, bar data), for the
// chart pane's page tests.
import { render } from "solid-js/web";
import { startApp } from "../../src/app/start";
import type { ChartSelection } from "../../src/engine/workspace/types";
import { ChartPane } from "../../src/features/chart-pane";

const app = startApp();
const state = app.state;

render(
  () => (
    <ChartPane
      deps={app.panes}
      model={state.activeChart()}
      active={true}
      multi={false}
      onActivate={() => {}}
      onOpenSearch={() => {}}
      onOpenBrokers={() => {}}
    />
  ),
  document.getElementById("root")!,
);

const pane = {
  open: (sel: ChartSelection) => state.openSelection(sel),
  status: () => state.activeController()?.status() ?? null,
  closes: () => {
    const b = state.activeController()?.bars();
    return b ? Array.from(b.close.subarray(0, b.length)) : [];
  },
  times: () => {
    const b = state.activeController()?.bars();
    return b ? Array.from(b.time.subarray(0, b.length)) : [];
  },
  goTo: (time: number) => state.activeController()?.goToTime(time) ?? Promise.resolve(false),
  /** The bar columns' sizes: the bars held and each column's capacity. */
  columns: () => {
    const b = state.activeController()?.bars();
    return b ? { length: b.length, capacities: b.columns().map((c) => c.length) } : null;
  },
  /** Resolves once the endpoint has answered a request sent after everything already on the way. */
  roundTrip: (term: string) => app.coreClient.bars(term, "EURUSD", 1, 0, 1).then(() => true),
};
(window as unknown as { pane: PaneApi }).pane = pane;

/** What the pane page offers its tests, as `window.pane`. */
export type PaneApi = typeof pane;
