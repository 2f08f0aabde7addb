import { lazy } from "solid-js";
import type { Panel } from "../../kit/panels";
import type { TradePanelState } from "./TradePanel";

export type { TradePanelState } from "./TradePanel";
export { readField, stepVolume } from "./ticket";

// The panel's code is fetched when it first opens (or once the window is idle): the window's
// first chart does not need it.
const TradePanel = lazy(() => import("./TradePanel").then((m) => ({ default: m.TradePanel })));

/** Fetches the panel's code ahead of its first opening. */
export const preloadTradePanel = (): void => void TradePanel.preload();

/** The panel entry the rail shows. */
export function tradePanel(state: TradePanelState): Panel {
  return { id: "trade", title: "Simulated trading", icon: "trade", render: () => <TradePanel state={state} /> };
}
