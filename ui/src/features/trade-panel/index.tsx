import type { Panel } from "../../kit/panels";
import { TradePanel, type TradePanelState } from "./TradePanel";

export { TradePanel, type TradePanelState } from "./TradePanel";
export { readField, stepVolume } from "./ticket";

/** The panel entry the rail shows. */
export function tradePanel(state: TradePanelState): Panel {
  return { id: "trade", title: "Simulated trading", icon: "trade", render: () => <TradePanel state={state} /> };
}
