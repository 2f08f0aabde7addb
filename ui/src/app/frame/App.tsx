import { createEffect, createSignal, For, Index, on, onCleanup, Show } from "solid-js";
import { TF_H1, timeframeInfo } from "../../engine/timeframes";
import type { AppState } from "../../engine/workspace/types";
import { ChartPane, type ChartPaneState } from "../../features/chart-pane";
import { ReplayBar } from "../../features/replay";
import { SymbolSearchDialog } from "../../features/symbol-search";
import { BottomBar, IntervalDialog } from "../../features/time-controls";
import { AboutDialog } from "../../kit";
import { SHORTCUTS_DIALOG } from "../../features/shortcuts";
import type { DialogHostState } from "../../kit/dialogs";
import { DialogHost } from "../../kit/dialogs";
import type { PanelRegistry } from "../../kit/panels";
import type { CommandRegistry } from "../../kit/registry";
import { firstSymbol, firstTerminal } from "./first-chart";
import { isTypingTarget, windowKeyAction } from "./keys";
import { PanelRail } from "./PanelRail";
import { TabBar } from "./TabBar";
import { chooseTimeframe } from "./timeframes";
import { TopBar } from "./TopBar";

export const ABOUT_DIALOG = "about";

export interface AppProps {
  state: AppState;
  panes: ChartPaneState;
  commands: CommandRegistry;
  panels: PanelRegistry;
  dialogs: DialogHostState;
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

  // What the frame offers by keys and by name; the shortcuts table is drawn from these.
  const removals = [
    props.dialogs.dialogs.add({ id: ABOUT_DIALOG, render: (close) => <AboutDialog onClose={close} openSite={props.openSite} /> }),
    props.commands.add({ id: "about.show", title: "About Zentavira", keys: "", run: () => void props.dialogs.open(ABOUT_DIALOG) }),
    props.commands.add({ id: "symbol.search", title: "Search for a symbol", keys: "A to Z", section: "Chart", run: () => openSearch() }),
    props.commands.add({
      id: "timeframe.type",
      title: "Change the timeframe (45, 30s, 2h, 3d)",
      keys: "0 to 9",
      section: "Chart",
      run: () => {
        if (s.activeSelection()) setIntervalText("");
      },
    }),
    props.commands.add({ id: "window.fullscreen", title: "Full screen", keys: "F11", section: "Chart", run: () => void s.toggleFullScreen() }),
  ];
  onCleanup(() => removals.forEach((remove) => remove()));

  // The state's flags open the window's dialogs, so any part of the page may ask for them.
  createEffect(() => {
    if (s.aboutOpen()) {
      s.setAboutOpen(false);
      props.dialogs.open(ABOUT_DIALOG);
    }
  });
  createEffect(() => {
    if (s.shortcutsOpen()) {
      s.setShortcutsOpen(false);
      props.dialogs.open(SHORTCUTS_DIALOG);
    }
  });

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

  const dialogOpen = () => search() !== null || interval() !== null || props.dialogs.current() !== null;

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
      <TopBar state={s} onSearch={(compare) => openSearch("", compare)} onIndicators={() => props.commands.get("indicators.open")?.run()} />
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
        <div class="side-panels">
          <Show when={s.openPanel() && props.panels.get(s.openPanel()!)}>
            {(panel) => <div class={`side-panel panel-${panel().id}`}>{panel().render()}</div>}
          </Show>
        </div>
        <PanelRail state={s} panels={props.panels} />
      </div>
      <Show when={s.activeChart().replay().status !== "off" && s.activeChart()} keyed>
        {(chart) => (
          <ReplayBar
            model={chart}
            tfSeconds={timeframeInfo(chart.selection()?.tf ?? TF_H1).seconds}
            shift={(t) => s.selectionShift(chart.selection(), t)}
          />
        )}
      </Show>
      <BottomBar state={s} />

      <Show when={search()}>
        {(r) => (
          <SymbolSearchDialog state={s} text={r().text} compare={r().compare} watch={r().watch} onClose={() => setSearch(null)} />
        )}
      </Show>
      <Show when={interval()}>
        {(text) => <IntervalDialog text={text()} onUse={(code) => chooseTimeframe(s, code)} onClose={() => setIntervalText(null)} />}
      </Show>
      <DialogHost host={props.dialogs} />
    </div>
  );
}
