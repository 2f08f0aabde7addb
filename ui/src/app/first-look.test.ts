import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SymbolInfo, TerminalInfo } from "../core/records";
import { LocalStore } from "../core/storage";
import { TF_H1, TF_M1 } from "../engine/timeframes";
import { MemoryStorage } from "../../tests/fixtures/memory-storage";
import type { FirstChart, FirstRequests } from "./first-requests";
import { FIRST_BARS_WAIT_MS, FRAME_WAIT_MS } from "./frame-waits";
import { firstLook, lookViewArrived, lookViewCode, PAGE_BUILD_MS, planFirstLook, storedLook } from "./first-look";

const REAL = { id: "real", name: "Broker MT5", company: "Broker", connected: true, cached: true, synthetic: false } as unknown as TerminalInfo;
const sym = (name: string, selected = false): SymbolInfo => ({ name, desc: `${name} desc`, path: "", digits: 2, selected });
const SYMBOLS = [sym("EURUSD"), sym("XAUUSD")];
const WS_KEY = "zentavira.workspace.v1:main";

const workspace = (chart: Record<string, unknown>, layout = "1") => JSON.stringify({ tabs: [{ layout, active: 0, charts: [chart] }], activeTab: 0 });
const remembered = (symbol = "EURUSD", tf = TF_H1) => ({ selection: { term: "real", symbol, tf } });

/** The first chart as the first requests hand it over. */
function firstChart(remembered: boolean, symbol: string, terminals: TerminalInfo[] = [REAL], tf = TF_H1): FirstChart {
  return { selection: { term: "real", symbol, tf }, remembered, terminals, bars: new ArrayBuffer(16), symbols: "" };
}

