import { Show } from "solid-js";
import { formatPrice } from "../../engine/chart/view/kernels";
import { Icon } from "../../kit/Icon";
import type { Quote } from "../../engine/practice/account";
import { quickTradeTitle, spreadPoints } from "./quick";

export interface QuickTradeProps {
  quote: Quote | null;
  /** The chart's digits, as prices are shown. */
  digits: number;
  /** The symbol's own digits, which points count in. */
  symbolDigits: number;
  volumeText: string;
  replaying: boolean;
  onSell: () => void;
  onBuy: () => void;
  /** Opens the order ticket; no button until there is one. */
  onTicket?: () => void;
}

/** The legend's Sell and Buy buttons with the spread between them; shown once a quote has come. */
export function QuickTrade(props: QuickTradeProps) {
  return (
    <Show when={props.quote}>
      {(q) => (
        <div class="quick-trade" role="group" aria-label="Quick trade">
          <button type="button" class="quick-sell" title={quickTradeTitle("sell", props.volumeText, props.replaying)} onClick={() => props.onSell()}>
            <span class="quick-side">Sell</span> <span class="quick-price">{formatPrice(q().bid, props.digits)}</span>
          </button>
          <span class="quick-spread" title="Spread, in points">
            {spreadPoints(q(), props.symbolDigits)}
          </span>
          <button type="button" class="quick-buy" title={quickTradeTitle("buy", props.volumeText, props.replaying)} onClick={() => props.onBuy()}>
            <span class="quick-side">Buy</span> <span class="quick-price">{formatPrice(q().ask, props.digits)}</span>
          </button>
          <Show when={props.onTicket}>
            {(open) => (
              <button type="button" class="quick-ticket" title="Open the order ticket" aria-label="Open the order ticket" onClick={() => open()()}>
                <Icon name="trade" size={13} />
              </button>
            )}
          </Show>
        </div>
      )}
    </Show>
  );
}
