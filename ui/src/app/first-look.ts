// The window's first look at its first chart: when the first chart's answers are in before the
// page's state is built, its candles and legend are drawn at once in the place the built frame
// gives the chart, and the page is built after that paint instead of ahead of it. Only a chart
// that the built pane would draw the same at its first candles is shown so: one plain chart of
// candles (or bars, or a line), with no indicators, scripts, compared symbols, drawings, alerts or
// practice trades, on the broker's clock. Every other start goes as before.
//
// The look stays over the page until the built pane has painted its own first candles and, a frame
// later, its watermark, and goes in the task of that second paint, so the frame shows the pane's
// whole picture where the look's was.

import type { SymbolInfo, TerminalInfo } from "../core/records";
import { BAR_FIELDS, FRAME_HEADER_BYTES } from "../core/wire";
import type { LocalStore } from "../core/storage";
import type { ChartPrefs } from "../engine/chart/prefs";
import { readChartPrefs } from "../engine/chart/prefs";
import { drawingsKey } from "../engine/drawings/keys";
import { PRACTICE_KEY } from "../engine/practice/storage";
import { ALERTS_KEY } from "../features/alerts/keys";
import { symbolKey } from "../engine/markets/kinds";
import { resolveZone } from "../engine/markets/zones";
import type { AppSettings, ChartSelection, Workspace } from "../engine/workspace/types";
import { legacyChartSetup, readSettings, SETTINGS_KEY } from "../features/workspace/settings";
import { storedWorkspace, type FirstChart, type FirstRequests } from "./first-requests";
import { firstSymbol } from "./frame/first-chart";
import { FIRST_BARS_WAIT_MS, FRAME_WAIT_MS } from "./frame-waits";
import { documentReady } from "./page-ready";

/** The longest the page's start waits for the first look's paint, however soon the core answers. */
export const FIRST_LOOK_WAIT_MS = 400;
/**
 * The page's frame begins its waits on the core once the page's state is built, some tens of
 * milliseconds after its document is ready (more on a busy machine); the look's hold, which the
 * page is not built in, counts them from the document's being ready, and is allowed this on top.
 */
export const PAGE_BUILD_MS = 100;

/** Chart types the look draws as the pane does from the bars alone (no price-built bars, ticks or profiles). */
const PLAIN_TYPES: ReadonlySet<string> = new Set(["candles", "hollow", "bars", "heikin", "line", "markers", "step", "area", "hlcarea", "baseline", "columns", "highlow"]);


/** What the window's storage says of its first chart, read before any answer. */
export interface StoredLook {
  workspace: Workspace | null;
  settings: AppSettings;
  /** The settings object as stored (an older one seeds a new user's chart). */
  storedSettings: unknown;
  prefs: ChartPrefs;
  /** A stored text by key (drawings, alerts, practice trades). */
  text(key: string): string | null;
}

/** The chart the look draws, with everything it draws it by. */
export interface LookPlan {
  selection: ChartSelection;
  chartType: string;
  terminal: TerminalInfo;
  symbol: SymbolInfo;
  settings: AppSettings;
  prefs: ChartPrefs;
}

/** Why a start does not take the first look (for tests and for a developer looking into a start). */
export type NoLook = { no: string };

/** Whether the window's storage alone already rules the look out; the chart's type when it does not. */
export function storedPlainChart(s: StoredLook, remembered: boolean | null): { chartType: string } | NoLook {
  if (resolveZone(s.settings.timeZone) !== null) return { no: "display zone" };
  const ws = s.workspace;
  if (!ws) {
    // A remembered chart without a workspace is an older profile's; a new user's chart may be seeded by older settings.
    if (remembered) return { no: "older profile" };
    const legacy = legacyChartSetup(s.storedSettings);
    if (legacy.chartType !== null || legacy.indicators.length > 0) return { no: "older settings" };
    return { chartType: "candles" };
  }
  const tab = ws.tabs[ws.activeTab]!;
  if (tab.layout !== "1") return { no: "several charts" };
  const chart = tab.charts[0];
  if (!chart) return { chartType: "candles" };
  if (chart.indicators.length > 0 || chart.scripts.length > 0 || chart.compare.length > 0 || chart.mt5.length > 0) return { no: "studies" };
  if (!PLAIN_TYPES.has(chart.chartType)) return { no: "chart type" };
  return { chartType: chart.chartType };
}