describe("whether the window's first chart is drawn before the page is built", () => {
  // Each case: the storage, the first chart's answers, and the look's chart type or why there is none.
  it.each<[string, Record<string, string>, FirstChart, readonly SymbolInfo[] | null, string]>([
    ["a new user's pick", {}, firstChart(false, "XAUUSD"), SYMBOLS, "candles"],
    ["a remembered plain chart, with its type", { [WS_KEY]: workspace({ ...remembered(), chartType: "line" }) }, firstChart(true, "EURUSD"), SYMBOLS, "line"],
    ["chart preferences of any kind", { [WS_KEY]: workspace(remembered()), "zentavira.chart-prefs.v1": '{"countdown":false,"legendOhlc":false}' }, firstChart(true, "EURUSD"), SYMBOLS, "candles"],
    ["a dark theme", { "zentavira.settings.v1": '{"theme":"dark"}' }, firstChart(false, "XAUUSD"), SYMBOLS, "candles"],
    ["drawings of another symbol", { [WS_KEY]: workspace(remembered()), "zentavira.drawings.v1:real|XAUUSD": '[{"id":"d"}]' }, firstChart(true, "EURUSD"), SYMBOLS, "candles"],
    ["an indicator", { [WS_KEY]: workspace({ ...remembered(), indicators: [{ uid: "u", def: "sma", params: {} }] }) }, firstChart(true, "EURUSD"), SYMBOLS, "studies"],
    ["a script", { [WS_KEY]: workspace({ ...remembered(), scripts: [{ uid: "u", scriptId: "s", params: {} }] }) }, firstChart(true, "EURUSD"), SYMBOLS, "studies"],
    ["a compared symbol", { [WS_KEY]: workspace({ ...remembered(), compare: [{ term: "real", symbol: "XAUUSD" }] }) }, firstChart(true, "EURUSD"), SYMBOLS, "studies"],
    ["a terminal indicator", { [WS_KEY]: workspace({ ...remembered(), mt5: ["Examples\\MACD"] }) }, firstChart(true, "EURUSD"), SYMBOLS, "studies"],
    ["several charts", { [WS_KEY]: workspace(remembered(), "2h") }, firstChart(true, "EURUSD"), SYMBOLS, "several charts"],
    ["price-built bars", { [WS_KEY]: workspace({ ...remembered(), chartType: "renko" }) }, firstChart(true, "EURUSD"), SYMBOLS, "chart type"],
    ["a footprint", { [WS_KEY]: workspace({ ...remembered(), chartType: "footprint" }) }, firstChart(true, "EURUSD"), SYMBOLS, "chart type"],
    ["a drawing", { [WS_KEY]: workspace(remembered()), "zentavira.drawings.v1:real|EURUSD": '[{"id":"d"}]' }, firstChart(true, "EURUSD"), SYMBOLS, "drawings"],
    ["an alert of the symbol", { [WS_KEY]: workspace(remembered()), "zentavira.alerts.v1": '[{"symbol":"EURUSD"}]' }, firstChart(true, "EURUSD"), SYMBOLS, "alerts or trades"],
    ["a practice trade of the symbol", { "zentavira.paper.v1": '{"positions":[{"key":"real|XAUUSD"}]}' }, firstChart(false, "XAUUSD"), SYMBOLS, "alerts or trades"],
    ["a display zone", { "zentavira.settings.v1": '{"timeZone":"utc"}' }, firstChart(false, "XAUUSD"), SYMBOLS, "display zone"],
    ["an older profile's remembered chart", { "zentavira.selection": '{"term":"real","symbol":"EURUSD","tf":16385}' }, firstChart(true, "EURUSD"), SYMBOLS, "older profile"],
    ["an older settings' chart type", { "zentavira.settings.v1": '{"chartType":"line"}' }, firstChart(false, "XAUUSD"), SYMBOLS, "older settings"],
    ["a pick other than the likely one", {}, firstChart(false, "XAUUSD"), [sym("EURUSD", true), sym("XAUUSD")], "another pick"],
    ["a symbol the list lacks", { [WS_KEY]: workspace(remembered("GBPUSD")) }, firstChart(true, "GBPUSD"), SYMBOLS, "unknown symbol"],
    ["no symbol list", {}, firstChart(false, "XAUUSD"), null, "no symbol list"],
    ["a terminal not connected", { [WS_KEY]: workspace(remembered()) }, firstChart(true, "EURUSD", [{ ...REAL, connected: false }]), SYMBOLS, "terminal not connected"],
    ["bars of another chart than the stored one", { [WS_KEY]: workspace(remembered("EURUSD", TF_M1)) }, firstChart(true, "EURUSD"), SYMBOLS, "another chart"],
  ])("%s", (_, storage, chart, symbols, expected) => {
    const stored = storedLook(new LocalStore(new MemoryStorage(storage), null), "main");
    const plan = planFirstLook(stored, chart, symbols);
    expect("no" in plan ? plan.no : plan.chartType).toBe(expected);
  });

  it("draws the chart with what the window stored: its terminal, its symbol, its settings and preferences", () => {
    const storage = { [WS_KEY]: workspace(remembered()), "zentavira.settings.v1": '{"volume":false,"theme":"dark"}', "zentavira.chart-prefs.v1": '{"precision":3}' };
    const plan = planFirstLook(storedLook(new LocalStore(new MemoryStorage(storage), null), "main"), firstChart(true, "EURUSD"), SYMBOLS);
    expect(plan).toMatchObject({
      selection: { term: "real", symbol: "EURUSD", tf: TF_H1 },
      terminal: REAL,
      symbol: SYMBOLS[0],
      settings: { volume: false, theme: "dark" },
      prefs: { precision: 3, legendOhlc: true },
    });
  });
});

