import { createEffect, createMemo, createSignal, For, Index, lazy, on, onCleanup, onMount, Show, type JSX } from "solid-js";
import { TF_H1, timeframeInfo } from "../../engine/timeframes";
import type { Timeframe } from "../../core/wire";
import type { AppState } from "../../engine/workspace/types";
import { ChartPane, type ChartPaneState } from "../../features/chart-pane";
import type { SymbolSearchWatchlist } from "../../features/symbol-search";
import { BrokerLogoProvider } from "../../kit";
import type { MarketLists } from "../market-lists";
import { ALERT_COMMAND } from "../../features/alerts";
import { IntervalDialog } from "../../features/time-controls/IntervalDialog";
import { TOOL_KEYS, type Favorites } from "../../features/drawing-toolbar/groups";
import type { LocalStore } from "../../core/storage";
import { StyleBar, type DrawingActions } from "../../features/drawing-style";
import { AboutDialog } from "../../kit";
import { SHORTCUTS_DIALOG } from "../../features/shortcuts";
import { WatchlistPanel } from "../../features/watchlists";
import { CalendarPanel } from "../../features/calendar";
import type { DialogHostState } from "../../kit/dialogs";
import { DialogHost } from "../../kit/dialogs";
import type { PanelRegistry } from "../../kit/panels";
import type { CommandRegistry } from "../../kit/registry";
import { firstSymbol, firstTerminal, LIKELY_FIRST_SYMBOL } from "./first-chart";
import { isTypingTarget, windowKeyAction } from "./keys";
import { chooseTimeframe } from "./timeframes";
import { markFirstChartsShown, whenIdle } from "../idle";
import { FIRST_CHART_BARS } from "../held-loads";

// What is not on screen when the window opens loads apart from the start-up bundle, so the first
// chart waits on less code; each part is fetched once the window is idle, before a trader asks.
const ReplayBar = lazy(() => import("../../features/replay").then((m) => ({ default: m.ReplayBar })));
const SymbolSearchDialog = lazy(() => import("../../features/symbol-search").then((m) => ({ default: m.SymbolSearchDialog })));
const ScreenerDialog = lazy(() => import("../../features/screener").then((m) => ({ default: m.ScreenerDialog })));
const BrokersDialog = lazy(() => import("../../features/terminals").then((m) => ({ default: m.BrokersDialog })));
const StrategyTester = lazy(() => import("../../features/strategy-tester/StrategyTester").then((m) => ({ default: m.StrategyTester })));
const DrawingSettingsDialog = lazy(() =>
  import("../../features/drawing-style/DrawingSettingsDialog").then((m) => ({ default: m.DrawingSettingsDialog })),
);
const LATER_PARTS = [
  ReplayBar,
  SymbolSearchDialog,
  ScreenerDialog,
  BrokersDialog,
  WatchlistPanel,
  CalendarPanel,
  StyleBar,
  DrawingSettingsDialog,
  StrategyTester,
];

/** Fetches the parts left out of the start-up bundle once the window has nothing else to do. */
function preloadLaterParts(): void {
  for (const part of LATER_PARTS) whenIdle(() => part.preload());
}

/** Longest the bars around the charts wait for the first charts' candles (no core, or no pick). */
const REST_OF_FRAME_MS = 2_000;

/** Tries at fetching the bars' code before the frame gives up on them, and the pause between. */
const AROUND_TRIES = 5;
const AROUND_RETRY_MS = 500;

type Around = typeof import("./around");

/** The bars' code being fetched, shared by whoever asks first and the frame; null before or after a failure. */
let aroundLoading: Promise<Around> | null = null;

/**
 * Starts fetching the bars' code, or returns the fetch begun already. The page asks for it as the
 * first bars come in, so its fetch overlaps the first candles' paint, and its run and its style
 * sheet come after it rather than in the wait for those bars.
 */
export function loadAroundCode(): Promise<Around> {
  if (!aroundLoading) {
    const loading = loadAround();
    aroundLoading = loading;
    loading.catch(() => {
      if (aroundLoading === loading) aroundLoading = null;
    });
  }
  return aroundLoading;
}

/** The bars' code, asked for again a few times should a fetch fail. */
async function loadAround(): Promise<Around> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await import("./around");
    } catch (err) {
      if (attempt >= AROUND_TRIES) throw err;
      await new Promise((resolve) => setTimeout(resolve, AROUND_RETRY_MS));
    }
  }
}

export const ABOUT_DIALOG = "about";
export const BROKERS_DIALOG = "brokers";
export const SCREENER_DIALOG = "screener";