/** The plan for the first look, or why there is none. */
export function planFirstLook(s: StoredLook, chart: FirstChart, symbols: readonly SymbolInfo[] | null): LookPlan | NoLook {
  const stored = storedPlainChart(s, chart.remembered);
  if ("no" in stored) return stored;
  const sel = chart.selection;
  if (chart.remembered) {
    const active = s.workspace?.tabs[s.workspace.activeTab]?.charts[0]?.selection;
    if (!active || active.term !== sel.term || active.symbol !== sel.symbol || active.tf !== sel.tf) return { no: "another chart" };
  } else if (s.workspace?.tabs[s.workspace.activeTab]?.charts[0]?.selection) return { no: "another chart" };
  if (!symbols) return { no: "no symbol list" };
  // A new user's chart is the pick from the symbol list; its bars were asked for the likely pick.
  if (!chart.remembered && firstSymbol(symbols)?.name !== sel.symbol) return { no: "another pick" };
  const symbol = symbols.find((x) => x.name === sel.symbol);
  if (!symbol) return { no: "unknown symbol" };
  const terminal = chart.terminals.find((t) => t.id === sel.term);
  if (!terminal || !terminal.connected) return { no: "terminal not connected" };
  const drawings = s.text(drawingsKey(symbolKey(sel.term, sel.symbol)));
  if (drawings !== null && drawings !== "[]") return { no: "drawings" };
  // Alerts and practice trades name their symbol (alone or in a key with its terminal): a stored
  // text that names this chart's anywhere may hold something drawn on it.
  if (s.text(ALERTS_KEY)?.includes(sel.symbol) || s.text(PRACTICE_KEY)?.includes(sel.symbol)) return { no: "alerts or trades" };
  return { selection: sel, chartType: stored.chartType, terminal, symbol, settings: s.settings, prefs: s.prefs };
}

/** The window's storage as the look reads it. */
export function storedLook(store: LocalStore, windowId: string): StoredLook {
  const workspace = storedWorkspace(store, windowId);
  const storedSettings = store.readJson<unknown>(SETTINGS_KEY, () => null);
  return {
    workspace,
    settings: readSettings(storedSettings),
    storedSettings,
    prefs: readChartPrefs(store),
    text: (key) => store.readText(key),
  };
}

/** The look as the page sees it. */
export interface FirstLook {
  /** Resolves once the look has painted, or is not taken, or after the wait's cap: the page's start follows it. */
  settled: Promise<void>;
  /**
   * Resolves when the page's files are to be fetched: once the look has settled, or, while it still
   * waits on a core that has not answered, when the page would have been built (`PAGE_BUILD_MS`
   * after the document is ready), so that a slow core's frame does not wait on their download too.
   */
  restDue: Promise<void>;
  /** The look gave up on the core's answers: the page's frame does not wait for them again. */
  waitsSpent(): boolean;
  /** The built pane has painted its first candles: the look goes in the pane's next frame. */
  handOver(): void;
}

/** The picture's code: a file of its own, so its paint needs none of the page's modules to have run. */
export type LookCode = () => Promise<LookView>;
type LookView = Pick<typeof import("./first-look-view"), "showFirstLook">;

/** The code the picture's file handed over, once it has run. */
let handed: LookView | null = null;
let arrive: (view: LookView) => void = () => {};
const arrived = new Promise<LookView>((resolve) => (arrive = resolve));

/** The picture's file tells it has run: the page's HTML runs that file as soon as it is in. */
export function lookViewArrived(view: LookView): void {
  handed = view;
  arrive(view);
}

/**
 * The picture's code as soon as its file has run, or as `load` gives it, whichever comes first.
 * The page's HTML runs the file as soon as it is in and parsed. Loaded with import() alone, it ran
 * some 10 to 20 ms after the first bars' answer: the browser hands a module to import() in
 * several steps, each queued behind the tasks that take in the answer's pieces (a hundred or so
 * for 3,000 bars), so the look waited for its code after its bars were in. A page built without
 * that script (the development server) still gets the code from `load`.
 */