describe("how long a slow core holds the page's start for the first look", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    // The document and its style sheets are in from the start.
    vi.stubGlobal("document", { readyState: "complete", querySelectorAll: () => [] });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  /** A new user's first chart (XAUUSD, the likely pick) with one bar. */
  const answers = (): FirstChart => {
    const bars = new ArrayBuffer(16 + 6 * 8);
    new DataView(bars).setUint32(8, 1, true);
    return { ...firstChart(false, "XAUUSD"), bars, symbols: JSON.stringify({ t: "symbols", list: SYMBOLS }) };
  };
  /** First requests whose bars are asked for at `askedAt` and whose answers are all in at `answeredAt` (null: never). */
  const requests = (askedAt: number | null, answeredAt: number | null, chart: FirstChart | null = answers()): FirstRequests => {
    const at = <T>(ms: number | null, v: T) => new Promise<T>((resolve) => ms !== null && setTimeout(() => resolve(v), ms));
    const asked = at(askedAt, undefined);
    const charted = at(answeredAt, chart);
    return {
      connecting: () => Promise.resolve(),
      asked: (cap) => Promise.race([asked, at(cap, undefined)]),
      answered: () => charted.then(() => {}),
      takeSocket: () => null,
      firstChart: () => charted,
    };
  };

  /** The latest the look waits for the bars to be asked for, and then for their answers. */
  const WAIT_ASKED = PAGE_BUILD_MS + FRAME_WAIT_MS;
  const WAIT_ANSWERED = WAIT_ASKED + FIRST_BARS_WAIT_MS;
  // Each case: when the bars are asked for and answered (ms after the start, null: never), and
  // then when the page's start goes ahead, whether the look was shown, whether the page's frame
  // still waits for the core, and when the page's files are asked for.
  it.each<[string, number | null, number | null, FirstChart | null, number, boolean, boolean, number]>([
    ["answers in time", 20, 60, answers(), 60, true, true, 60],
    ["answers late in the bars' wait", WAIT_ASKED - 10, WAIT_ANSWERED - 10, answers(), WAIT_ANSWERED - 10, true, true, PAGE_BUILD_MS],
    ["no terminal list", null, null, null, WAIT_ASKED, false, false, PAGE_BUILD_MS],
    ["terminals listed, bars never answered", 30, null, null, WAIT_ANSWERED, false, false, PAGE_BUILD_MS],
    ["bars answered after the frame's waits", 30, WAIT_ANSWERED + 50, answers(), WAIT_ANSWERED, false, false, PAGE_BUILD_MS],
    ["no core (nothing to ask, no chart)", 5, 5, null, 5, false, true, 5],
  ])("%s", async (_, askedAt, answeredAt, chart, settlesAt, shown, frameWaits, restAt) => {
    let drawn = false;
    const look = firstLook(requests(askedAt, answeredAt, chart), new LocalStore(new MemoryStorage({}), null), "main", () =>
      Promise.resolve({
        showFirstLook: (_plan, _bars, painted) => {
          drawn = true;
          painted();
          return () => {};
        },
      }),
    );
    let settled = -1;
    const start = performance.now();
    let rest = -1;
    void look.settled.then(() => (settled = performance.now() - start));
    void look.restDue.then(() => (rest = performance.now() - start));
    await vi.advanceTimersByTimeAsync(1_000);
    expect({ settled, drawn, frameWaits: !look.waitsSpent(), rest }).toEqual({ settled: settlesAt, drawn: shown, frameWaits, rest: restAt });
  });
});

describe("where the look's code comes from", () => {
  const view = (name: string) => ({ showFirstLook: Object.assign(() => () => {}, { view: name }) });
  // In this order: the file's hand-over is once per page, and stays.
  it("takes it from import() while the page's HTML has not run the look's file", async () => {
    const imported = view("imported");
    expect(await lookViewCode(() => Promise.resolve(imported))()).toBe(imported);
  });
  it("takes the code the look's file handed over, without waiting for import()", async () => {
    const handed = view("handed");
    lookViewArrived(handed);
    expect(await lookViewCode(() => new Promise(() => {}))()).toBe(handed);
    // An import() that fails after the hand-over changes nothing.
    expect(await lookViewCode(() => new Promise((_, reject) => setTimeout(() => reject(new Error("gone")), 0)))()).toBe(handed);
  });
});