export interface AppProps {
  state: AppState;
  panes: ChartPaneState;
  commands: CommandRegistry;
  panels: PanelRegistry;
  dialogs: DialogHostState;
  /** Watchlists, calendar, broker logos and terminal operations; absent in pages that test the frame alone. */
  lists?: MarketLists;
  /** The page's favourite drawing tools and the storage the floating bars keep their place in. */
  favorites: Favorites;
  local: LocalStore;
  /** What the style bar does to the selected drawing beyond its look; absent in pages that test the frame alone. */
  drawingActions?: DrawingActions;
  /** Asks the native half to open the maker's site; false when that could not be sent. */
  openSite?: () => boolean;
  /** Asks for a chart's first bars ahead of the chart, which then takes the answer. */
  prefetchBars?: (term: string, symbol: string, tf: Timeframe, count: number) => void;
  /** The software updates, where they are wired: the version that can be installed now (or an empty text) and a fresh check. */
  updates?: { ready: () => string; supported: () => boolean; check: () => void };
  /** How many alerts wait to fire, for the rail's badge. */
  activeAlerts?: () => number;
  /** Always shown above the frame (the notices of fired alerts). */
  overlay?: () => JSX.Element;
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
  const removalsLists: (() => void)[] = [];
  let choosing = false;

  const openSearch = (text = "", compare = false, watch = false) => setSearch({ text, compare, watch });
  const lists = props.lists;
  const openBrokers = lists ? () => void props.dialogs.open(BROKERS_DIALOG) : undefined;
  const watchlist: SymbolSearchWatchlist | null = lists
    ? {
        name: () => lists.watchlists.activeWatchlist().name,
        has: (term, symbol) => lists.watchlists.watchItems().some((i) => i.term === term && i.symbol === symbol),
        toggle: (term, symbol) => {
          const w = lists.watchlists;
          if (w.watchItems().some((i) => i.term === term && i.symbol === symbol)) w.removeFromWatchlist({ term, symbol });
          else w.addToWatchlist({ term, symbol });
        },
      }
    : null;
  if (lists) {
    const w = lists.watchlists;
    removalsLists.push(
      props.panels.add({
        id: "watch",
        title: "Watchlist",
        icon: "list",
        render: () => <WatchlistPanel state={s} model={w} subscribe={(term, symbol, tf, h) => lists.core.subscribe(term, symbol, tf, h)} loadBars={lists.loadBars} onAddSymbols={() => openSearch("", false, true)} />,
      }),
      props.panels.add({ id: "calendar", title: "Economic calendar", icon: "calendar", render: () => <CalendarPanel state={s} calendar={lists.calendar} /> }),
      props.dialogs.dialogs.add({ id: BROKERS_DIALOG, render: (close) => <BrokersDialog state={s} ops={lists.ops} onClose={close} /> }),
      props.dialogs.dialogs.add({
        id: SCREENER_DIALOG,
        render: (close) => (
          <ScreenerDialog
            state={s}
            loadBars={lists.loadBars}
            watchItems={w.watchItems}
            addToWatchlist={(item) => w.addToWatchlist(item)}
            onClose={close}
          />
        ),
      }),
      props.commands.add({ id: "screener.show", title: "Screener", keys: "", run: () => s.setScreenerOpen(true) }),
      props.commands.add({ id: "brokers.show", title: "Broker terminals", keys: "", run: () => openBrokers!() }),
    );
  }
  onCleanup(() => removalsLists.forEach((remove) => remove()));

  // The About dialog's update button leads to the settings' Updates tab, asking afresh unless an
  // update is already waiting there.
  const aboutUpdate = () => {
    const u = props.updates;
    if (!u) return undefined;
    return {
      available: u.ready,
      open: () => {
        s.setSettingsTab("updates");
        s.setSettingsOpen(true);
        if (u.supported() && u.ready() === "") u.check();
      },
    };
  };

