// Everything one chart pane does with its data, apart from the DOM: loads under generation
// numbers, older history, live bars with gap repair, price-built chart types, compared symbols,
// chart scripts, terminal indicators, bars of other timeframes, the footprint, trade lines,
// view options and the linked crosshair; and the controller the rest of the page uses.
//
// Every asynchronous answer carries the generation it was asked under and is dropped when a
// newer load (or the pane's end) has moved the generation on: replies come back in any order.

import { batch, createComputed, createEffect, createMemo, createSignal, on, onCleanup, untrack, type Accessor } from "solid-js";
import { BarBuffer, BAR_FIELDS, type FlatBars, type Tick } from "../../engine/bars";
import { createIndicatorRegistry } from "../../engine/indicators/registry";
import type { IndicatorInstance } from "../../engine/indicators/types";
import { contractMath } from "../../engine/markets/contract";
import { currencyPair } from "../../engine/markets/kinds";
import { buildPriceBars, defaultBoxSize, MAX_BUILT_BARS, needsBoxSize, priceChartKind, type PriceChartType } from "../../engine/pricecharts/builders";
import { isLiveKind, LivePriceBars } from "../../engine/pricecharts/live";
import { isNativeTimeframe, timeframeInfo, type Timeframe } from "../../engine/timeframes";
import type { ChartModel as ChartEngine } from "../../engine/chart/model";
import { liveFrames } from "../../engine/chart/view/live-frames";
import type { ChartMarker, ChartType, CompareSeries, LegendInfo, TradeLine } from "../../engine/chart/view/types";
import { formatDate } from "../../base/format";
import type { IndicatorValues, SymbolInfo, TerminalInfo } from "../../core/records";
import { ScriptError } from "../../engine/scripts/types";
import type { Quote } from "../../engine/practice/account";
import type { ChartController, ChartPaneStatus } from "../../engine/workspace/controller";
import type { ChartModel, ChartSelection } from "../../engine/workspace/types";
import { realClock, type ChartPaneDeps, type PaneClock } from "./deps";
import { paneDateLook, paneDigits, paneOptions, paneWatermark } from "./look";
import { quickVolume } from "./quick";
import { createPaneReplay } from "./replay";
import { flatOf, gapPoint, joinRepair, LOAD_BARS, RepairBudget } from "./gaps";
import { alignCloses, countFootprint, FOOTPRINT_BARS, mergeValues, terminalIndicatorDef } from "./studies";

export const HISTORY_BARS = 4_000;
export const GO_TO_PAGES = 40;
export const MAX_BARS = 50_000;
export const HIGHER_BARS = 1_500;
export const SCRIPT_DELAY_MS = 350;
export const TERMINAL_RELOAD_MS = 800;
export const TERMINAL_REFRESH_MS = 4_000;
export const TERMINAL_REFRESH_BARS = 300;
export const FOOTPRINT_MS = 15_000;
/** How often a quote held while the chart is covered looks whether it may show. */
export const QUOTE_HOLD_MS = 250;
const DAY = 86_400;
/** Said when the chart's bar columns could not grow for a page of older bars. */
export const NO_ROOM_FOR_HISTORY = "The older bars could not be loaded: there is not enough memory to hold them.";

export type LoadKind = "idle" | "offline" | "loading" | "ready" | "error";

export interface LoadStatus {
  kind: LoadKind;
  msg: string;
}

/** A compared symbol's feed. */
interface CompareEntry {
  key: string;
  term: string;
  symbol: string;
  label: string;
  digits: number | null;
  bars: BarBuffer;
  loading: boolean;
  exhausted: boolean;
  failed: boolean;
  stop: () => void;
  data: Float64Array;
}

export interface CompareRow {
  id: string;
  label: string;
  digits: number | null;
  failed: boolean;
}

/** The chart as the pane drives it: its model, and the canvas widget's picture members. */
export interface PaneView {
  readonly model: ChartEngine;
  /** While this says so, the live feed's changes wait (the chart is covered). */
  holdLive?: (() => boolean) | null;
  refreshTheme?(): void;
  snapshot?(): string;
  picture?(maxWidth?: number): string;
  scrollToLive?(): void;
}

/** The pane's own members of the controller beyond what every caller needs. */
export interface PaneController extends ChartController {
  /** Loads again (the notice's "Try again"). */
  reload(): void;
}

export interface PaneRuntime {
  status: Accessor<LoadStatus>;
  symbolInfo: Accessor<SymbolInfo | null>;
  terminal: Accessor<TerminalInfo | null>;
  quote: Accessor<Quote | null>;
  lastTickAt: () => number;
  loadedAt: () => number;
  legend: Accessor<LegendInfo | null>;
  liveEdge: Accessor<boolean>;
  compareRows: Accessor<CompareRow[]>;
  /** Notes of terminal indicators by name (empty text: drawn). */
  terminalNotes: Accessor<Record<string, string>>;
  /** The chart's scripts that failed, each with its name and what it failed with. */
  scriptNotes: Accessor<ScriptNote[]>;
  /** Short messages for the pane's toast; each write is a new message. */
  message: Accessor<{ text: string; at: number } | null>;
  digits: Accessor<number>;
  priceKind: Accessor<PriceChartType | null>;
  box: Accessor<number>;
  controller: PaneController;
  generation(): number;
  dispose(): void;
}

/** Flat bars of a buffer's newest `count` (or all). */
function columnsOf(b: BarBuffer) {
  const n = b.length;
  return {
    time: b.time.subarray(0, n),
    open: b.open.subarray(0, n),
    high: b.high.subarray(0, n),
    low: b.low.subarray(0, n),
    close: b.close.subarray(0, n),
    volume: b.volume.subarray(0, n),
  };
}

