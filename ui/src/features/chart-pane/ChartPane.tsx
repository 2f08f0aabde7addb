// One pane of a tab's layout: the chart canvas with its legend, notices, loading bar, toast,
// navigation and "Latest bar" button around it. The data work lives in the pane runtime; this
// component only builds the view, shows the runtime's state and forwards the user's clicks.

import { createEffect, createMemo, createSignal, on, onCleanup, onMount, Show, untrack, type JSX } from "solid-js";
import { ChartView } from "../../engine/chart/view/ChartView";
import { timeframeInfo } from "../../engine/timeframes";
import { formatPrice } from "../../engine/chart/view/kernels";
import { needsBoxSize, priceChartCaption } from "../../engine/pricecharts/builders";
import type { ChartModel } from "../../engine/workspace/types";
import type { ChartContextMenu } from "../../engine/chart/view/types";
import { LocalStore } from "../../core/storage";
import { createPageDrawings, createPaneDrawings, drawingDeps, newDrawingId, type Drawing } from "../../engine/drawings";
import { symbolKey } from "../../engine/markets/kinds";
import { ContextMenu } from "../../kit";
import { indicatorDef } from "../../engine/indicators/registry";
import { indicatorCaption } from "../../engine/indicators/captions";
import type { ChartPaneDeps } from "./deps";
import { createPaneRuntime, type PaneRuntime } from "./runtime";
import { quickMenu } from "./quick";
import { ChartNav, PaneLegend, type LegendIndicatorRow } from "./legend";
import { LOADING_BAR_DELAY_MS, marketStatus as statusOf } from "./status";
import "./chart-pane.css";
import { shownName } from "../../base/text";

export interface ChartPaneProps {
  /** What every pane of the page shares: the app state, the market data and the clock. */
  deps: ChartPaneDeps & { app: PaneNoticeApp };
  model: ChartModel;
  /** This is the active pane of the tab. */
  active: boolean;
  /** The layout has more than one pane. */
  multi: boolean;
  onActivate: () => void;
  onOpenSearch: () => void;
  onOpenBrokers: () => void;
  /** The selected drawing's style bar, shown over this pane while it is the active one. */
  styleBar?: () => JSX.Element;
}

/** What the notices and the legend's buttons need beyond the runtime's part of the app state. */
export interface PaneNoticeApp {
  terminalStartErrors(): Record<string, string>;
  requestTerminalStart(term: string): Promise<boolean>;
  /** Opens a side panel: the legend's ticket button opens the order ticket ("trade"). */
  setPanelShown?(name: "trade", on: boolean): void;
}

const TOAST_MS = 3_500;
/** The chart runs a terminal indicator under this prefix and its path. */
const TERMINAL_RUN = "mt5-";

const STARTING_MS = 40_000;