export function lookViewCode(load: LookCode): LookCode {
  // Once handed over, import() is not asked: its steps would only queue behind the answer's pieces.
  return () => (handed ? Promise.resolve(handed) : Promise.race([arrived, load()]));
}

/** Starts the first look of the window's first chart, if its start qualifies. */
export function firstLook(first: FirstRequests, store: LocalStore, windowId: string, loadCode: LookCode): FirstLook {
  let due = () => {};
  const restDue = new Promise<void>((resolve) => (due = resolve));
  let settle = () => {};
  const settled = new Promise<void>((resolve) => (settle = resolve));
  // The page's files are due no later than its start: resolved first, what waits on `restDue`
  // runs before what waits on `settled`.
  const done = () => {
    due();
    settle();
  };
  /** The page's start went ahead: a look not yet shown is not shown. */
  let given = false;
  let spent = false;
  let coreTimer: ReturnType<typeof setTimeout> | undefined;
  const giveUp = () => {
    given = true;
    done();
  };
  const cap = setTimeout(giveUp, FIRST_LOOK_WAIT_MS);
  const finish = () => {
    clearTimeout(cap);
    clearTimeout(coreTimer);
    done();
  };
  let remove: (() => void) | null = null;
  const stored = storedLook(store, windowId);
  if ("no" in storedPlainChart(stored, null)) finish();
  else {
    // Asked for once the first bars are, while the core answers (the page's HTML has the file
    // run as soon as it is in, which is usually sooner: see lookViewCode).
    const code = first.asked(FIRST_LOOK_WAIT_MS).then(loadCode);
    code.catch(() => {});
    let answered = false;
    // A slow core holds the look about as long as it would have held the page's frame, counted from
    // when the page could be built: the frame's wait for the core's first answer (the first bars
    // are asked for on it for a new user, at once for a remembered chart), then its wait for the
    // bars, end to end.
    void documentReady()
      .then(() => {
        const readyAt = performance.now();
        setTimeout(() => answered || due(), PAGE_BUILD_MS);
        return Promise.race([first.asked(FIRST_LOOK_WAIT_MS).then(() => true), delay(PAGE_BUILD_MS + FRAME_WAIT_MS).then(() => false)]).then((asked) =>
          asked ? Math.max(0, readyAt + PAGE_BUILD_MS + FRAME_WAIT_MS + FIRST_BARS_WAIT_MS - performance.now()) : 0,
        );
      })
      .then((left) => {
        const out = () => {
          if (answered || given) return;
          spent = true;
          giveUp();
        };
        if (left > 0) coreTimer = setTimeout(out, left);
        else out();
      });
    void first
      .firstChart()
      .then(async (chart) => {
        if (!chart || given) return;
        answered = true;
        clearTimeout(coreTimer);
        const symbols = symbolList(chart.symbols);
        const plan = planFirstLook(stored, chart, symbols);
        if ("no" in plan) return;
        const [view] = await Promise.all([code, documentReady()]);
        if (given) return;
        const count = new DataView(chart.bars).getUint32(BARS_COUNT_AT, true);
        if (count === 0 || chart.bars.byteLength < FRAME_HEADER_BYTES + count * BAR_FIELDS * 8) return;
        remove = view.showFirstLook(plan, new Float64Array(chart.bars, FRAME_HEADER_BYTES, count * BAR_FIELDS), finish);
      })
      .catch((e: unknown) => console.error("the first look at the chart failed", e))
      .finally(() => remove === null && finish());
  }
  return {
    settled,
    restDue,
    waitsSpent: () => spent,
    handOver() {
      given = true;
      // The chart's watermark follows its first candles by a frame: the look goes in that frame,
      // once the pane's picture is whole.
      requestAnimationFrame(() => {
        remove?.();
        remove = null;
      });
    },
  };
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Where a bars answer's header gives its count of bars. */
const BARS_COUNT_AT = 8;

function symbolList(text: string): SymbolInfo[] | null {
  try {
    const v = JSON.parse(text) as { t?: unknown; list?: unknown };
    return v.t === "symbols" && Array.isArray(v.list) ? (v.list as SymbolInfo[]) : null;
  } catch {
    return null;
  }
}