/** A download name: the symbol made file-safe, the timeframe label and the UTC date. */
export function imageName(symbol: string, tfLabel: string, nowMs: number): string {
  const d = new Date(nowMs);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${symbol.replace(/[^A-Za-z0-9_.+-]/g, "_")}_${tfLabel}_${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}.png`;
}

export const SAVED_TO_DOWNLOADS = "Chart image saved to your downloads folder";

/** The saved picture's message: the downloads folder by name, any other folder by its path. */
export function savedImageText(f: unknown): string {
  const { folder, downloads } = (f ?? {}) as { folder?: unknown; downloads?: unknown };
  return downloads === true || typeof folder !== "string" || folder === "" ? SAVED_TO_DOWNLOADS : `Chart image saved to ${folder}`;
}

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : typeof e === "string" ? e : "Something went wrong.";
}

/** A chart script that failed: the legend shows its name with what it failed with. */
export interface ScriptNote {
  uid: string;
  title: string;
  note: string;
}

/** A script's failure as the scripts dialog words it: the line first, when the error names one. */
function scriptErrorText(e: unknown): string {
  return e instanceof ScriptError && e.line !== null ? `Line ${e.line}: ${e.message}` : errorText(e);
}

/**
 * Runs one pane's data for `model` on `view`. Call inside a reactive owner (the component, or a
 * test's root); everything it starts ends with that owner or with `dispose`.
 */
export function createPaneRuntime(deps: ChartPaneDeps, model: ChartModel, view: PaneView, active: Accessor<boolean> = () => true): PaneRuntime {
  const { app, data } = deps;
  const chart = view.model;
  // Script and terminal indicators are defined while the page runs, in the page's registry.
  const registry = data.indicators ?? createIndicatorRegistry();
  chart.indicatorLookup = registry.lookup;
  const clock: PaneClock = deps.clock ?? realClock;

  const [status, setStatus] = createSignal<LoadStatus>({ kind: "idle", msg: "" });
  const [symbolInfo, setSymbolInfo] = createSignal<SymbolInfo | null>(null);
  const [quote, setQuote] = createSignal<Quote | null>(null);
  const [legend, setLegend] = createSignal<LegendInfo | null>(null);
  const [liveEdge, setLiveEdge] = createSignal(true);
  const [compareRows, setCompareRows] = createSignal<CompareRow[]>([]);
  const [terminalNotes, setTerminalNotes] = createSignal<Record<string, string>>({});
  const [message, setMessage] = createSignal<{ text: string; at: number } | null>(null);
  const [dataVersion, setDataVersion] = createSignal(0);
  const [box, setBox] = createSignal(0);
  const [scriptRuns, setScriptRuns] = createSignal<IndicatorInstance[]>([]);
  const [scriptNotes, setScriptNotes] = createSignal<ScriptNote[]>([]);
  const [terminalRuns, setTerminalRuns] = createSignal<IndicatorInstance[]>([]);

  let gen = 0;
  let ended = false;
  let unsubscribe: (() => void) | null = null;
  let lastTickAt = 0;
  let loadedAt = 0;
  let pendingTick: Tick | null = null;
  let tickFrame: unknown = null;
  let quoteHold: unknown = null;
  const repairs = new RepairBudget();
  /** Raw time bars behind a price-built chart. */
  const raw = new BarBuffer();
  let rawHistoryDone = false;
  const timers = new Set<unknown>();

  const say = (text: string) => setMessage({ text, at: clock.now() });

  const later = (fn: () => void, ms: number): unknown => {
    const h = clock.setTimeout(() => {
      timers.delete(h);
      if (!ended) fn();
    }, ms);
    timers.add(h);
    return h;
  };
  const cancel = (h: unknown) => {
    if (h === null || h === undefined) return;
    timers.delete(h);
    clock.clearTimeout(h);
  };

  // ---- what the pane shows ----

  const selection = createMemo<ChartSelection | null>(() => model.selection(), null, {
    equals: (a, b) => a === b || (!!a && !!b && a.term === b.term && a.symbol === b.symbol && a.tf === b.tf),
  });
  const terminal = createMemo<TerminalInfo | null>(() => {
    const sel = selection();
    return sel ? (app.terminalList().find((t) => t.id === sel.term) ?? null) : null;
  });
  const connected = createMemo(() => !!terminal()?.connected);
  const cached = createMemo(() => connected() || !!terminal()?.cached);
  const priceKind = createMemo<PriceChartType | null>(() => priceChartKind(model.chartType()));
  const brickKey = createMemo(() => {
    const k = priceKind();
    return k && needsBoxSize(k) ? app.renkoBrick() : null;
  });
  const prefs = () => data.chartPrefs();
  const digits = createMemo(() => paneDigits(prefs(), symbolInfo()));
  const symbolKey = () => {
    const s = selection();
    return s ? `${s.term}|${s.symbol}` : "";
  };
  const ready = () => status().kind === "ready";
  const tfSeconds = () => {
    const s = selection();
    return s ? timeframeInfo(s.tf).seconds : 60;
  };

  function viewType(): ChartType {
    const k = priceKind();
    if (k === "kagi" || k === "pnf") return k;
    if (k) return "candles";
    return model.chartType() as ChartType;
  }

  // ---- view events ----

  chart.events = {
    onNeedHistory: (first) => loadHistory(first),
    onLiveEdge: (live) => setLiveEdge(live),
    onDataChanged: () => setDataVersion((v) => v + 1),
    onLegend: (info) => setLegend(info),
    onCrosshair: (time) => app.setLinkedCrosshair(model.id, time),
    onSelect: (d) => model.setSelectedDrawing(typeof d === "string" ? d : null),
    onEditIndicator: (uid) => {
      if (model.indicators().some((i) => i.uid === uid)) app.setIndicatorSettingsUid(uid);
    },
    onToolChange: () => app.setDrawingTool(null),
    onModeDone: () => app.setPointerMode("none"),
    onTradeLineDrop: (id, price) => dropTradeLine(id, price),
    onPickBar: (index) => replay.startAt(index),
  };

  const replay = createPaneReplay({
    app,
    data,
    clock,
    model,
    chart,
    selection,
    terminal,
    quote,
    tfSeconds,
    say,
    toCandles: () => {
      if (!untrack(priceKind)) return false;
      model.setChartType("candles");
      return true;
    },
  });

  // ---- feeding the view ----

  function boxFor(bars: BarBuffer): number {
    const k = priceKind();
    if (!k || !needsBoxSize(k)) return 0;
    const set = untrack(() => app.renkoBrick());
    return typeof set === "number" && set > 0 ? set : defaultBoxSize(bars, untrack(digits));
  }

  /** Renko and range bars kept between live updates, which extend them. */
  let liveBuilt: LivePriceBars | null = null;

  function rebuilt(): FlatBars {
    const kind = priceKind()!;
    if (!isLiveKind(kind)) {
      liveBuilt = null;
      return buildPriceBars(kind, raw, box());
    }
    liveBuilt = new LivePriceBars(kind, box());
    return liveBuilt.build(raw);
  }

  function feedLoad(flat: FlatBars): void {
    if (priceKind()) {
      raw.set(flat);
      rawHistoryDone = false;
      setBox(boxFor(raw));
      chart.setOptions({ box: box() });
      const built = rebuilt();
      chart.setData(built);
      if (built.length / BAR_FIELDS >= MAX_BUILT_BARS)
        say(`This box size builds more than ${MAX_BUILT_BARS.toLocaleString("en-US")} bars, so only the newest are shown. A larger box shows more history.`);
    } else chart.setData(flat);
  }

  /** The bars a gap is looked for in, and repairs join to. */
  const shownBars = (): BarBuffer => (priceKind() ? raw : chart.series);

  function feedLive(flat: FlatBars, g: number): void {
    if (replay.onLive(flat)) return;
    const bars = shownBars();
    const point = gapPoint(flat, bars.time, bars.length, tfSeconds());
    if (priceKind()) {
      raw.update(flat);
      const built = liveBuilt;
      if (built && built.kind === priceKind() && built.size === box() && flat.length >= BAR_FIELDS) {
        const change = built.extend(raw, Math.max(0, raw.indexAtOrBefore(flat[0]!)));
        if (change.kind === "update") chart.update(change.bars);
        else if (change.kind === "replace") chart.replaceData(change.bars, false);
      } else chart.replaceData(rebuilt(), false);
    } else chart.update(flat);
    if (point !== null && repairs.take(clock.now(), point)) void repair(g, point);
  }

  async function repair(g: number, point: number): Promise<void> {
    const sel = untrack(selection);
    if (!sel) return;
    let reload: FlatBars;
    try {
      reload = await data.loadBars(sel.term, sel.symbol, sel.tf, 0, LOAD_BARS);
    } catch {
      return;
    }
    if (g !== gen || reload.length < BAR_FIELDS) return;
    const joined = joinRepair(shownBars(), reload, point);
    if (priceKind()) {
      raw.set(joined);
      chart.replaceData(rebuilt(), false);
    } else chart.replaceData(joined, false);
  }

  async function loadHistory(first: number): Promise<void> {
    const sel = untrack(selection);
    const g = gen;
    if (!sel || !ready()) {
      chart.historyFailed();
      return;
    }
    const kind = priceKind();
    if (kind && rawHistoryDone) {
      chart.historyDone();
      return;
    }
    const before = (kind ? (raw.length > 0 ? raw.time[0]! : first) : first) - 1;
    let page: FlatBars;
    try {
      page = await data.loadBars(sel.term, sel.symbol, sel.tf, before, HISTORY_BARS);
    } catch {
      if (g === gen) chart.historyFailed();
      return;
    }
    if (g !== gen) return;
    const added = prependHistory(page);
    if (added === 0 && kind) {
      rawHistoryDone = true;
      chart.historyDone();
    } else if (added !== null && !kind) replay.onPrepend(page);
  }

  /**
   * Puts a page of older bars in front of the chart's bars; the number added, or null when the
   * columns could not grow for them. The bars are then as they were, the chart stops asking for
   * more (each page would fail the same way) and the pane says so.
   */
  function prependHistory(page: FlatBars): number | null {
    try {
      if (!priceKind()) return chart.prependData(page);
      const added = raw.prepend(page);
      if (added > 0) {
        try {
          chart.replaceData(rebuilt(), true);
        } catch (e) {
          // The raw bars must match what the chart shows: every live bar rebuilds from them.
          raw.dropOldest(added);
          liveBuilt = null;
          throw e;
        }
      }
      return added;
    } catch (e) {
      if (!(e instanceof RangeError)) throw e;
      chart.historyDone();
      if (priceKind()) rawHistoryDone = true;
      say(NO_ROOM_FOR_HISTORY);
      return null;
    }
  }

  /**
   * Puts older pages in front until the first bar is at or before `time`: "reached", "ended"
   * when no more came, "full" when the chart had no room for them (the pane has said so).
   */
  async function reachBack(time: number, g: number): Promise<"reached" | "ended" | "full"> {
    const sel = untrack(selection);
    if (!sel) return "ended";
    for (let i = 0; i < GO_TO_PAGES; i++) {
      const bars = shownBars();
      if (bars.length === 0 || bars.time[0]! <= time) return "reached";
      let page: FlatBars;
      try {
        page = await data.loadBars(sel.term, sel.symbol, sel.tf, bars.time[0]! - 1, HISTORY_BARS);
      } catch {
        page = new Float64Array(0);
      }
      if (g !== gen) return "ended";
      const added = prependHistory(page);
      if (added === null) return "full";
      if (added === 0) return "ended";
    }
    const bars = shownBars();
    return bars.length > 0 && bars.time[0]! <= time ? "reached" : "ended";
  }

  // ---- loads ----

  const loadKey = createMemo(() => {
    const sel = selection();
    return [sel?.term ?? "", sel?.symbol ?? "", sel?.tf ?? 0, connected(), cached(), app.isConnected(), priceKind() ?? "", brickKey() ?? ""].join("\u0001");
  });

  function endFeed(): void {
    unsubscribe?.();
    unsubscribe = null;
    if (tickFrame !== null) clock.cancelFrame(tickFrame);
    tickFrame = null;
    cancel(quoteHold);
    quoteHold = null;
    pendingTick = null;
  }

  function setMeta(): void {
    const sel = untrack(selection);
    const t = untrack(terminal);
    const p = untrack(prefs);
    chart.setMeta({
      digits: untrack(digits),
      tfSeconds: sel ? timeframeInfo(sel.tf).seconds : 60,
      gmtOffset: t?.gmtOffset ?? 0,
      // The countdown to the bar's close means nothing on replayed or price-built bars.
      countdown: !!p.countdown && !untrack(priceKind) && untrack(model.replay).status === "off",
      shift: (time) => app.selectionShift(sel, time),
    });
  }

  async function load(): Promise<void> {
    const g = ++gen;
    replay.beforeLoad(untrack(selection), !!untrack(priceKind));
    endFeed();
    repairs.reset();
    lastTickAt = 0;
    batch(() => {
      setQuote(null);
      setSymbolInfo(null);
      setLegend(null);
    });
    raw.clear();
    chart.clear();
    chart.setChartType(viewType());
    const sel = untrack(selection);
    if (!sel) {
      replay.loadFailed();
      setStatus({ kind: "idle", msg: "" });
      return;
    }
    const isConnected = untrack(connected);
    if (!isConnected && !untrack(cached)) {
      replay.loadFailed();
      setStatus({ kind: "offline", msg: "" });
      return;
    }
    setStatus({ kind: "loading", msg: "" });
    app.symbolsOf(sel.term).then(
      (list) => {
        if (g !== gen) return;
        setSymbolInfo(list.find((s) => s.name === sel.symbol) ?? null);
        if (ready()) setMeta();
      },
      () => {},
    );
    try {
      const flat = await data.loadBars(sel.term, sel.symbol, sel.tf, 0, LOAD_BARS);
      if (g !== gen) return;
      if (flat.length < BAR_FIELDS) {
        replay.loadFailed();
        if (isConnected) {
          const label = app.terminalLabel(untrack(terminal)) || sel.term;
          setStatus({ kind: "error", msg: `${label} has no ${timeframeInfo(sel.tf).name} bars for ${sel.symbol}.` });
        } else setStatus({ kind: "offline", msg: "" });
        return;
      }
      feedLoad(flat);
      loadedAt = clock.now();
      setMeta();
      const span = untrack(model.span);
      if (span !== null) {
        model.setSpan(null);
        chart.showSpan(span);
      }
      setStatus({ kind: "ready", msg: "" });
      void replay.afterLoad(() => g === gen && !ended);
      chart.setContract(null);
      app.loadSpec(sel.term, sel.symbol).then(
        (spec) => {
          if (g !== gen || !spec) return;
          chart.setContract(contractMath(sel.symbol, spec));
          // A replay begun before the details came trades on them from now on.
          untrack(model.sim)?.setSpec(`${sel.term}|${sel.symbol}`, spec);
        },
        () => {},
      );
      const key = `${sel.term}|${sel.symbol}`;
      // The newest tick becomes the pane's quote once a frame; the legend's prices wait with the
      // live candles while the chart is covered (see the view's `holdLive`), and take the frame
      // of the chart's own live paint when other charts' live paints take turns with it.
      const publishQuote = (now?: number): void => {
        tickFrame = null;
        if (now !== undefined && !liveFrames.claim(view, now, "paint")) {
          tickFrame = clock.frame(publishQuote);
          return;
        }
        if (view.holdLive?.()) {
          quoteHold = later(() => {
            quoteHold = null;
            if (g === gen && pendingTick) tickFrame = clock.frame(publishQuote);
          }, QUOTE_HOLD_MS);
          return;
        }
        const t = pendingTick;
        pendingTick = null;
        if (!t || g !== gen || t.bid === null || t.ask === null) return;
        setQuote({ time: t.time, bid: t.bid, ask: t.ask });
      };
      unsubscribe = data.subscribeBars(sel.term, sel.symbol, sel.tf, {
        onBars: (bars) => {
          if (g === gen) feedLive(bars, g);
        },
        onTick: (tick) => {
          if (g !== gen) return;
          lastTickAt = clock.now();
          if (tick.bid !== null && tick.ask !== null) app.practiceAccount.onQuote(key, tick.time, tick.bid, tick.ask);
          pendingTick = tick;
          if (tickFrame === null && quoteHold === null) tickFrame = clock.frame(publishQuote);
        },
      });
    } catch (e) {
      if (g !== gen) return;
      replay.loadFailed();
      if (isConnected) setStatus({ kind: "error", msg: errorText(e) });
      else setStatus({ kind: "offline", msg: "" });
    }
  }

  // The first load runs with the pane's other effects, once the pane is in place. A later change of
  // the key (a symbol or timeframe chosen) loads in the reactive pass that follows the change,
  // ahead of every effect it sets off in the pane and the window (legend, title, top bar, stored
  // workspace, the closing dialog): the bars are asked for first, and the core and terminal answer
  // while the page updates around the chart.
  createEffect(() => untrack(() => void load()));
  createComputed(on(loadKey, () => void load(), { defer: true }));

  // A chart type that is not price-built changes only how the bars are drawn.
  createEffect(
    on(
      () => model.chartType(),
      () => chart.setChartType(viewType()),
      { defer: true },
    ),
  );

  // Meta follows the digits, the countdown, the display zone, the terminal's clock and whether a replay runs.
  createEffect(
    on(
      [digits, () => prefs().countdown, app.timeZone, () => terminal()?.gmtOffset, () => model.replay().status === "off"],
      () => {
        if (ready()) setMeta();
      },
      { defer: true },
    ),
  );

  // ---- view options ----

  createEffect(() => {
    const p = prefs();
    const look = {
      magnet: app.magnet(),
      magnetStrong: app.magnetStrong(),
      stay: app.stay(),
      volume: app.volume(),
      logScale: app.logScale(),
      profile: app.profile(),
      watermark: app.watermark(),
      grid: app.grid(),
      hideDrawings: app.drawingsHidden(),
      lockDrawings: app.drawingsLocked(),
    };
    chart.setOptions(paneOptions(look, p, active() ? app.pointerMode() : "none", box()));
    chart.dateLook = paneDateLook(p);
    chart.invalidate();
  });

  // Theme colours are CSS variables: read them once the new values are in force.
  let themeFrame: unknown = null;
  createEffect(
    on(
      [app.theme, () => JSON.stringify(app.colors())],
      () => {
        if (themeFrame !== null) clock.cancelFrame(themeFrame);
        themeFrame = clock.frame(() => {
          themeFrame = null;
          view.refreshTheme?.();
        });
      },
      { defer: true },
    ),
  );

  createEffect(() => {
    const sel = selection();
    const info = symbolInfo();
    if (!sel) {
      chart.setWatermark(null);
      return;
    }
    chart.setWatermark(paneWatermark(sel.symbol, sel.tf, info?.desc), deps.logo?.() ?? null);
  });

  // Log scale message, on the active ready pane only.
  createEffect(
    on(
      app.logScale,
      (on) => {
        if (!untrack(active) || !untrack(ready)) return;
        if (!on) return say("Logarithmic scale off.");
        const s = chart.priceSpan() * 100;
        say(
          s < 15
            ? `Logarithmic scale on. Prices on screen differ by only ${s.toFixed(1)}%, so it looks almost the same here; it shows on views that cover big moves.`
            : "Logarithmic scale on: equal distances are equal percentage moves.",
        );
      },
      { defer: true },
    ),
  );

  // ---- linked crosshair ----

  createEffect(() => {
    const link = app.linkedCrosshair();
    chart.setGhostTime(app.syncCrosshair() && link && link.from !== model.id ? link.time : null);
  });

  // ---- indicators: the model's, the scripts', the terminal's ----

  createEffect(() => {
    const own = model.indicators().filter((i) => !!registry.lookup(i.def));
    chart.setIndicators([...own, ...scriptRuns(), ...terminalRuns()]);
  });

  // Bars of other timeframes for indicators that ask for them.
  const higherSet = createMemo(
    () => {
      const sel = selection();
      if (!sel || status().kind !== "ready") return "";
      const tfs = new Set<number>();
      for (const i of model.indicators()) if (i.tf !== undefined && i.tf !== sel.tf) tfs.add(i.tf);
      return [...tfs].sort((a, b) => a - b).join(",");
    },
  );
  createEffect(
    on(higherSet, (set) => {
      const sel = untrack(selection);
      if (!sel || set === "") return;
      const g = gen;
      const stops: (() => void)[] = [];
      const tfs = set.split(",").map(Number);
      for (const tf of tfs) {
        let ready = false;
        data.loadBars(sel.term, sel.symbol, tf, 0, HIGHER_BARS).then(
          (flat) => {
            if (g !== gen) return;
            chart.setHigher(tf, flat);
            ready = true;
          },
          () => {},
        );
        stops.push(
          data.subscribeBars(sel.term, sel.symbol, tf, {
            onBars: (flat) => {
              if (g === gen && ready) chart.updateHigher(tf, flat);
            },
            onTick: () => {},
          }),
        );
      }
      onCleanup(() => {
        for (const s of stops) s();
        for (const tf of tfs) chart.setHigher(tf, null);
      });
    }),
  );

  // ---- scripts ----

  let scriptTimer: unknown = null;
  let scriptGen = 0;
  // A script that failed fails again on the next bar: it is run again only once its source, its
  // inputs or the chart's symbol or timeframe change, not with every live update. Meanwhile the
  // legend keeps saying what it failed with.
  const failedScripts = new Map<string, { key: string; note: string }>();
  createEffect(
    on([dataVersion, () => model.scripts(), () => data.scripts(), status], () => {
      cancel(scriptTimer);
      scriptTimer = later(runScripts, SCRIPT_DELAY_MS);
    }),
  );

  async function runScripts(): Promise<void> {
    scriptTimer = null;
    const g = ++scriptGen;
    const insts = untrack(model.scripts);
    if (!ready() || insts.length === 0) {
      if (untrack(scriptRuns).length > 0) setScriptRuns([]);
      if (untrack(scriptNotes).length > 0) setScriptNotes([]);
      return;
    }
    const bars = chart.series;
    const runs: IndicatorInstance[] = [];
    const notes: ScriptNote[] = [];
    const sel = untrack(selection);
    for (const inst of insts) {
      const script = untrack(data.scripts).find((s) => s.id === inst.scriptId);
      if (!script) continue;
      const key = JSON.stringify([script.code, inst.params, sel?.term, sel?.symbol, sel?.tf]);
      const failed = failedScripts.get(inst.uid);
      if (failed?.key === key) {
        notes.push({ uid: inst.uid, title: script.name, note: failed.note });
        continue;
      }
      try {
        // Views of the chart's own columns: the runner copies them for the worker.
        const result = await data.runScript({ code: script.code, series: columnsOf(bars), params: inst.params, backtest: null });
        if (g !== scriptGen) return;
        failedScripts.delete(inst.uid);
        const def = data.scriptDef(inst.uid, script.name, result);
        if (!def) continue;
        registry.register(def);
        runs.push({ uid: inst.uid, def: def.id, params: {} });
      } catch (e) {
        if (g !== scriptGen) return;
        const note = scriptErrorText(e);
        failedScripts.set(inst.uid, { key, note });
        notes.push({ uid: inst.uid, title: script.name, note });
      }
    }
    if (g === scriptGen)
      batch(() => {
        setScriptRuns(runs);
        setScriptNotes(notes);
      });
  }

  // ---- terminal indicators ----

  const kept = new Map<string, IndicatorValues>();
  let termGen = 0;
  let termReload: unknown = null;
  let termRefresh: unknown = null;

  function terminalBlock(): string | null {
    const t = terminal();
    const sel = selection();
    if (!connected()) return "Start the terminal to see this indicator.";
    if ((t?.proto ?? 0) < 3) return "Update the bridge in this terminal to see its indicators.";
    if (!sel || !isNativeTimeframe(sel.tf) || priceKind()) return "Terminal indicators need a standard timeframe and a time-based chart.";
    if (model.replay().status !== "off") return "Terminal indicators are not shown during a replay.";
    return null;
  }

  async function loadTerminal(refresh: boolean): Promise<void> {
    const g = ++termGen;
    cancel(termRefresh);
    termRefresh = null;
    const names = untrack(model.terminalIndicators);
    const sel = untrack(selection);
    if (names.length === 0 || !sel || !ready()) {
      kept.clear();
      setTerminalNotes({});
      if (untrack(terminalRuns).length > 0) setTerminalRuns([]);
      return;
    }
    const block = untrack(terminalBlock);
    if (block) {
      kept.clear();
      setTerminalNotes(Object.fromEntries(names.map((n) => [n, block])));
      setTerminalRuns([]);
      return;
    }
    const notes: Record<string, string> = {};
    const runs: IndicatorInstance[] = [];
    const count = refresh ? TERMINAL_REFRESH_BARS : Math.min(MAX_BARS, chart.series.length + 2);
    await Promise.all(
      names.map(async (name) => {
        try {
          const fresh = await data.indicatorValues(sel.term, sel.symbol, sel.tf, name, 0, count);
          if (g !== termGen) return;
          const values = mergeValues(kept.get(name) ?? null, fresh);
          kept.set(name, values);
          const id = `mt5:${name}`;
          const known = registry.lookup(id);
          const def = !refresh || !known ? terminalIndicatorDef(name, values, chart.series, untrack(digits)) : null;
          if (def) registry.register(def);
          else if (known) registry.register(terminalIndicatorDef(name, values, chart.series, known.digits ?? untrack(digits)));
          if ((def ?? registry.lookup(id))!.outputs.length === 0) {
            notes[name] = "This indicator has nothing to draw.";
            return;
          }
          notes[name] = "";
          runs.push({ uid: `mt5-${name}`, def: id, params: {} });
        } catch (e) {
          if (g !== termGen) return;
          kept.delete(name);
          notes[name] = errorText(e);
        }
      }),
    );
    if (g !== termGen) return;
    const order = new Map(names.map((n, i) => [`mt5-${n}`, i]));
    runs.sort((a, b) => order.get(a.uid)! - order.get(b.uid)!);
    batch(() => {
      setTerminalNotes(notes);
      setTerminalRuns(runs);
    });
    chart.refreshIndicators();
    if (runs.length > 0) termRefresh = later(() => void loadTerminal(true), TERMINAL_REFRESH_MS);
  }

  createEffect(
    on(
      [
        () => model.terminalIndicators().join("\u0001"),
        selection,
        () => status().kind,
        connected,
        () => terminal()?.proto,
        priceKind,
        () => model.replay().status,
      ],
      () => void loadTerminal(false),
    ),
  );

  // Older chart bars than the kept values: ask again once the chart settles.
  createEffect(
    on(
      dataVersion,
      () => {
        if (termReload !== null || kept.size === 0 || chart.series.length === 0) return;
        const first = chart.series.time[0]!;
        let older = false;
        for (const v of kept.values()) if (v.times.length > 0 && first < v.times[0]!) older = true;
        if (!older) return;
        termReload = later(() => {
          termReload = null;
          void loadTerminal(false);
        }, TERMINAL_RELOAD_MS);
      },
      { defer: true },
    ),
  );

  // ---- compared symbols ----

  const compares = new Map<string, CompareEntry>();
  let compareFrame: unknown = null;

  function compareShift(entry: CompareEntry): number {
    const sel = untrack(selection);
    if (!sel || timeframeInfo(sel.tf).seconds >= DAY) return 0;
    return app.serverOffset(sel.term) - app.serverOffset(entry.term);
  }

  function publishCompareRows(): void {
    setCompareRows([...compares.values()].map((e) => ({ id: e.key, label: e.label, digits: e.digits, failed: e.failed })));
  }

  function recomputeCompare(): void {
    compareFrame = null;
    const list: CompareSeries[] = [];
    const bars = chart.series;
    for (const e of compares.values()) {
      if (e.failed || e.bars.length === 0) continue;
      const shift = compareShift(e);
      e.data = alignCloses(bars, e.bars, shift, e.data);
      list.push({ id: e.key, label: e.label, data: e.data });
      if (bars.length > 0 && e.bars.time[0]! > bars.time[0]! - shift && !e.loading && !e.exhausted) void olderCompare(e);
    }
    chart.setCompare(list);
  }

  function scheduleCompare(): void {
    if (compareFrame === null) compareFrame = clock.frame(recomputeCompare);
  }

  async function olderCompare(e: CompareEntry): Promise<void> {
    const sel = untrack(selection);
    if (!sel) return;
    e.loading = true;
    try {
      const page = await data.loadBars(e.term, e.symbol, sel.tf, e.bars.time[0]! - 1, HISTORY_BARS);
      if (compares.get(e.key) !== e) return;
      if (e.bars.prepend(page) === 0) e.exhausted = true;
    } catch {
      e.exhausted = true;
    }
    e.loading = false;
    if (compares.get(e.key) === e) scheduleCompare();
  }

  function startCompare(term: string, symbol: string, sel: ChartSelection): CompareEntry {
    const other = term !== sel.term;
    const t = app.terminalList().find((x) => x.id === term);
    const entry: CompareEntry = {
      key: `${term}|${symbol}`,
      term,
      symbol,
      label: other ? `${symbol} (${app.terminalLabel(t) || term})` : symbol,
      digits: null,
      bars: new BarBuffer(),
      loading: true,
      exhausted: false,
      failed: false,
      stop: () => {},
      data: new Float64Array(0),
    };
    const live = () => compares.get(entry.key) === entry;
    app.symbolsOf(term).then(
      (list) => {
        if (!live()) return;
        entry.digits = list.find((s) => s.name === symbol)?.digits ?? null;
        publishCompareRows();
      },
      () => {},
    );
    const count = Math.min(MAX_BARS, Math.max(LOAD_BARS, chart.series.length));
    data.loadBars(term, symbol, sel.tf, 0, count).then(
      (flat) => {
        if (!live()) return;
        entry.loading = false;
        if (flat.length < BAR_FIELDS) {
          entry.failed = true;
          publishCompareRows();
          scheduleCompare();
          return;
        }
        entry.bars.set(flat);
        let stopped = false;
        const unsub = data.subscribeBars(term, symbol, sel.tf, {
          onBars: (b) => {
            if (stopped || !live()) return;
            entry.bars.update(b);
            scheduleCompare();
          },
          onTick: () => {},
        });
        entry.stop = () => {
          stopped = true;
          unsub();
        };
        scheduleCompare();
      },
      () => {
        if (!live()) return;
        entry.loading = false;
        entry.failed = true;
        publishCompareRows();
        scheduleCompare();
      },
    );
    return entry;
  }

  function stopCompare(e: CompareEntry): void {
    compares.delete(e.key);
    e.stop();
  }

  createEffect(
    on([() => model.compare(), selection, () => status().kind, app.terminalList], ([list, sel, kind]) => {
      const wanted = new Map<string, { term: string; symbol: string }>();
      if (sel && kind === "ready") for (const c of list) wanted.set(`${c.term}|${c.symbol}`, c);
      for (const e of [...compares.values()]) {
        if (!wanted.has(e.key) || e.failed) stopCompare(e);
      }
      if (sel && kind === "ready")
        for (const [key, c] of wanted) if (!compares.has(key)) compares.set(key, startCompare(c.term, c.symbol, sel));
      publishCompareRows();
      scheduleCompare();
    }),
  );

  createEffect(on(dataVersion, () => compares.size > 0 && recomputeCompareNow(), { defer: true }));
  function recomputeCompareNow(): void {
    if (compareFrame !== null) clock.cancelFrame(compareFrame);
    recomputeCompare();
  }

  // ---- footprint ----

  createEffect(() => {
    const sel = selection();
    const on = model.chartType() === "footprint" && status().kind === "ready" && !priceKind();
    if (!sel || !on) {
      chart.setFootprint(null);
      return;
    }
    if (timeframeInfo(sel.tf).seconds > 3600) {
      untrack(() => say("The footprint needs a timeframe of 1 hour or less."));
      chart.setFootprint(null);
      return;
    }
    chart.setBarSpacing(60);
    const g = gen;
    let timer: unknown = null;
    let alive = true;
    const count = async () => {
      timer = null;
      const b = chart.series;
      const n = b.length;
      if (n > 0) {
        const from = b.time[Math.max(0, n - FOOTPRINT_BARS)]! * 1000;
        const to = (b.time[n - 1]! + tfSeconds()) * 1000;
        try {
          const ticks = await data.ticks(sel.term, sel.symbol, from, to);
          if (!alive || g !== gen) return;
          chart.setFootprint(countFootprint(b.time, b.high, b.low, b.length, ticks, untrack(digits)));
        } catch {
          if (!alive || g !== gen) return;
          chart.setFootprint(null);
          say("No ticks are saved for these bars, so the footprint cannot be drawn.");
        }
      }
      if (alive) timer = later(() => void count(), FOOTPRINT_MS);
    };
    void count();
    onCleanup(() => {
      alive = false;
      cancel(timer);
    });
  });

  // ---- calendar events on the time axis ----

  createEffect(() => {
    const sel = selection();
    const hook = deps.hooks?.calendarEvents;
    if (!hook || !sel || !app.showEvents() || status().kind !== "ready") {
      chart.setEvents([]);
      return;
    }
    const pair = currencyPair(sel.symbol.toUpperCase());
    const profit = app.cachedSpec(`${sel.term}|${sel.symbol}`)?.profitCurrency;
    chart.setEvents(hook(sel, pair ? [...pair] : [profit || "USD"]));
  });

  // ---- trade lines and backtest marks ----

  function cssColor(name: string, fallback: string): string {
    try {
      return app.cssVar(name) || fallback;
    } catch {
      return fallback;
    }
  }

  createEffect(() => {
    app.practiceVersion();
    const sel = selection();
    const p = prefs();
    const account = model.sim() ?? app.practiceAccount;
    model.simVersion();
    app.theme();
    const alerts = sel && p.alertLines && deps.hooks?.alertLines ? deps.hooks.alertLines(sel.term, sel.symbol) : [];
    if (!sel || !p.tradeLines) {
      chart.setTradeLines(alerts);
      return;
    }
    const key = `${sel.term}|${sel.symbol}`;
    const up = cssColor("--up", "#0f9d85");
    const down = cssColor("--down", "#e5484d");
    const warn = cssColor("--warn", "#b26a00");
    const lines: TradeLine[] = [];
    for (const pos of account.positions) {
      if (pos.key !== key) continue;
      const net = pos.profit + pos.swap - pos.commission;
      const side = pos.side === "buy" ? "Buy" : "Sell";
      lines.push({ id: `pos:${pos.id}`, draggable: true, price: pos.entry, color: pos.side === "buy" ? up : down, label: `${side} ${pos.volume}  ${net >= 0 ? "+" : "-"}${Math.abs(net).toFixed(2)}`, dashed: false });
      if (pos.sl !== null) lines.push({ id: `sl:${pos.id}`, draggable: true, price: pos.sl, color: down, label: "Stop loss", dashed: true });
      if (pos.tp !== null) lines.push({ id: `tp:${pos.id}`, draggable: true, price: pos.tp, color: up, label: "Take profit", dashed: true });
    }
    for (const o of account.orders) {
      if (o.key !== key) continue;
      lines.push({ id: `ord:${o.id}`, draggable: true, price: o.price, color: warn, label: `${o.side === "buy" ? "Buy" : "Sell"} ${o.kind} ${o.volume}`, dashed: true });
    }
    chart.setTradeLines([...lines, ...alerts]);
  });

  function dropTradeLine(id: string, price: number): void {
    const sel = untrack(selection);
    if (!sel) return;
    const account = untrack(model.sim) ?? app.practiceAccount;
    const [kind, num] = id.split(":");
    const n = Number(num);
    const f = Math.pow(10, untrack(digits));
    const p = Math.round(price * f) / f;
    if (kind === "alert") {
      // The alert engine moves the alert; its lines come back through the hook with the new price.
      deps.hooks?.moveAlertLine?.(id, p);
      chart.applyPendingTradeLines();
      chart.invalidate();
      return;
    }
    let result: { ok: boolean; error?: string } = { ok: true };
    if (kind === "ord") result = account.moveOrder(n, p);
    else if (kind === "sl" || kind === "tp" || kind === "pos") {
      const pos = account.positions.find((x) => x.id === n);
      if (pos) {
        let sl = pos.sl;
        let tp = pos.tp;
        if (kind === "sl") sl = p;
        else if (kind === "tp") tp = p;
        else {
          const q = account.quoteOf(pos.key);
          const ref = q ? (pos.side === "buy" ? q.bid : q.ask) : pos.entry;
          const losing = pos.side === "buy" ? p < ref : p > ref;
          if (losing) sl = p;
          else tp = p;
        }
        result = account.modify(n, sl, tp);
      }
    }
    if (!result.ok && result.error) say(result.error);
    chart.applyPendingTradeLines();
    chart.invalidate();
  }

  createEffect(() => {
    const bt = (model.backtest() as { result?: { trades?: { openTime: number; closeTime: number; entry: number; exit: number; side: "buy" | "sell" }[] } } | null)?.result;
    if (!prefs().tradeMarks || !bt || !Array.isArray(bt.trades)) {
      chart.setMarkers([]);
      return;
    }
    const marks: ChartMarker[] = [];
    for (const t of bt.trades) {
      marks.push({ time: t.openTime / 1000, price: t.entry, side: t.side, exit: false });
      marks.push({ time: t.closeTime / 1000, price: t.exit, side: t.side, exit: true });
    }
    chart.setMarkers(marks);
  });

  // ---- controller ----

  const controller: PaneController = {
    redraw: () => chart.invalidate(),
    showSpan: (seconds) => {
      if (ready()) chart.showSpan(seconds);
    },
    goToTime: async (time) => {
      if (!ready()) return false;
      if (untrack(model.replay).status !== "off") {
        say("Leave the replay to jump to a date, or pick a new replay start.");
        return false;
      }
      const g = gen;
      const reach = await reachBack(time, g);
      if (g !== gen) return false;
      const bars = chart.series;
      if (bars.length === 0) return false;
      const first = bars.time[0]!;
      chart.goToTime(Math.max(time, first));
      if (reach === "full") return false;
      if (time < first) {
        const sel = untrack(selection)!;
        const info = timeframeInfo(sel.tf);
        say(`The oldest ${info.name} bar from this broker is ${formatDate(first + app.selectionShift(sel, first), info.seconds, chart.dateLook)}.`);
        return false;
      }
      return true;
    },
    status: (): ChartPaneStatus => {
      const s = status();
      const sel = selection();
      return { kind: s.kind, msg: s.msg, shows: s.kind === "ready" && sel ? `${sel.term}|${sel.symbol}|${sel.tf}` : "" };
    },
    shown: () => (ready() ? chart.shown() : null),
    showRange: (from, to) => {
      if (ready()) chart.showRange(from, to);
    },
    timeAfter: (time, n) => {
      const b = chart.series;
      if (b.length === 0) return time;
      const i = Math.max(0, b.indexAtOrBefore(time));
      return chart.timeOfIndex(i + n);
    },
    bars: () => chart.series,
    digits: () => digits(),
    reload: () => void load(),
    quickOrder: (side) => {
      const sel = untrack(selection);
      if (!sel) return;
      const key = `${sel.term}|${sel.symbol}`;
      const sim = untrack(model.sim);
      const account = sim ?? app.practiceAccount;
      if (!app.cachedSpec(key)) return say("This symbol's contract details have not loaded yet, so it cannot be traded.");
      const volume = quickVolume(untrack(app.orderVolume));
      const r = account.place({ key, symbol: sel.symbol, side, volume });
      if (!r.ok) return say(r.error);
      say(`${side === "buy" ? "Bought" : "Sold"} ${volume} ${sel.symbol} on the ${sim ? "replay" : "practice"} account`);
    },
    snapshot: () => {
      const sel = untrack(selection);
      if (!sel || chart.series.length === 0 || !view.snapshot) return;
      deps.saveImage?.(imageName(sel.symbol, timeframeInfo(sel.tf).label, clock.now()), view.snapshot());
      if (!deps.downloadFolder) return say(SAVED_TO_DOWNLOADS);
      deps.downloadFolder().then(
        (f) => say(savedImageText(f)),
        () => say(SAVED_TO_DOWNLOADS),
      );
    },
    picture: (w) => (chart.series.length > 0 && view.picture ? view.picture(w) : null),
    replayPick: () => {
      if (ready()) replay.pick();
    },
    replayCancelPick: () => replay.cancelPick(),
    replayStartAt: (index) => {
      if (ready()) replay.startAt(index);
    },
    replayBack: () => replay.back(),
    replayToggle: () => replay.toggle(),
    replayStep: () => replay.step(),
    replaySpeed: (speed) => replay.speed(speed),
    replayExit: () => replay.exit(),
  };
  model.setController(controller);

  function dispose(): void {
    if (ended) return;
    ended = true;
    gen++;
    scriptGen++;
    termGen++;
    endFeed();
    replay.dispose();
    for (const e of [...compares.values()]) stopCompare(e);
    if (compareFrame !== null) clock.cancelFrame(compareFrame);
    if (themeFrame !== null) clock.cancelFrame(themeFrame);
    for (const h of [...timers]) cancel(h);
    if (untrack(model.controller) === controller) model.setController(null);
  }
  onCleanup(dispose);

  return {
    status,
    symbolInfo,
    terminal,
    quote,
    lastTickAt: () => lastTickAt,
    loadedAt: () => loadedAt,
    legend,
    liveEdge,
    compareRows,
    terminalNotes,
    scriptNotes,
    message,
    digits,
    priceKind,
    box,
    controller,
    generation: () => gen,
    dispose,
  };
}

export { flatOf };
