import { For, Show } from "solid-js";
import type { AppState, PanelName } from "../../engine/workspace/types";
import { Icon } from "../../kit";
import type { PanelRegistry } from "../../kit/panels";
import { brokerCount } from "./titles";

export type PanelRailState = Pick<
  AppState,
  | "terminalList"
  | "connectedTerminals"
  | "setAboutOpen"
  | "setShortcutsOpen"
  | "openPanel"
  | "togglePanel"
  | "activeChart"
  | "testerOpen"
  | "setTesterOpen"
>;

/**
 * The side panels' buttons in the rail's order, with the rail's own tooltips and icons; each
 * button is named by its panel's own name.
 */
export const RAIL_PANELS: readonly { id: PanelName; icon: string; title: string }[] = [
  { id: "watch", icon: "list", title: "Watchlist: symbols you follow, with live prices" },
  { id: "alerts", icon: "bell", title: "Price alerts" },
  { id: "objects", icon: "objects", title: "Objects: the drawings and indicators on this chart" },
  { id: "trade", icon: "trade", title: "Practice trading: order ticket, positions and history" },
  { id: "calendar", icon: "calendar", title: "Economic calendar: releases that move the market" },
  { id: "ai", icon: "ai", title: "AI Trader: an assistant that analyses and draws on your charts for you" },
];

/** The right-hand rail: a button per side panel and dialog that exists, then About, shortcuts and brokers. */
export function PanelRail(props: {
  state: PanelRailState;
  panels: PanelRegistry;
  updateVersion?: () => string;
  /** How many alerts wait to fire (the alerts button's badge). */
  activeAlerts?: () => number;
  onBrokers?: () => void;
  onScreener?: () => void;
  onScripts?: () => void;
}) {
  const s = props.state;
  const anyConnected = () => s.connectedTerminals().length > 0;
  const brokersTitle = () => {
    if (!anyConnected()) return "Broker terminals: none connected";
    const c = brokerCount(s.terminalList());
    return `Broker terminals: ${c.connected} of ${c.ready} connected`;
  };
  const news = () => props.updateVersion?.() ?? "";
  // Only the panels a feature has built get a button; the rail fixes their order and titles.
  const panels = () => RAIL_PANELS.filter((p) => props.panels.get(p.id) !== undefined);
  const badge = (id: PanelName) => (id === "alerts" ? (props.activeAlerts?.() ?? 0) : 0);
  const hasBacktest = () => s.activeChart().backtest() !== null;
  return (
    <nav class="rail" aria-label="Panels">
      <For each={panels()}>
        {(panel) => (
          <button
            type="button"
            class="tool-btn"
            data-panel={panel.id}
            title={panel.title}
            aria-label={props.panels.get(panel.id)?.title ?? panel.title}
            aria-pressed={s.openPanel() === panel.id}
            onClick={() => s.togglePanel(panel.id)}
          >
            <Icon name={panel.icon} />
            <Show when={badge(panel.id) > 0}>
              <span class="badge">{badge(panel.id)}</span>
            </Show>
          </button>
        )}
      </For>
      <Show when={props.onScreener}>
        <button type="button" class="tool-btn" title="Screener" aria-label="Screener" onClick={() => props.onScreener!()}>
          <Icon name="screener" />
        </button>
      </Show>
      <Show when={props.onScripts}>
        <button type="button" class="tool-btn" title="Scripts" aria-label="Scripts" onClick={() => props.onScripts!()}>
          <Icon name="code" />
        </button>
      </Show>
      <button
        type="button"
        class="tool-btn"
        title={hasBacktest() ? "Strategy tester: the last backtest" : "Strategy tester: run a strategy script to see its results here"}
        aria-label="Strategy tester"
        aria-pressed={s.testerOpen()}
        disabled={!hasBacktest()}
        onClick={() => s.setTesterOpen(!s.testerOpen())}
      >
        <Icon name="tester" />
      </button>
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
