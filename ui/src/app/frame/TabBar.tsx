import { For, Show } from "solid-js";
import type { AppState, TabModel } from "../../engine/workspace/types";
import { Glyph, Icon, logoUrl, MenuButton, SymbolIcon } from "../../kit";
import { brokerCount, tabTitle } from "./titles";
import { shownName } from "../../base/text";

export type TabBarState = Pick<
  AppState,
  | "tabs"
  | "activeTab"
  | "selectTab"
  | "newTab"
  | "closeTab"
  | "openTabInWindow"
  | "syncCrosshair"
  | "setSyncCrosshair"
  | "theme"
  | "setTheme"
  | "terminalList"
  | "connectedTerminals"
>;

export function TabBar(props: { state: TabBarState; onAbout: () => void; onBrokers?: () => void }) {
  const s = props.state;
  const single = () => s.tabs().length <= 1;
  const anyConnected = () => s.connectedTerminals().length > 0;
  const brokerText = () => {
    if (!anyConnected()) return "No broker connected";
    const c = brokerCount(s.terminalList());
    return `${c.connected} of ${c.ready} brokers`;
  };

  const focusTab = (id: string) => {
    queueMicrotask(() => document.querySelector<HTMLElement>(`.tab[data-tab="${id}"]`)?.focus());
  };

  const onTabKey = (ev: KeyboardEvent, tab: TabModel) => {
    const list = s.tabs();
    const at = list.findIndex((t) => t.id === tab.id);
    if (ev.key === "Enter" || ev.key === " ") {
      s.selectTab(tab.id);
    } else if (ev.key === "ArrowRight" || ev.key === "ArrowLeft") {
      const next = list[(at + (ev.key === "ArrowRight" ? 1 : list.length - 1)) % list.length]!;
      s.selectTab(next.id);
      focusTab(next.id);
    } else if (ev.key === "Delete") {
      s.closeTab(tab.id);
      focusTab(s.activeTab().id);
    } else {
      return;
    }
    ev.preventDefault();
  };

  return (
    <div class="tabbar">
      <button type="button" class="brand" title="About Zentavira" aria-label="About Zentavira" onClick={() => props.onAbout()}>
        <img src={logoUrl} alt="" draggable={false} />
      </button>
      <div class="tabs" role="tablist" aria-label="Chart tabs">
        <For each={s.tabs()}>
          {(tab) => {
            const active = () => s.activeTab().id === tab.id;
            const symbol = () => {
              const charts = tab.charts();
              return charts[Math.max(0, Math.min(tab.active(), charts.length - 1))]?.selection()?.symbol ?? null;
            };
            return (
              <div
                class="tab"
                classList={{ active: active() }}
                role="tab"
                data-tab={tab.id}
                aria-selected={active()}
                tabIndex={active() ? 0 : -1}
                onClick={() => s.selectTab(tab.id)}
                onMouseDown={(ev) => {
                  // Keeps the middle button from starting the page's auto-scroll.
                  if (ev.button === 1) ev.preventDefault();
                }}
                onAuxClick={(ev) => {
                  if (ev.button !== 1) return;
                  ev.preventDefault();
                  s.closeTab(tab.id);
                }}
                onKeyDown={(ev) => {
                  if (ev.target === ev.currentTarget) onTabKey(ev, tab);
                }}
              >
                <Show when={symbol()}>{(sym) => <SymbolIcon symbol={sym()} size={16} />}</Show>
                <span class="tab-title">{shownName(tabTitle(tab))}</span>
                <MenuButton
                  label="Tab options"
                  actions={() => [
                    { label: "Move to a new window", icon: "popout", run: () => s.openTabInWindow(tab.id) },
                    { label: "Close tab", icon: "close", hint: "Middle-click", disabled: single(), run: () => s.closeTab(tab.id) },
                  ]}
                >
                  <Icon name="chevdown" size={14} />
                </MenuButton>
                <button
                  type="button"
                  class="icon-btn tab-close"
                  title="Close tab"
                  aria-label="Close tab"
                  disabled={single()}
                  onClick={(ev) => {
                    ev.stopPropagation();
                    s.closeTab(tab.id);
                  }}
                >
                  <Glyph name="close" />
                </button>
              </div>
            );
          }}
        </For>
      </div>
      <button type="button" class="icon-btn new-tab" title="New tab" aria-label="New tab" onClick={() => s.newTab()}>
        <Icon name="plus" size={18} />
      </button>
      <div class="tabbar-tools">
        <button
          type="button"
          class="icon-btn"
          aria-pressed={s.syncCrosshair()}
          title="Show the crosshair's moment on every chart in the tab"
          aria-label="Show the crosshair's moment on every chart in the tab"
          onClick={() => s.setSyncCrosshair(!s.syncCrosshair())}
        >
          <Icon name="sync" size={18} />
        </button>
        <button
          type="button"
          class="icon-btn theme-toggle"
          title={s.theme() === "light" ? "Switch to the dark theme" : "Switch to the light theme"}
          aria-label={s.theme() === "light" ? "Switch to the dark theme" : "Switch to the light theme"}
          onClick={() => s.setTheme(s.theme() === "light" ? "dark" : "light")}
        >
          <Icon name={s.theme() === "light" ? "moon" : "sun"} size={18} />
        </button>
        <Show
          when={props.onBrokers}
          fallback={
            <span class="broker-status" role="status" title="Broker terminals">
              <span class="dot" classList={{ good: anyConnected() }} />
              <span class="broker-count">{brokerText()}</span>
            </span>
          }
        >
          <button type="button" class="broker-status" title="Broker terminals" onClick={() => props.onBrokers!()}>
            <span class="dot" classList={{ good: anyConnected() }} />
            <span class="broker-count">{brokerText()}</span>
          </button>
        </Show>
      </div>
    </div>
  );
}
