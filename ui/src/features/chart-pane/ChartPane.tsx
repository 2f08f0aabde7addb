// One pane of a tab's layout: the chart canvas with its legend, notices, loading bar, toast,
// navigation and "Latest bar" button around it. The data work lives in the pane runtime; this
// component only builds the view, shows the runtime's state and forwards the user's clicks.

import { createEffect, createMemo, createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { ChartView } from "../../engine/chart/view/ChartView";
import { timeframeInfo } from "../../engine/timeframes";
import { formatPrice } from "../../engine/chart/view/kernels";
import { priceChartCaption } from "../../engine/pricecharts/builders";
import type { ChartModel } from "../../engine/workspace/types";
import type { ChartContextMenu } from "../../engine/chart/view/types";
import { LocalStore } from "../../core/storage";
import { createPageDrawings, createPaneDrawings, drawingDeps, newDrawingId, type Drawing } from "../../engine/drawings";
import { symbolKey } from "../../engine/markets/kinds";
import { ContextMenu } from "../../kit";
import type { ChartPaneDeps } from "./deps";
import { createPaneRuntime, type PaneRuntime } from "./runtime";
import { quickMenu } from "./quick";
import { QuickTrade } from "./QuickTrade";
import { formatVolume, marketStatus as statusOf } from "./status";
import "./chart-pane.css";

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
}

/** What the notices need beyond the runtime's part of the app state. */
export interface PaneNoticeApp {
  terminalStartErrors(): Record<string, string>;
  requestTerminalStart(term: string): Promise<boolean>;
}