export function ChartPane(props: ChartPaneProps) {
  let host!: HTMLDivElement;
  let section!: HTMLElement;
  let view: ChartView | null = null;
  const [rt, setRt] = createSignal<PaneRuntime | null>(null);
  const [toast, setToast] = createSignal<string | null>(null);
  const [starting, setStarting] = createSignal(false);
  const [now, setNow] = createSignal(Date.now());
  const [menu, setMenu] = createSignal<ChartContextMenu | null>(null);
  const app = props.deps.app;
  // Drawings are shared by every chart of the page; a pane built on its own keeps them in memory.
  const pageDrawings = props.deps.drawings ?? createPageDrawings(new LocalStore(null, null));
  let drawings: ReturnType<typeof createPaneDrawings> | null = null;

  onMount(() => {
    // Any press in the pane, even one a child handles, makes it the active pane.
    const activate = () => props.onActivate();
    section.addEventListener("pointerdown", activate, true);
    onCleanup(() => section.removeEventListener("pointerdown", activate, true));
    const chart = new ChartView(host, {}, drawingDeps(pageDrawings));
    // Under a dialog's blurred backdrop the live candles are hardly seen, and each of their paints
    // has the compositor blur the whole window again: while one is open they wait, and the frame
    // that closes it (a symbol chosen, say) is not queued behind those redraws.
    chart.holdLive = () => host.ownerDocument.querySelector(".modal-backdrop") !== null;
    view = chart;
    const runtime = createPaneRuntime(
      {
        ...props.deps,
        saveImage:
          props.deps.saveImage ??
          ((name, url) => {
            const a = host.ownerDocument.createElement("a");
            a.href = url;
            a.download = name;
            a.click();
          }),
      },
      props.model,
      chart,
      () => props.active,
    );
    setRt(runtime);
    const paneDrawings = createPaneDrawings(pageDrawings, chart, {
      changed: () => props.model.setDrawingsVersion((v) => v + 1),
      saveFailed: (text) => showToast(text),
    });
    drawings = paneDrawings;
    chart.events.onSelect = (d) => props.model.setSelectedDrawing((d as Drawing | null)?.id ?? null);
    chart.events.onContextMenu = (m) => setMenu(m.drawing && !drawingMenuOf(m) ? null : m);
    // The toolbar, the style bar and the panels reach the drawings through the controller.
    runtime.controller.drawings = {
      store: paneDrawings.store,
      select: (id) => chart.select(id),
      remember: (type, style) => pageDrawings.looks.rememberToolStyle(type, style),
      removeSelected: () => chart.removeSelected(),
      clone: () => void chart.cloneSelected(),
      copy: () => void chart.copySelected(),
    };
    // The chart ends a tool after a drawing (unless "stay") and a zoom after its area.
    chart.events.onToolChange = () => app.setDrawingTool(null);
    chart.events.onModeDone = () => app.setPointerMode("none");
    // A double-click on a drawing (or a finished picture) opens its settings.
    chart.events.onEditDrawing = (d) => {
      props.model.setSelectedDrawing((d as Drawing).id);
      app.setDrawingSettingsOpen(true);
    };
    // The drawings belong to the symbol: a timeframe change keeps them.
    createEffect(() => {
      const sel = props.model.selection();
      paneDrawings.open(sel ? symbolKey(sel.term, sel.symbol) : "");
    });
    createEffect(() => chart.setTool(props.active ? app.drawingTool() : null));
    // The market status turns with the page's clock, in the frame that turns the clock shown at
    // the window's foot, and so does the countdown on the price axis when the clock turns it
    // before the chart's own timer; without the page's clock, on a timer of its own.
    const clockNow = app.clockNow;
    let clockTimer: ReturnType<typeof setInterval> | undefined;
    if (clockNow) {
      chart.followClock();
      createEffect(
        on(
          clockNow,
          (t) => {
            setNow(t);
            chart.clockTurned();
          },
          { defer: true },
        ),
      );
    } else clockTimer = setInterval(() => setNow(Date.now()), 1000);
    onCleanup(() => {
      clearInterval(clockTimer);
      paneDrawings.dispose();
      drawings = null;
      runtime.dispose();
      view = null;
      chart.destroy();
    });
  });

  // Toasts: one at a time, replaced by a newer one.
  let toastTimer: ReturnType<typeof setTimeout> | undefined;
  function showToast(text: string): void {
    setToast(text);
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => setToast(null), TOAST_MS);
  }
  createEffect(() => {
    const m = rt()?.message();
    if (m) showToast(m.text);
  });
  onCleanup(() => clearTimeout(toastTimer));

  const status = () => rt()?.status() ?? { kind: "idle" as const, msg: "" };
  const loading = createMemo(() => status().kind === "loading");
  const [slowLoad, setSlowLoad] = createSignal(false);
  createEffect(() => {
    setSlowLoad(false);
    if (!loading()) return;
    const timer = setTimeout(() => setSlowLoad(true), LOADING_BAR_DELAY_MS);
    onCleanup(() => clearTimeout(timer));
  });
  const selection = () => props.model.selection();
  const terminal = () => rt()?.terminal() ?? null;
  const label = () => app.terminalLabel(terminal()) || terminal()?.name || "";
  const digits = () => rt()?.digits() ?? 5;

  const marketStatus = createMemo(() => {
    const r = rt();
    if (!r || status().kind !== "ready") return null;
    return statusOf({
      replaying: props.model.replay().status !== "off",
      connected: !!terminal()?.connected,
      lastTickAt: r.lastTickAt(),
      loadedAt: r.loadedAt(),
      now: now(),
    });
  });

  const replaying = () => props.model.replay().status !== "off";

  /**
   * The prices the legend's buttons and the menu's orders go by: while a replay runs, the replay
   * account's quote of the replayed prices (its orders fill there), else the newest live tick.
   */
  const tradeQuote = createMemo(() => {
    const sel = selection();
    const sim = props.model.sim();
    if (!replaying() || !sim || !sel) return rt()?.quote() ?? null;
    props.model.simVersion();
    const q = sim.quoteOf(symbolKey(sel.term, sel.symbol));
    return q ? { time: q.time, bid: q.bid, ask: q.ask } : null;
  });

  const hooks = props.deps.hooks;
  /** A right-clicked drawing's own menu, when the page has one. */
  const drawingMenuOf = (m: ChartContextMenu) => {
    const sel = selection();
    return m.drawing && sel ? (hooks?.drawingMenu?.(m.drawing, { term: sel.term, symbol: sel.symbol }) ?? null) : null;
  };

  /** The quick menu at a price: orders, an alert, a horizontal line, a replay, the watchlist, the picture, the view and the drawings. */
  const menuActions = (m: ChartContextMenu) => {
    const sel = selection()!;
    const drawingMenu = drawingMenuOf(m);
    if (drawingMenu) return drawingMenu;
    const key = symbolKey(sel.term, sel.symbol);
    const r = rt();
    const watchlist = hooks?.watchlist;
    const addAlert = hooks?.addAlert;
    return quickMenu({
      key,
      symbol: sel.symbol,
      price: m.price,
      digits: digits(),
      time: m.time,
      quote: tradeQuote(),
      specLoaded: !!app.cachedSpec(key),
      volumeText: app.orderVolume(),
      replaying: replaying(),
      priceBased: !!r?.priceKind(),
      inWatchlist: watchlist?.has(sel.term, sel.symbol) ?? true,
      hasDrawings: (drawings?.store.list.length ?? 0) > 0,
      place: (req) => (props.model.sim() ?? app.practiceAccount).place(req),
      addAlert: addAlert ? (price) => addAlert(sel.term, sel.symbol, price, digits()) : undefined,
      startReplay: () => r?.controller.replayStartAt?.(m.index),
      addToWatchlist: watchlist ? () => watchlist.add(sel.term, sel.symbol) : undefined,
      drawHorizontalLine: (time, price) =>
        drawings?.store.add({ id: newDrawingId(), type: "hline", points: [{ t: time, p: price }], style: pageDrawings.looks.newDrawingStyle("hline") }),
      saveImage: () => r?.controller.snapshot(),
      resetView: () => view?.resetView(),
      removeAllDrawings: () => drawings?.store.removeAll(),
      toast: showToast,
    });
  };

  const caption = () => {
    const r = rt();
    const kind = r?.priceKind();
    if (!r || !kind) return null;
    return {
      text: priceChartCaption(kind, formatPrice(r.box(), digits())),
      title: needsBoxSize(kind) ? "Its size in price. Change it in Chart settings, under Symbol." : "Three line break",
    };
  };

  const startTerminal = async () => {
    const sel = selection();
    if (!sel || starting()) return;
    setStarting(true);
    const ok = await app.requestTerminalStart(sel.term).catch(() => false);
    if (ok) setTimeout(() => setStarting(false), STARTING_MS);
    else setStarting(false);
  };

  const notice = createMemo(() => {
    // Until the pane's runtime is made (as the pane is put in place, in the same pass) there is
    // nothing to say: built then, the "Open a chart" notice would be taken down before any frame.
    if (!rt()) return null;
    const kind = status().kind;
    const sel = selection();
    if (!app.isConnected()) return { heading: "Starting Zentavira", text: "Waiting for the data engine. This normally takes a moment.", kind: "core" };
    if (kind === "idle") return { heading: "Open a chart", text: "Pick a symbol from any connected broker terminal. You can also just start typing its name.", kind };
    if (kind === "error") return { heading: "Could not load this chart", text: status().msg, kind };
    if (kind !== "offline" || !sel) return null;
    const t = terminal();
    const tfName = timeframeInfo(sel.tf).name;
    if (!t)
      return {
        heading: "This broker terminal is not available",
        text: `${shownName(sel.symbol)} comes from a terminal that is no longer on this PC. Pick the symbol from another broker.`,
        kind,
      };
    if (t.running)
      return {
        heading: `${label()} is not sending data`,
        text: `${shownName(sel.symbol)} comes from a terminal that is running but not connected to Zentavira, and no ${tfName} bars of it are saved. Set it up in Broker terminals and the chart loads by itself.`,
        kind,
      };
    return {
      heading: `${label()} is not running`,
      text: `${shownName(sel.symbol)} comes from a terminal that is not running, and no ${tfName} bars of it are saved. Start the terminal and the chart loads by itself, or pick the symbol from a broker that is running.`,
      kind,
    };
  });

  const bar = () => rt()?.legend() ?? null;
  // The legend and the buttons over the chart come with the pane's first candles, in the same
  // task as their paint: built before, their text and the symbol's picture held the frame that
  // lays the chart out, and so its first candles. A chart that paints no bars (an empty history)
  // shows them the frame after it is ready, and a slow load once its loading bar shows. Once shown
  // they stay through later loads.
  const [furnished, setFurnished] = createSignal(false);
  createEffect(() => {
    if (furnished()) return;
    if (bar() !== null || slowLoad()) setFurnished(true);
    else if (status().kind === "ready") {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const frame = requestAnimationFrame(() => (timer = setTimeout(() => setFurnished(true), 0)));
      onCleanup(() => {
        cancelAnimationFrame(frame);
        clearTimeout(timer);
      });
    }
  });
  // The page is told once the pane shows its chart, or the notice that its chart cannot load (the
  // others come and go as a pane starts).
  createEffect(() => {
    const kind = notice()?.kind;
    if (furnished() || kind === "error" || kind === "offline") untrack(() => props.deps.hooks?.firstShown?.());
  });
  const legendShown = () => furnished() && !!selection() && (status().kind === "loading" || status().kind === "ready");
  const prefs = () => props.deps.data.chartPrefs();

  // The indicator section of the legend: the chart's overlay indicators (hidden ones muted, so
  // they can be shown again), then overlay scripts and terminal indicators as the chart drew
  // them, then a muted row for each terminal indicator and each script that could not be drawn.
  const [folded, setFolded] = createSignal(false);
  const lookupDef = (id: string) => props.deps.data.indicators?.lookup(id) ?? indicatorDef(id);
  const indicatorRows = createMemo((): LegendIndicatorRow[] => {
    const shown = new Map((bar()?.indicators ?? []).map((i) => [i.uid, i]));
    const rows: LegendIndicatorRow[] = [];
    const own = new Set<string>();
    for (const inst of props.model.indicators()) {
      own.add(inst.uid);
      const def = lookupDef(inst.def);
      if (!def?.overlay) continue;
      rows.push({ kind: "model", uid: inst.uid, title: inst.style?.showInputs === false ? def.short : indicatorCaption(def, inst.params, inst.tf), hidden: !!inst.hidden, values: shown.get(inst.uid)?.values ?? [] });
    }
    for (const run of bar()?.indicators ?? []) {
      if (own.has(run.uid) || !run.overlay) continue;
      rows.push({ kind: run.uid.startsWith(TERMINAL_RUN) ? "terminal" : "script", uid: run.uid, title: run.title, hidden: false, values: run.values });
    }
    for (const [name, note] of Object.entries(rt()?.terminalNotes() ?? {})) {
      if (note === "") continue;
      rows.push({ kind: "terminal", uid: TERMINAL_RUN + name, title: name.slice(name.lastIndexOf("\\") + 1), hidden: false, values: [], note });
    }
    for (const n of rt()?.scriptNotes() ?? []) rows.push({ kind: "script", uid: n.uid, title: n.title, hidden: false, values: [], note: n.note });
    return rows;
  });
  const removeLegendRow = (row: LegendIndicatorRow) => {
    if (row.kind === "model") props.model.setIndicators((list) => list.filter((i) => i.uid !== row.uid));
    else if (row.kind === "script") props.model.setScripts((list) => list.filter((x) => x.uid !== row.uid));
    else props.model.setTerminalIndicators((list) => list.filter((name) => TERMINAL_RUN + name !== row.uid));
  };


  return (
    <section
      class="chart-pane"
      classList={{ active: props.active && props.multi }}
      aria-label={selection() ? `${selection()!.symbol} chart` : "Chart"}
      ref={section}
    >
      <div class="chart-host" ref={host} />
      <Show when={legendShown()}>
        <PaneLegend
          symbol={selection()!.symbol}
          tf={selection()!.tf}
          desc={rt()?.symbolInfo()?.desc || null}
          caption={caption()}
          terminal={terminal()}
          brokerLabel={label()}
          status={marketStatus()}
          prefs={prefs()}
          quick={{
            quote: tradeQuote(),
            digits: digits(),
            symbolDigits: rt()?.symbolInfo()?.digits ?? digits(),
            volumeText: app.orderVolume(),
            replaying: replaying(),
            onSell: () => rt()?.controller.quickOrder("sell"),
            onBuy: () => rt()?.controller.quickOrder("buy"),
            onTicket: app.setPanelShown ? () => app.setPanelShown!("trade", true) : undefined,
          }}
          bar={bar()}
          digits={digits()}
          volume={app.volume()}
          rows={indicatorRows()}
          compareRows={rt()?.compareRows() ?? []}
          folded={folded()}
          onFold={setFolded}
          onOpenSearch={() => props.onOpenSearch()}
          onToggleRow={(row) => props.model.setIndicators((list) => list.map((i) => (i.uid === row.uid ? { ...i, hidden: !row.hidden } : i)))}
          onRowSettings={(row) => app.setIndicatorSettingsUid(row.uid)}
          onRemoveRow={removeLegendRow}
          onStopCompare={(id) => props.model.setCompare((list) => list.filter((c) => `${c.term}|${c.symbol}` !== id))}
        />
      </Show>
      <Show when={props.active && props.styleBar}>{(bar) => bar()()}</Show>
      <Show when={selection() && menu()} keyed>
        {(m) => (
          // The entries are what held when the menu opened: a live tick or another window's
          // save must not rebuild them under the pointer.
          <ContextMenu x={m.clientX} y={m.clientY} actions={untrack(() => menuActions(m))} onClose={() => setMenu(null)} />
        )}
      </Show>
      <Show when={toast()}>
        <div class="chart-toast" role="status">
          {toast()}
        </div>
      </Show>
      <Show when={furnished() && status().kind === "ready" && prefs().navButtons}>
        <ChartNav onNav={viewNav} />
      </Show>
      <Show when={loading() && slowLoad()}>
        <div class="loading-bar" role="progressbar" aria-label="Loading bars" />
      </Show>
      <Show when={status().kind === "ready" && !(rt()?.liveEdge() ?? true)}>
        <button type="button" class="go-live" title="Jump to the newest bar (End)" onClick={() => viewNav("live")}>
          Latest bar
        </button>
      </Show>
      <Show when={notice()}>
        {(n) => (
          <div class="notice">
            <h2>{n().heading}</h2>
            <Show when={n().kind === "offline" && selection() && app.terminalStartErrors()[selection()!.term]}>
              <p class="notice-error">{app.terminalStartErrors()[selection()!.term]}</p>
            </Show>
            <p>{n().text}</p>
            <div class="notice-actions">
              <Show when={n().kind === "error"}>
                <button type="button" class="btn primary" onClick={() => rt()?.controller.reload()}>
                  Try again
                </button>
              </Show>
              <Show when={n().kind === "offline" && terminal() && !terminal()!.running}>
                <button type="button" class="btn primary" disabled={starting()} onClick={() => void startTerminal()}>
                  {starting() ? "Starting the terminal" : `Start ${label()}`}
                </button>
              </Show>
              <Show when={n().kind !== "core"}>
                <button type="button" class="btn" classList={{ primary: n().kind === "idle" || (n().kind === "offline" && !terminal()) }} onClick={() => props.onOpenSearch()}>
                  Search symbols
                </button>
              </Show>
              <Show when={n().kind === "offline"}>
                <button type="button" class="btn" classList={{ primary: !!terminal()?.running }} onClick={() => props.onOpenBrokers()}>
                  Broker terminals
                </button>
              </Show>
            </div>
          </div>
        )}
      </Show>
    </section>
  );

  function viewNav(action: string): void {
    if (!view) return;
    if (action === "live") view.scrollToLive();
    else view.nav(action);
  }
}
