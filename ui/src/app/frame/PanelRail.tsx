import { For, Show } from "solid-js";
import type { AppState, PanelName } from "../../engine/workspace/types";
import { Icon } from "../../kit";
import type { PanelRegistry } from "../../kit/panels";
import { brokerCount } from "./titles";

export type PanelRailState = Pick<
  AppState,
  "terminalList" | "connectedTerminals" | "setAboutOpen" | "setShortcutsOpen" | "openPanel" | "togglePanel"
>;

/** The right-hand rail: a button per side panel and dialog that exists, then About, shortcuts and brokers. */
export function PanelRail(props: { state: PanelRailState; panels: PanelRegistry; updateVersion?: () => string; onBrokers?: () => void }) {
  const s = props.state;
  const anyConnected = () => s.connectedTerminals().length > 0;
  const brokersTitle = () => {
    if (!anyConnected()) return "Broker terminals: none connected";
    const c = brokerCount(s.terminalList());
    return `Broker terminals: ${c.connected} of ${c.ready} connected`;
  };
  const news = () => props.updateVersion?.() ?? "";
  return (
    <nav class="rail" aria-label="Panels">
      <For each={props.panels.list()}>
        {(panel) => (
          <button
            type="button"
            class="tool-btn"
            title={panel.title}
            aria-label={panel.title}
            aria-pressed={s.openPanel() === panel.id}
            onClick={() => s.togglePanel(panel.id as PanelName)}
          >
            <Icon name={panel.icon ?? ""} />
          </button>
        )}
      </For>
      <div class="rail-spacer" />
      <button
        type="button"
        class="tool-btn"
        classList={{ "has-news": news() !== "" }}
        title={news() ? `About Zentavira: version ${news()} is available` : "About Zentavira"}
        aria-label="About Zentavira"
        onClick={() => s.setAboutOpen(true)}
      >
        <Icon name="info" />
      </button>
      <button type="button" class="tool-btn" title="Keyboard shortcuts" aria-label="Keyboard shortcuts" onClick={() => s.setShortcutsOpen(true)}>
        <Icon name="keyboard" />
      </button>
      <Show
        when={props.onBrokers}
        fallback={
          <span class="tool-btn" role="status" title={brokersTitle()} aria-label={brokersTitle()}>
            <Icon name="server" />
            <span class="dot" classList={{ good: anyConnected() }} />
          </span>
        }
      >
        <button type="button" class="tool-btn" title={brokersTitle()} aria-label={brokersTitle()} onClick={() => props.onBrokers!()}>
          <Icon name="server" />
          <span class="dot" classList={{ good: anyConnected() }} />
        </button>
      </Show>
    </nav>
  );
}