const TOAST_MS = 3_500;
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
    chart.events.onContextMenu = (m) => setMenu(m.drawing ? null : m);
    // The toolbar, the style bar and the panels reach the drawings through the controller.
    runtime.controller.drawings = {
      store: paneDrawings.store,
      select: (id) => chart.select(id),
      remember: (type, style) => pageDrawings.looks.rememberToolStyle(type, style),
      removeSelected: () => chart.removeSelected(),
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
    const clockTimer = setInterval(() => setNow(Date.now()), 1000);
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

  /** The quick menu at a price: orders, a horizontal line, the picture, the view and the drawings. */
  const menuActions = (m: ChartContextMenu) => {
    const sel = selection()!;
    const key = symbolKey(sel.term, sel.symbol);
    const r = rt();
    return quickMenu({
      key,
      symbol: sel.symbol,
      price: m.price,
      digits: digits(),
      time: m.time,
      quote: r?.quote() ?? null,
      specLoaded: !!app.cachedSpec(key),
      volumeText: app.orderVolume(),
      replaying: replaying(),
      priceBased: !!r?.priceKind(),
      inWatchlist: props.deps.hooks?.watchlist?.has(sel.term, sel.symbol) ?? false,
      addToWatchlist: props.deps.hooks?.watchlist ? () => props.deps.hooks!.watchlist!.add(sel.term, sel.symbol) : undefined,
      hasDrawings: (drawings?.store.list.length ?? 0) > 0,
      place: (req) => (props.model.sim() ?? app.practiceAccount).place(req),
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
    if (!r || !kind) return "";
    return priceChartCaption(kind, formatPrice(r.box(), digits()));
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
        text: `${sel.symbol} comes from a terminal that is no longer on this PC. Pick the symbol from another broker.`,
        kind,
      };
    if (t.running)
      return {
        heading: `${label()} is not sending data`,
        text: `${sel.symbol} comes from a terminal that is running but not connected to Zentavira, and no ${tfName} bars of it are saved. Set it up in Broker terminals and the chart loads by itself.`,
        kind,
      };
    return {
      heading: `${label()} is not running`,
      text: `${sel.symbol} comes from a terminal that is not running, and no ${tfName} bars of it are saved. Start the terminal and the chart loads by itself, or pick the symbol from a broker that is running.`,
      kind,
    };
  });

  const legendShown = () => !!selection() && (status().kind === "loading" || status().kind === "ready");
  const bar = () => rt()?.legend() ?? null;
  const prefs = () => props.deps.data.chartPrefs();

  return (
    <section
      class="chart-pane"
      classList={{ active: props.active && props.multi }}
      aria-label={selection() ? `${selection()!.symbol} chart` : "Chart"}
      ref={section}
    >
      <div class="chart-host" ref={host} />
      <Show when={legendShown()}>
        <div class="legend">
          <div class="legend-title">
            <button type="button" class="legend-symbol" title={`${rt()?.symbolInfo()?.desc || selection()!.symbol}: change the symbol`} onClick={() => props.onOpenSearch()}>
              <span class="legend-name">{selection()!.symbol}</span>
              <Show when={prefs().legendDesc && rt()?.symbolInfo()?.desc}>
                <span class="legend-desc">{rt()!.symbolInfo()!.desc}</span>
              </Show>
              <span class="legend-dot">·</span>
              <span>{timeframeInfo(selection()!.tf).label}</span>
              <Show when={caption()}>
                <span class="legend-dot">·</span>
                <span>{caption()}</span>
              </Show>
              <Show when={prefs().legendBroker && label()}>
                <span class="legend-dot">·</span>
                <span class="legend-broker">{label()}</span>
              </Show>
            </button>
            <Show when={marketStatus()}>
              {(m) => (
                <span class={`legend-status ${m().tone}`} title={m().hint}>
                  {m().label}
                </span>
              )}
            </Show>
            <Show when={prefs().legendButtons}>
              <QuickTrade
                quote={rt()?.quote() ?? null}
                digits={digits()}
                symbolDigits={rt()?.symbolInfo()?.digits ?? digits()}
                volumeText={app.orderVolume()}
                replaying={replaying()}
                onSell={() => rt()?.controller.quickOrder("sell")}
                onBuy={() => rt()?.controller.quickOrder("buy")}
              />
            </Show>
          </div>
          <Show when={bar() && (prefs().legendOhlc || prefs().legendChange)}>
            <div class="legend-values" classList={{ up: bar()!.change >= 0, down: bar()!.change < 0 }}>
              <Show when={prefs().legendOhlc}>
                <span>O {formatPrice(bar()!.open, digits())}</span>
                <span>H {formatPrice(bar()!.high, digits())}</span>
                <span>L {formatPrice(bar()!.low, digits())}</span>
                <span>C {formatPrice(bar()!.close, digits())}</span>
              </Show>
              <Show when={prefs().legendChange}>
                <span>
                  {bar()!.change >= 0 ? "+" : ""}
                  {formatPrice(bar()!.change, digits())} ({bar()!.changePct >= 0 ? "+" : ""}
                  {bar()!.changePct.toFixed(2)}%)
                </span>
              </Show>
            </div>
          </Show>
          <div class="legend-rows">
            <Show when={app.volume() && bar()}>
              <div class="legend-row" classList={{ up: bar()!.change >= 0, down: bar()!.change < 0 }}>
                <span class="legend-row-title">Vol</span>
                <span>{formatVolume(bar()!.volume)}</span>
              </div>
            </Show>
            <For each={bar()?.indicators.filter((i) => i.overlay) ?? []}>
              {(row) => (
                <div class="legend-row">
                  <span class="legend-row-title">{row.title}</span>
                  <Show when={prefs().legendValues}>
                    <For each={row.values}>{(v) => <span style={{ color: v.color }}>{v.text}</span>}</For>
                  </Show>
                </div>
              )}
            </For>
            <For each={Object.entries(rt()?.terminalNotes() ?? {}).filter(([, note]) => note !== "")}>
              {([name, note]) => (
                <div class="legend-row muted">
                  <span class="legend-row-title">{name.slice(name.lastIndexOf("\\") + 1)}</span>
                  <span>{note}</span>
                </div>
              )}
            </For>
            <For each={rt()?.compareRows() ?? []}>
              {(row) => {
                const value = () => bar()?.compare.find((c) => c.id === row.id);
                return (
                  <div class="legend-row">
                    <span class="legend-swatch" style={{ background: value()?.color ?? "var(--text-muted)" }} />
                    <span class="legend-row-title">{row.label}</span>
                    <button
                      type="button"
                      class="legend-remove"
                      aria-label={`Stop comparing with ${row.label}`}
                      title={`Stop comparing with ${row.label}`}
                      onClick={() => props.model.setCompare((list) => list.filter((c) => `${c.term}|${c.symbol}` !== row.id))}
                    >
                      ×
                    </button>
                    <Show
                      when={!row.failed}
                      fallback={<span title="Its terminal is not running, or it has no bars on this timeframe.">No data</span>}
                    >
                      <Show when={value() && Number.isFinite(value()!.value)}>
                        <span>{formatPrice(value()!.value, row.digits ?? 2)}</span>
                      </Show>
                    </Show>
                  </div>
                );
              }}
            </For>
          </div>
        </div>
      </Show>
      <Show when={menu() && selection()}>
        <ContextMenu x={menu()!.clientX} y={menu()!.clientY} actions={menuActions(menu()!)} onClose={() => setMenu(null)} />
      </Show>
      <Show when={toast()}>
        <div class="chart-toast" role="status">
          {toast()}
        </div>
      </Show>
      <Show when={status().kind === "ready" && prefs().navButtons}>
        <div class="chart-nav" role="group" aria-label="Chart navigation">
          {(
            [
              ["out", "Zoom out", "−"],
              ["in", "Zoom in", "+"],
              ["left", "Scroll to the left", "‹"],
              ["right", "Scroll to the right", "›"],
              ["reset", "Reset the chart view", "⟲"],
            ] as const
          ).map(([action, title, glyph]) => (
            <button type="button" title={title} aria-label={title} onClick={() => viewNav(action)}>
              {glyph}
            </button>
          ))}
        </div>
      </Show>
      <Show when={status().kind === "loading"}>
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
