// One chart pane on the real app state and endpoint client, for page tests and the app bench.
import { render } from "solid-js/web";
import { coreClient } from "../../src/app/core";
import { setServerClock } from "../../src/chart/bars";
import type { ChartSelection } from "../../src/engine/workspace/types";
import { createAppState } from "../../src/features/workspace";
import { ChartPane, createChartPaneState } from "../../src/features/chart-pane";

const state = createAppState({ core: coreClient, windowId: "pane-probe" });
setServerClock((term) => state.serverOffset(term));
coreClient.start();
const paneState = createChartPaneState(state);

render(
  () => (
    <ChartPane
      deps={paneState}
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
  terminals: () => state.terminalList().map((t) => ({ id: t.id, connected: t.connected, synthetic: t.synthetic })),
  /** Resolves once the endpoint has answered a request sent after everything already on the way. */
  roundTrip: (term: string) => coreClient.bars(term, "EURUSD", 1, 0, 1).then(() => true),
  notice: () => document.querySelector(".notice h2")?.textContent ?? null,
};
(window as unknown as { pane: typeof pane }).pane = pane;
