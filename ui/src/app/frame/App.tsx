import { createEffect, createSignal, For, Index, on, onCleanup, Show } from "solid-js";
import { TF_H1 } from "../../engine/timeframes";
import type { AppState } from "../../engine/workspace/types";
import { ChartPane, type ChartPaneState } from "../../features/chart-pane";
import { SymbolSearchDialog } from "../../features/symbol-search";
import { IntervalDialog } from "../../features/time-controls";
import { AboutDialog } from "../../kit";
import { ShortcutsDialog } from "../../features/shortcuts/ShortcutsDialog";
import { firstSymbol, firstTerminal } from "./first-chart";
import { isTypingTarget, windowKeyAction } from "./keys";
import { PanelRail } from "./PanelRail";
import { TabBar } from "./TabBar";
import { chooseTimeframe } from "./timeframes";
import { TopBar } from "./TopBar";

export interface AppProps {
  state: AppState;
  panes: ChartPaneState;
  /** Asks the native half to open the maker's site; false when that could not be sent. */
  openSite?: () => boolean;
}

interface SearchRequest {
  text: string;
  compare: boolean;
  watch: boolean;
}

/** The frame of a chart window: tabs, top bar, the tabs' chart grids, the rail and the dialogs. */
export function App(props: AppProps) {
  const s = props.state;
  const [search, setSearch] = createSignal<SearchRequest | null>(null);
  const [interval, setIntervalText] = createSignal<string | null>(null);
  let choosing = false;

  const openSearch = (text = "", compare = false) => setSearch({ text, compare, watch: false });

  // The first chart of a new user: a well-known symbol of the first real terminal, on H1.
  createEffect(
    on([s.connectedTerminals, s.activeSelection], ([connected, selection]) => {
      if (selection || choosing) return;
      const term = firstTerminal(connected);
      if (!term) return;
      choosing = true;
      s.symbolsOf(term.id)
        .then((symbols) => {
          const pick = firstSymbol(symbols);
          if (pick && !s.activeSelection()) s.openSelection({ term: term.id, symbol: pick.name, tf: TF_H1 });
        })
        .catch(() => {})
        .finally(() => {
          choosing = false;
        });
    }),
  );

  const dialogOpen = () => search() !== null || interval() !== null || s.shortcutsOpen() || s.aboutOpen();

  const onKey = (ev: KeyboardEvent) => {
    const action = windowKeyAction(ev, {
      covered: dialogOpen() || document.querySelector(".popup, .modal-backdrop") !== null,
      typing: isTypingTarget(ev.target),
      hasSymbol: s.activeSelection() !== null,
    });
    if (!action) return;
    ev.preventDefault();
    if (action.kind === "fullscreen") void s.toggleFullScreen();
    else if (action.kind === "interval") setIntervalText(action.text);
    else openSearch(action.text);
  };
  window.addEventListener("keydown", onKey, true);
  onCleanup(() => window.removeEventListener("keydown", onKey, true));

  return (
    <div class="app">
      <TabBar state={s} onAbout={() => s.setAboutOpen(true)} />
      <TopBar state={s} onSearch={(compare) => openSearch("", compare)} />
      <div class="workspace no-toolbar">
        <div class="center">
          <div class="tab-stack">
            <For each={s.tabs()}>
              {(tab) => {
                const shown = () => s.activeTab().id === tab.id;
                return (
                  <div
                    role="tabpanel"
                    class={`chart-grid layout-${tab.layout()}`}
                    classList={{ hidden: !shown() }}
                    aria-hidden={!shown()}
                    data-tab={tab.id}
                  >
                    <Index each={tab.charts()}>
                      {(chart, i) => (
                        <ChartPane
                          deps={props.panes}
                          model={chart()}
                          active={shown() && tab.active() === i}
                          multi={tab.charts().length > 1}
                          onActivate={() => tab.setActive(i)}
                          onOpenSearch={() => openSearch()}
                          onOpenBrokers={() => {}}
                        />
                      )}
                    </Index>
                  </div>
                );
              }}
            </For>
          </div>
        </div>
        <div class="side-panels" />
        <PanelRail state={s} />
      </div>

      <Show when={search()}>
        {(r) => (
          <SymbolSearchDialog state={s} text={r().text} compare={r().compare} watch={r().watch} onClose={() => setSearch(null)} />
        )}
      </Show>
      <Show when={interval()}>
        {(text) => <IntervalDialog text={text()} onUse={(code) => chooseTimeframe(s, code)} onClose={() => setIntervalText(null)} />}
      </Show>
      <Show when={s.shortcutsOpen()}>
        <ShortcutsDialog onClose={() => s.setShortcutsOpen(false)} />
      </Show>
      <Show when={s.aboutOpen()}>
        <AboutDialog onClose={() => s.setAboutOpen(false)} openSite={props.openSite} />
      </Show>
    </div>
  );
}