  // What the frame offers by keys and by name.
  const removals = [
    props.dialogs.dialogs.add({
      id: ABOUT_DIALOG,
      render: (close) => <AboutDialog onClose={close} openSite={props.openSite} update={aboutUpdate()} />,
    }),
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
    props.commands.add({
      id: "date.go",
      title: "Go to a date",
      keys: "Alt + G",
      section: "Chart",
      run: () => {
        if (s.activeSelection()) s.setDatePickerOpen((open) => !open);
      },
    }),
    props.commands.add({ id: "window.fullscreen", title: "Full screen", keys: "F11", section: "Chart", run: () => void s.toggleFullScreen() }),
    props.commands.add({
      id: "chart.image",
      title: "Save the chart as an image",
      keys: "Alt + S",
      section: "Chart",
      run: () => {
        if (s.activeSelection()) s.activeController()?.snapshot();
      },
    }),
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
    if (s.screenerOpen() && lists) {
      s.setScreenerOpen(false);
      props.dialogs.open(SCREENER_DIALOG);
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
      // The bars of the likely pick travel beside the symbol list instead of after it.
      props.prefetchBars?.(term.id, LIKELY_FIRST_SYMBOL, TF_H1, FIRST_CHART_BARS);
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

  // The first charts paint before anything around them is built: the tab bar, top bar, toolbars,
  // rail and bottom bar (and the panes of the tabs not in view) come in the frame after, in
  // stand-ins of their size meanwhile, so the charts keep their size. Their code is fetched as
  // the first charts' bars come in (the window page asks for it then, a frame on its own once its
  // charts are painted) and run once those are painted. The same wait holds the work kept for
  // idle moments.
  const [whole, setWhole] = createSignal(false);
  const [around, setAround] = createSignal<Around | null>(null);
  const firstChartsShown = createMemo(() => {
    if (!s.terminalsKnown()) return false;
    const charts = s.activeTab().charts().filter((c) => c.selection() !== null);
    // No chart yet: a pick is coming unless no terminal is connected.
    if (charts.length === 0) return s.connectedTerminals().length === 0;
    return charts.every((c) => {
      const kind = c.controller()?.status().kind;
      return kind !== undefined && kind !== "loading" && kind !== "idle";
    });
  });
  let restAsked = false;
  let disposed = false;
  onCleanup(() => (disposed = true));
  const showRest = () => {
    if (restAsked) return;
    restAsked = true;
    clearTimeout(restTimer);
    // The bars and the rest of the frame come in one frame, so no bar shows before its neighbours.
    void loadAroundCode()
      .then(
        (code) => setAround(() => code),
        (err: unknown) => console.error("the bars around the charts could not be loaded", err),
      )
      .then(() => {
        if (disposed) return;
        setWhole(true);
        markFirstChartsShown();
      });
  };
  const restTimer = setTimeout(showRest, REST_OF_FRAME_MS);
  onCleanup(() => clearTimeout(restTimer));
  createEffect(() => {
    // Loaded charts paint in the next animation frame; the rest is built once that frame is out.
    if (!whole() && firstChartsShown()) requestAnimationFrame(() => setTimeout(showRest, 0));
  });
  /** `part` once the first charts are shown and its code is in; until then an empty stand-in of its size. */
  const later = (stand: string, part: (code: Around) => JSX.Element) => (
    <Show when={whole() && around()} fallback={<div class={`bar-stand ${stand}`} aria-hidden="true" />}>
      {(code) => part(code())}
    </Show>
  );

  const dialogOpen = () => search() !== null || interval() !== null || props.dialogs.current() !== null;

  const onKey = (ev: KeyboardEvent) => {
    if (ev.altKey && !ev.ctrlKey && !ev.metaKey && (ev.code === "KeyA" || ev.key.toLowerCase() === "a") && !dialogOpen() && !isTypingTarget(ev.target)) {
      const alert = props.commands.get(ALERT_COMMAND);
      if (alert && s.activeSelection()) {
        ev.preventDefault();
        alert.run();
        return;
      }
    }
    if (ev.altKey && !ev.ctrlKey && !ev.metaKey && !ev.shiftKey && ev.code === "KeyG" && !dialogOpen() && !isTypingTarget(ev.target)) {
      ev.preventDefault();
      props.commands.get("date.go")?.run();
      return;
    }
    if (ev.altKey && !ev.ctrlKey && !ev.metaKey && !ev.shiftKey && ev.code === "KeyS" && !dialogOpen() && !isTypingTarget(ev.target)) {
      if (document.querySelector(".popup, .modal-backdrop")) return;
      ev.preventDefault();
      props.commands.get("chart.image")?.run();
      return;
    }
    // Alt with a letter picks one of the common drawing tools.
    if (ev.altKey && !ev.ctrlKey && !ev.metaKey && !ev.shiftKey && TOOL_KEYS[ev.code]) {
      if (dialogOpen() || document.querySelector(".popup, .modal-backdrop") || isTypingTarget(ev.target)) return;
      ev.preventDefault();
      s.setDrawingTool(TOOL_KEYS[ev.code]!);
      return;
    }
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
  onMount(preloadLaterParts);

  // The symbol search ranks every symbol of every connected terminal: its lists are prepared
  // while the window is idle, so the keystroke that opens it does not wait for that.
  createEffect(
    on(s.connectedTerminals, (connected) => {
      if (connected.length === 0) return;
      whenIdle(() => {
        const lists = connected.map((term) =>
          s.symbolsOf(term.id).then(
            (symbols) => ({ term, symbols }),
            () => null,
          ),
        );
        void Promise.all([import("../../features/symbol-search"), ...lists]).then(([search, ...got]) => {
          if (s.connectedTerminals() !== connected) return;
          search.prepareSymbolSearch(got.filter((l) => l !== null));
        });
      });
    }),
  );

  return (
    <BrokerLogoProvider value={lists?.logos ?? null}>
    <div class="app">
      {later("tabs-stand", ({ TabBar }) => <TabBar state={s} onAbout={() => s.setAboutOpen(true)} onBrokers={openBrokers} />)}
      {later("top-stand", ({ TopBar }) => (
        <TopBar
          state={s}
          onSearch={(compare) => openSearch("", compare)}
          onIndicators={() => props.commands.get("indicators.open")?.run()}
          onAlert={props.commands.get(ALERT_COMMAND) ? () => props.commands.get(ALERT_COMMAND)?.run() : undefined}
          onScripts={props.commands.get("scripts.open") ? () => props.commands.get("scripts.open")?.run() : undefined}
        />
      ))}
      <div class="workspace">
        {later("tools-stand", ({ DrawingToolbar }) => <DrawingToolbar state={s} favorites={props.favorites} />)}
        <div class="center">
          <div class="tab-stack">
            <Show when={whole() && around()}>
              {(code) => {
                const FavoritesBar = code().FavoritesBar;
                return <FavoritesBar state={s} favorites={props.favorites} local={props.local} />;
              }}
            </Show>
            <For each={s.tabs()}>
              {(tab) => {
                const shown = () => s.activeTab().id === tab.id;
                // A tab not in view mounts its panes with the rest of the frame; once mounted they stay.
                const mounted = createMemo((was: boolean) => was || whole() || shown(), false);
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
                        <Show when={mounted()} fallback={<div class="pane-placeholder" />}>
                          <ChartPane
                            deps={props.panes}
                            model={chart()}
                            active={shown() && tab.active() === i}
                            multi={tab.charts().length > 1}
                            onActivate={() => tab.setActive(i)}
                            onOpenSearch={() => openSearch()}
                            onOpenBrokers={() => openBrokers?.()}
                            styleBar={whole() ? () => <StyleBar state={s} local={props.local} actions={props.drawingActions} /> : undefined}
                          />
                        </Show>
                      )}
                    </Index>
                  </div>
                );
              }}
            </For>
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
          {later("bottom-stand", ({ BottomBar }) => <BottomBar state={s} />)}
          <Show when={s.testerOpen()}>
            <StrategyTester state={s} look={() => props.panes.data.chartPrefs()} />
          </Show>
        </div>
        <div class="side-panels">
          <Show when={s.openPanel() && props.panels.get(s.openPanel()!)}>
            {(panel) => <div class={`side-panel panel-${panel().id}`}>{panel().render()}</div>}
          </Show>
        </div>
        {later("rail-stand", ({ PanelRail }) => (
          <PanelRail
            state={s}
            panels={props.panels}
            updateVersion={props.updates?.ready}
            activeAlerts={props.activeAlerts}
            onBrokers={openBrokers}
            onScreener={lists ? () => s.setScreenerOpen(true) : undefined}
            onScripts={props.commands.get("scripts.open") ? () => props.commands.get("scripts.open")?.run() : undefined}
          />
        ))}
      </div>

      <Show when={search()}>
        {(r) => (
          <SymbolSearchDialog
            state={s}
            watchlist={watchlist}
            text={r().text}
            compare={r().compare}
            watch={r().watch}
            onClose={() => setSearch(null)}
            onOpenBrokers={openBrokers}
          />
        )}
      </Show>
      <Show when={interval()}>
        {(text) => <IntervalDialog text={text()} onUse={(code) => chooseTimeframe(s, code)} onClose={() => setIntervalText(null)} />}
      </Show>
      <Show when={s.drawingSettingsOpen() && s.activeDrawing()} keyed>
        <DrawingSettingsDialog state={s} onClose={() => s.setDrawingSettingsOpen(false)} />
      </Show>
      <DialogHost host={props.dialogs} />
      {props.overlay?.()}
    </div>
    </BrokerLogoProvider>
  );
}
