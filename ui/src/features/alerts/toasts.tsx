// The notices of fired alerts, on screen from the window's start; the alert dialog and the side
// panel (./views) are fetched when first opened. The alerts' sheet, which they share, stays here
// with the start.
import "./alerts.css";
import { For } from "solid-js";
import { TF_H1 } from "../../engine/timeframes";
import { Icon } from "../../kit";
import type { AlertsViewDeps } from "./views";
import { shownName } from "../../base/text";

/** Opens the symbol on the active chart, on its timeframe (H1 when none is shown). */
export function openSymbol(d: Pick<AlertsViewDeps, "state">, term: string, symbol: string): void {
  const tf = d.state.activeSelection()?.tf ?? TF_H1;
  d.state.openSelection({ term, symbol, tf });
}

export function Toasts(props: { deps: AlertsViewDeps }) {
  const d = props.deps;
  return (
    <div class="alert-toasts" aria-live="polite">
      <For each={d.alerts.alertToasts()}>
        {(t) => (
          <div
            class="alert-toast"
            title={`Open ${shownName(t.symbol)}`}
            onClick={() => {
              openSymbol(d, t.term, t.symbol);
              d.alerts.dismissToast(t.id);
            }}
          >
            <Icon name="bell" size={18} />
            <div class="alert-text">
              <strong>{t.title}</strong>
              <div>{t.body}</div>
            </div>
            <button
              type="button"
              class="icon-btn"
              title="Dismiss"
              aria-label="Dismiss"
              onClick={(e) => {
                e.stopPropagation();
                d.alerts.dismissToast(t.id);
              }}
            >
              ×
            </button>
          </div>
        )}
      </For>
    </div>
  );
}
