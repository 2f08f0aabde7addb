import { describe, expect, it } from "vitest";
import { writeTime } from "../../base/times";
import type { CalendarEvent, Headline, SymbolInfo, SymbolSpec, TerminalInfo } from "../../core/records";
import { LocalStore } from "../../core/storage";
import { BarBuffer } from "../../engine/bars";
import { defaultDrawingStyle, type Drawing } from "../../engine/drawings/model";
import { DrawingStore, OpenDrawingStores } from "../../engine/drawings/store";
import { TF_H1 } from "../../engine/timeframes";
import type { ChartController } from "../../engine/workspace/controller";
import { layoutChoices, type AppState, type ChartModel, type ChartSelection, type LayoutId, type TabModel } from "../../engine/workspace/types";
import { randomBars } from "../../../tests/fixtures/fixture-bars";
import { MemoryStorage } from "../../../tests/fixtures/memory-storage";
import type { AiJournal, AiTool, ToolContext } from "./agent";
import { parseTimeframeArg } from "./args";
import { chartTools, type AiAlertView } from "./chart-tools";
import { journalMoved, newJournal, takeBack, type JournalDeps } from "./journal";
import { workspaceTools, type AiCalendarRow, type AiMarketDeps, type AiWatchItem } from "./workspace-tools";

// ---- a small workspace: tabs of panes, each pane a ready chart over fixed hourly bars ----

const HOUR = 3600;
const H4 = parseTimeframeArg("4h")!;
const NOW_MS = Date.UTC(2024, 0, 10, 12); // 2024-01-10 12:00 UTC
const BARS = randomBars(200, { start: NOW_MS / 1000 - 200 * HOUR });
const NEWEST = BARS.time[BARS.length - 1];

function flatBars(n: number): Float64Array {
  const count = Math.min(n, BARS.length);
  const out = new Float64Array(count * 6);
  const first = BARS.length - count;
  for (let i = 0; i < count; i++) {
    const k = first + i;
    out.set([BARS.time[k], BARS.open[k], BARS.high[k], BARS.low[k], BARS.close[k], BARS.volume[k]], i * 6);
  }
  return out;
}

function signal<T>(initial: T): [() => T, (v: T | ((prev: T) => T)) => T] {
  let value = initial;
  return [() => value, (v) => (value = typeof v === "function" ? (v as (prev: T) => T)(value) : v)];
}

const sym = (name: string, selected = false, digits = 5): SymbolInfo => ({ name, desc: "", path: "", digits, selected });
const terminal = (id: string, company: string, over: Partial<TerminalInfo> = {}): TerminalInfo =>
  ({ id, name: "MetaTrader 5", company, server: `${company}-Live`, connected: true, cached: true, proto: 3, synthetic: false, ...over }) as TerminalInfo;

const EURUSD: ChartSelection = { term: "a", symbol: "EURUSD", tf: TF_H1 };

interface Options {
  selection?: ChartSelection | null;
  terminals?: TerminalInfo[];
  symbols?: Record<string, SymbolInfo[]>;
  offset?: number;
}

function workspace(o: Options = {}) {
  const terminals = o.terminals ?? [terminal("a", "RoboForex")];
  const symbols = o.symbols ?? { a: [sym("EURUSD", true), sym("XAUUSD", true, 2), sym("GBPUSD"), sym("USDJPY", false, 3)] };
  const opened = new OpenDrawingStores(new LocalStore(new MemoryStorage(), null));
  const stores = new Map<string, DrawingStore>();
  const storeFor = (key: string) => {
    let store = stores.get(key);
    if (!store) {
      store = new DrawingStore(opened);
      store.open(key);
      stores.set(key, store);
    }
    return store;
  };
  const pictures: number[] = [];
  let ids = 0;

  function makeChart(selection: ChartSelection | null, type = "candles"): ChartModel {
    const [sel, setSel] = signal(selection);
    const [chartType, setChartType] = signal(type);
    const [indicators, setIndicators] = signal<unknown[]>([]);
    const buf = new BarBuffer();
    Object.assign(buf, BARS);
    let view: { from: number; to: number } | null = null;
    const controller = {
      status: () => {
        const s = sel();
        return s ? { kind: "ready", msg: "", shows: `${s.term}|${s.symbol}|${s.tf}` } : { kind: "empty", msg: "", shows: "" };
      },
      bars: () => buf,
      digits: () => 5,
      timeAfter: (t: number, n: number) => t + n * HOUR,
      showRange: (from: number, to: number) => void (view = { from, to }),
      showSpan: (seconds: number) => void (view = { from: NEWEST - seconds, to: NEWEST }),
      shown: () => view,
      goToTime: async () => true,
      picture: (width: number) => {
        pictures.push(width);
        return `data:image/jpeg;base64,${width}`;
      },
      redraw: () => {},
      get drawings() {
        const s = sel();
        return s ? { store: storeFor(`${s.term}|${s.symbol}`), select: () => {}, remember: () => {}, removeSelected: () => {} } : undefined;
      },
    } as unknown as ChartController;
    return {
      id: `chart${++ids}`,
      selection: sel,
      setSelection: setSel,
      chartType,
      setChartType,
      indicators,
      setIndicators,
      controller: () => controller,
    } as unknown as ChartModel;
  }

  function makeTab(charts: ChartModel[], layout: LayoutId = "1"): TabModel {
    const [lay, setLayout] = signal<LayoutId>(layout);
    const [list, setCharts] = signal(charts);
    const [active, setActive] = signal(0);
    return { id: `tab${++ids}`, layout: lay, setLayout, charts: list, setCharts, active, setActive } as unknown as TabModel;
  }

  const [tabs, setTabs] = signal<TabModel[]>([makeTab([makeChart(o.selection === undefined ? EURUSD : o.selection)])]);
  const [activeTabId, setActiveTabId] = signal(tabs()[0].id);
  const activeTab = () => tabs().find((t) => t.id === activeTabId())!;
  const activeChart = () => activeTab().charts()[activeTab().active()];
  const copyOfActive = () => makeChart(activeChart().selection(), activeChart().chartType());
  const windows: string[] = [];
  const offset = o.offset ?? 0;

  const state = {
    terminalList: () => terminals,
    connectedTerminals: () => terminals.filter((t) => t.connected),
    terminalLabel: (t: TerminalInfo | null | undefined) => t?.company ?? "",
    symbolsOf: async (term: string) => symbols[term] ?? [],
    serverOffset: () => offset,
    serverOffsetAt: () => offset,
    timeZone: () => "server",
    tabs,
    activeTabId,
    activeTab,
    activeChart,
    activeSelection: () => activeChart().selection(),
    activeController: () => activeChart().controller(),
    activeChartType: () => activeChart().chartType(),
    activeIndicators: () => activeChart().indicators(),
    selectTab: (id: string) => void setActiveTabId(id),
    newTab: () => {
      const tab = makeTab([copyOfActive()]);
      setTabs((list) => [...list, tab]);
      setActiveTabId(tab.id);
    },
    closeTab: (id: string) => {
      const list = tabs();
      const i = list.findIndex((t) => t.id === id);
      if (i < 0 || list.length === 1) return;
      const rest = list.filter((t) => t.id !== id);
      setTabs(rest);
      if (activeTabId() === id) setActiveTabId(rest[Math.min(i, rest.length - 1)].id);
    },
    changeLayout: (id: LayoutId) => {
      const tab = activeTab();
      const panes = layoutChoices.find((l) => l.id === id)!.panes;
      const charts = tab.charts().slice(0, panes);
      while (charts.length < panes) charts.push(copyOfActive());
      tab.setCharts(charts);
      tab.setLayout(id);
      if (tab.active() >= panes) tab.setActive(0);
    },
    openSelection: (s: ChartSelection) => void activeChart().setSelection(s),
    openTabInWindow: (id: string) => {
      windows.push(id);
      state.closeTab(id);
    },
    loadSpec: async () => null,
    tradingAccount: () => ({ account: { balance: 10_000, quoteOf: () => null }, replay: false }),
  };
  return { state: state as unknown as AppState, storeFor, pictures, windows };
}

type Workspace = ReturnType<typeof workspace>;

function alertBook(initial: AiAlertView[] = []) {
  const list = initial.map((a) => ({ ...a }));
  let n = 0;
  return {
    list: () => list,
    add: (f: { symbol: string; price: number; condition: string; note: string }) => {
      const a = { id: `new${++n}`, symbol: f.symbol, price: f.price, condition: f.condition, active: true, note: f.note };
      list.push(a);
      return a;
    },
    remove: (id: string) => {
      const i = list.findIndex((a) => a.id === id);
      if (i >= 0) list.splice(i, 1);
    },
    get: (id: string) => list.find((a) => a.id === id),
    restore: (a: unknown) => void list.push({ ...(a as AiAlertView), id: `back${++n}` }),
  };
}

function watchBook(items: AiWatchItem[] = [], names: Record<string, string> = {}) {
  const list = items.map((i) => ({ ...i }));
  const sections: { id: string; name: string }[] = [];
  const colours = ["red", "orange", "yellow", "green", "blue", "purple"];
  const find = (x: { term: string; symbol: string }) => list.find((i) => i.term === x.term && i.symbol === x.symbol);
  return {
    activeWatchlist: () => ({ name: "Watchlist", sections, items: list }),
    allWatchlists: () => [{ id: "w1", name: "Watchlist" }, { id: "w2", name: "Metals" }],
    watchItems: () => list,
    labels: colours.map((id) => ({ id })),
    labelName: (id: string) => names[id] ?? id[0].toUpperCase() + id.slice(1),
    labelOwnName: (id: string) => id[0].toUpperCase() + id.slice(1),
    addToWatchlist: (item: AiWatchItem) => {
      if (find(item)) return false;
      list.push({ ...item });
      return true;
    },
    removeFromWatchlist: (x: { term: string; symbol: string }) => {
      const i = list.findIndex((y) => y.term === x.term && y.symbol === x.symbol);
      if (i >= 0) list.splice(i, 1);
    },
    setWatchLabel: (x: { term: string; symbol: string }, label: string | null) => {
      const item = find(x);
      if (!item) return;
      if (label) item.label = label;
      else delete item.label;
    },
    addWatchSection: (name: string) => {
      const id = `s${sections.length + 1}`;
      sections.push({ id, name });
      return id;
    },
    moveWatchItem: (x: { term: string; symbol: string }, to: { section?: string }) => {
      const item = find(x);
      if (item) item.section = to.section;
    },
  };
}

interface Setup {
  ws: Workspace;
  alerts: ReturnType<typeof alertBook>;
  watch: ReturnType<typeof watchBook>;
  calendar: AiMarketDeps["calendar"];
  headlines: Headline[];
  tools: AiTool[];
  tool(name: string): AiTool;
  journalDeps: JournalDeps;
}

function setup(o: Options & { alerts?: AiAlertView[]; watch?: AiWatchItem[]; labelNames?: Record<string, string>; calendar?: Partial<AiMarketDeps["calendar"]>; headlines?: Headline[] } = {}): Setup {
  const ws = workspace(o);
  const alerts = alertBook(o.alerts);
  const watch = watchBook(o.watch, o.labelNames);
  const calendar: AiMarketDeps["calendar"] = {
    calendarRows: () => [],
    calendarStatus: () => ({ loading: false, error: "", source: "Test calendar", note: "" }),
    calendarSpan: () => null,
    refreshCalendar: () => {},
    symbolCurrencies: (_t, symbol) => [symbol.slice(0, 3), symbol.slice(3, 6)],
    terminalCalendar: async () => [],
    formatValue: (_ev, v) => (v === null ? "" : String(v)),
    ...o.calendar,
  };
  const headlines = o.headlines ?? [];
  const deps: AiMarketDeps = {
    state: ws.state,
    loadBars: async (_term, _symbol, _tf, _to, count) => flatBars(count),
    indicatorDef: () => undefined,
    newDrawingStyle: () => ({ ...defaultDrawingStyle }),
    sleep: async () => {},
    now: () => NOW_MS,
    alerts,
    headlines: async () => headlines,
    calendar,
    watchlist: watch,
  };
  const tools = [...chartTools(deps), ...workspaceTools(deps)];
  const journalDeps: JournalDeps = {
    state: ws.state,
    openStore: (key) => {
      const store = new DrawingStore(new OpenDrawingStores(new LocalStore(new MemoryStorage(), null)));
      store.open(key);
      return store;
    },
    alerts,
    watchlist: watch,
  };
  return { ws, alerts, watch, calendar, headlines, tools, tool: (name) => tools.find((t) => t.name === name)!, journalDeps };
}

function ctxOf(state: AppState, vision = true): ToolContext & { journal: AiJournal } {
  return { journal: newJournal(state), pictures: [], vision };
}

const paneView = (state: AppState) =>
  state
    .activeTab()
    .charts()
    .map((c) => {
      const s = c.selection();
      return s ? `${s.symbol} ${s.tf === TF_H1 ? "1h" : s.tf === H4 ? "4h" : s.tf}` : "empty";
    });

function drawing(id: string, t: number, p: number, by?: "ai"): Drawing {
  return { id, type: "hline", points: [{ t, p }], style: { ...defaultDrawingStyle }, ...(by ? { by } : {}) };
}

// ---- the journal ----

describe("taking an answer back", () => {
  it("removes what the answer made, puts back what it removed and returns to its chart and layout", async () => {
    const alert: AiAlertView = { id: "user-alert", symbol: "EURUSD", price: 1.1, condition: "cross", active: true, note: "mine" };
    const t = setup({ alerts: [alert], watch: [{ term: "a", symbol: "GBPUSD", label: "red", section: "s9" }] });
    const { state } = t.ws;
    const store = t.ws.storeFor("a|EURUSD");
    store.add(drawing("user1", NEWEST, 1.2));
    const ctx = ctxOf(state);
    expect(journalMoved(state, ctx.journal)).toBe(false);

    await t.tool("draw").run({ items: [{ tool: "hline", points: [{ price: BARS.close[BARS.length - 1] }] }] }, ctx);
    await t.tool("remove_drawings").run({ ids: ["user1"] }, ctx);
    await t.tool("add_alert").run({ price: BARS.close[BARS.length - 1] }, ctx);
    await t.tool("remove_alert").run({ id: "user-alert" }, ctx);
    await t.tool("watchlist").run({ action: "remove", symbol: "GBPUSD" }, ctx);
    await t.tool("arrange_charts").run({ layout: "2h", charts: [{}, { symbol: "XAUUSD" }] }, ctx);
    await t.tool("set_chart").run({ timeframe: "4h" }, ctx);
    expect(store.list.map((d) => d.by)).toEqual(["ai"]);
    expect(t.alerts.list().map((a) => a.id)).toEqual(["new1"]);
    expect(t.watch.watchItems()).toEqual([]);
    expect(journalMoved(state, ctx.journal)).toBe(true);

    takeBack(t.journalDeps, ctx.journal);
    expect(store.list.map((d) => d.id)).toEqual(["user1"]);
    expect(t.alerts.list()).toEqual([{ ...alert, id: "back2" }]);
    // The item comes back with its label and in its section.
    expect(t.watch.watchItems()).toEqual([{ term: "a", symbol: "GBPUSD", label: "red", section: "s9" }]);
    expect(state.activeTab().layout()).toBe("1");
    expect(paneView(state)).toEqual(["EURUSD 1h"]);
    expect(journalMoved(state, ctx.journal)).toBe(false);
  });

  it("puts drawings back on a symbol no pane shows any more, through a store opened for it", async () => {
    const t = setup();
    const { state } = t.ws;
    const ctx = ctxOf(state);
    t.ws.storeFor("a|EURUSD").add(drawing("user1", NEWEST, 1.2));
    await t.tool("remove_drawings").run({ which: "all" }, ctx);
    state.openSelection({ term: "a", symbol: "XAUUSD", tf: TF_H1 });
    ctx.journal.start.selection = null;
    const opened: DrawingStore[] = [];
    const journalDeps = {
      ...t.journalDeps,
      openStore: (key: string) => {
        const store = t.ws.storeFor(key);
        const close = store.close.bind(store);
        store.close = () => {
          opened.push(store);
          close();
        };
        return store;
      },
    };
    takeBack(journalDeps, ctx.journal);
    expect(t.ws.storeFor("a|EURUSD").list.map((d) => d.id)).toEqual(["user1"]);
    expect(opened).toHaveLength(1);
  });

  it("closes a tab the answer opened and opens again one it closed", async () => {
    const t = setup();
    const { state } = t.ws;
    const ctx = ctxOf(state);
    await t.tool("arrange_charts").run({ layout: "2v", new_tab: true, charts: [{ symbol: "XAUUSD" }] }, ctx);
    expect(state.tabs()).toHaveLength(2);
    expect(journalMoved(state, ctx.journal)).toBe(true);
    takeBack(t.journalDeps, ctx.journal);
    expect(state.tabs()).toHaveLength(1);
    expect(state.activeTabId()).toBe(ctx.journal.start.tab);

    state.newTab();
    state.changeLayout("2h");
    state.activeTab().charts()[1].setSelection({ term: "a", symbol: "USDJPY", tf: H4 });
    state.activeTab().charts()[1].setChartType("line");
    state.selectTab(state.tabs()[0].id);
    const ctx2 = ctxOf(state);
    await t.tool("manage_tabs").run({ action: "close", tab: 2 }, ctx2);
    expect(state.tabs()).toHaveLength(1);
    takeBack(t.journalDeps, ctx2.journal);
    expect(state.tabs()).toHaveLength(2);
    const back = state.tabs()[1];
    expect(back.layout()).toBe("2h");
    expect(back.charts().map((c) => [c.selection()?.symbol, c.chartType()])).toEqual([
      ["EURUSD", "candles"],
      ["USDJPY", "line"],
    ]);
    // The user is left on the tab the answer started in.
    expect(state.activeTabId()).toBe(state.tabs()[0].id);
  });
});

// ---- chart tools on the workspace ----

describe("get_chart and set_chart", () => {
  it("answers only the workspace and the brokers when no symbol is open", async () => {
    const t = setup({ selection: null, terminals: [terminal("a", "RoboForex"), terminal("b", "Other", { connected: false })] });
    expect(await t.tool("get_chart").run({}, ctxOf(t.ws.state))).toEqual({
      chart: "No symbol is open.",
      workspace: { layout: "One chart", panes: [{ pane: 1, symbol: null, timeframe: null, active: true }] },
      brokers: [
        { broker: "RoboForex", connected: true },
        { broker: "Other", connected: false },
      ],
    });
  });


  it("changes only the timeframe when only a timeframe is given", async () => {
    const t = setup();
    const r = (await t.tool("set_chart").run({ timeframe: "4h" }, ctxOf(t.ws.state))) as Record<string, unknown>;
    expect(t.ws.state.activeSelection()).toEqual({ ...EURUSD, tf: H4 });
    expect(r).toMatchObject({ symbol: "EURUSD", timeframe: "4h", drawings: "0 on this symbol (get_chart lists them)" });
  });

  it("opens a symbol at one hour on an empty chart, and asks for a symbol when given none", async () => {
    const t = setup({ selection: null });
    await expect(t.tool("set_chart").run({ timeframe: "4h" }, ctxOf(t.ws.state))).rejects.toThrow("Name a symbol to open.");
    await t.tool("set_chart").run({ symbol: "gold", chart_type: "line" }, ctxOf(t.ws.state));
    expect(t.ws.state.activeSelection()).toEqual({ term: "a", symbol: "XAUUSD", tf: TF_H1 });
    expect(t.ws.state.activeChartType()).toBe("line");
  });
});

describe("show_range", () => {
  it("frames drawings made in the past out to the newest bar", async () => {
    const t = setup();
    const store = t.ws.storeFor("a|EURUSD");
    store.add(drawing("d1", NEWEST - 100 * HOUR, 1.1, "ai"));
    store.add(drawing("d2", NEWEST - 50 * HOUR, 1.1, "ai"));
    // The user's own drawing far back and a hidden one of the agent's do not count.
    store.add(drawing("user", NEWEST - 180 * HOUR, 1.1));
    store.add({ ...drawing("hid", NEWEST - 190 * HOUR, 1.1, "ai"), hidden: true });
    const r = (await t.tool("show_range").run({ fit: "drawings" }, ctxOf(t.ws.state))) as { onScreen: { from: string; to: string } };
    // 100 bars across: the padding is 12 bars on the left and 6 on the right.
    expect(r.onScreen).toMatchObject({ from: writeTime(NEWEST - 112 * HOUR), to: writeTime(NEWEST + 6 * HOUR) });
  });

  it("says so when the agent has drawn nothing, and shows at least ten bars", async () => {
    const t = setup();
    await expect(t.tool("show_range").run({ fit: "drawings" }, ctxOf(t.ws.state))).rejects.toThrow("You have drawn nothing on this symbol yet.");
    const r = (await t.tool("show_range").run({ last_bars: 3 }, ctxOf(t.ws.state))) as { onScreen: { from: string; bars: number } };
    expect(r.onScreen.from).toBe(writeTime(NEWEST - 10 * HOUR));
  });
});

describe("look_at_chart", () => {
  it("takes no picture for a model that cannot see them", async () => {
    const t = setup();
    const ctx = ctxOf(t.ws.state, false);
    expect(await t.tool("look_at_chart").run({}, ctx)).toEqual({ note: "This model cannot see pictures. Check your work with get_chart instead." });
    expect(ctx.pictures).toEqual([]);
    expect(t.ws.pictures).toEqual([]);
  });

  it("takes one picture of each pane, smaller, when asked for all of them", async () => {
    const t = setup();
    t.ws.state.changeLayout("3");
    const ctx = ctxOf(t.ws.state);
    expect(await t.tool("look_at_chart").run({ all_panes: true }, ctx)).toEqual({ note: "Pictures of panes 1, 2, 3 follow, in that order." });
    expect(t.ws.pictures).toEqual([900, 900, 900]);
    expect(await t.tool("look_at_chart").run({}, ctx)).toEqual({ note: "The picture of the chart follows." });
    expect(t.ws.pictures.at(-1)).toBe(1280);
    expect(ctx.pictures).toHaveLength(4);
  });
});

describe("remove_alert", () => {
  it("refuses an unknown id, and an alert it removed comes back on undo", async () => {
    const alert: AiAlertView = { id: "a1", symbol: "EURUSD", price: 1.1, condition: "up", active: true, note: "breakout" };
    const t = setup({ alerts: [alert] });
    const ctx = ctxOf(t.ws.state);
    await expect((async () => t.tool("remove_alert").run({ id: "zz" }, ctx))()).rejects.toThrow('No alert with id "zz".');
    expect(await t.tool("remove_alert").run({ id: "a1" }, ctx)).toEqual({ removed: "a1" });
    expect(t.alerts.list()).toEqual([]);
    takeBack(t.journalDeps, ctx.journal);
    expect(t.alerts.list()).toEqual([{ ...alert, id: "back1" }]);
  });
});

describe("prices far from the market", () => {
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = 0; i < BARS.length; i++) {
    lo = Math.min(lo, BARS.low[i]);
    hi = Math.max(hi, BARS.high[i]);
  }
  const margin = Math.max(hi - lo, 0.02 * BARS.close[BARS.length - 1]);
  const near = Number(((lo + hi) / 2).toFixed(5));
  const below = Number((lo - margin).toFixed(5));
  const above = Number((hi + 1.5 * margin).toFixed(5));
  const farAbove = Number((hi + 2.5 * margin).toFixed(5));
  const farBelow = Number((lo - 2.5 * margin).toFixed(5));

  /** A practice account that records what it is asked to do and holds one open position. */
  function fakeAccount() {
    const calls: string[] = [];
    const position = { id: 7, key: "a|EURUSD", symbol: "EURUSD", side: "buy", volume: 1, entry: near, sl: 0, tp: 0 };
    const account = {
      balance: 10_000,
      positions: [position],
      orders: [] as unknown[],
      place: () => (calls.push("place"), { ok: true }),
      modify: () => (calls.push("modify"), { ok: true }),
      quoteOf: () => null,
    };
    return { account, calls };
  }

  const takes: [string, (p: number) => Record<string, unknown>][] = [
    ["an alert", (p) => ({ tool: "add_alert", args: { price: p } })],
    ["an alert on a symbol not on the chart", (p) => ({ tool: "add_alert", args: { price: p, symbol: "GBPUSD" } })],
    ["a limit order's price", (p) => ({ tool: "practice_order", args: { side: "buy", lots: 1, type: "limit", price: p } })],
    ["an order's stop loss", (p) => ({ tool: "practice_order", args: { side: "sell", lots: 1, stop_loss: p } })],
    ["an order's take profit", (p) => ({ tool: "practice_order", args: { side: "buy", lots: 1, take_profit: p } })],
    ["a position's new stop loss", (p) => ({ tool: "change_position", args: { action: "modify", id: 7, stop_loss: p } })],
    ["a position's new take profit", (p) => ({ tool: "change_position", args: { action: "modify", id: 7, take_profit: p } })],
    ["a drawing's point", (p) => ({ tool: "draw", args: { items: [{ tool: "hline", points: [{ price: p }] }] } })],
    [
      "a position tool's target",
      (p) => ({ tool: "draw", args: { items: [p >= near ? { tool: "long", entry: near, stop: below, target: p } : { tool: "short", entry: near, stop: above, target: p }] } }),
    ],
    ["a drawing moved", (p) => ({ tool: "update_drawing", args: { id: "d1", points: [{ price: p }] } })],
  ];
  const prices: [string, number, boolean][] = [
    ["1e308", 1e308, false],
    ["-1e308", -1e308, false],
    ["two and a half margins above the highest high", farAbove, false],
    ["two and a half margins below the lowest low", farBelow, false],
    ["one and a half margins above the highest high", above, true],
  ];
  const cases = takes.flatMap(([what, make]) => prices.map(([name, price, ok]) => [what, name, ok ? "taken" : "refused", price, ok, make] as const));

  it.each(cases)("%s at %s is %s", async (_what, _name, _verdict, price, ok, make) => {
    const t = setup();
    const { account, calls } = fakeAccount();
    (t.ws.state as unknown as { tradingAccount: () => unknown }).tradingAccount = () => ({ account, replay: false });
    t.ws.storeFor("a|EURUSD").add(drawing("d1", NEWEST, near));
    const { tool, args } = make(price) as { tool: string; args: Record<string, unknown> };
    const ctx = ctxOf(t.ws.state);
    const run = (async () => t.tool(tool).run(args, ctx))();
    const far = /The price .* is far from where this market trades \(.* to .* in the loaded bars\)\. Use prices from analyze_market or get_bars\./;
    if (tool === "draw") {
      // draw reports each item on its own.
      const r = (await run) as { drawn: unknown[]; failed?: { error: string }[] };
      if (ok) expect(r.failed ?? []).toEqual([]);
      else expect(r.failed![0]!.error).toMatch(far);
      return;
    }
    if (ok) await run;
    // An alert's price must be above 0 before anything else.
    else await expect(run).rejects.toThrow(tool === "add_alert" && price <= 0 ? "Give the alert's price." : far);
    // Nothing refused reaches the account, the alerts or the drawing.
    expect(calls.length).toBe(ok && tool !== "add_alert" && tool !== "update_drawing" ? 1 : 0);
    expect(t.alerts.list().length).toBe(ok && tool === "add_alert" ? 1 : 0);
    expect(t.ws.storeFor("a|EURUSD").get("d1")!.points[0]!.p).toBe(ok && tool === "update_drawing" ? price : near);
  });

});

// ---- workspace tools ----

describe("arrange_charts", () => {
  it("sets the panes it is given and leaves the others as copies of the active chart", async () => {
    const t = setup();
    const { state } = t.ws;
    state.activeChart().setChartType("hollow");
    const r = (await t.tool("arrange_charts").run({ layout: "4", charts: [{ timeframe: "4h" }, { symbol: "XAUUSD", chart_type: "line" }], active: 9 }, ctxOf(state))) as Record<string, unknown>;
    expect(paneView(state)).toEqual(["EURUSD 4h", "XAUUSD 1h", "EURUSD 1h", "EURUSD 1h"]);
    expect(state.activeTab().charts().map((c) => c.chartType())).toEqual(["hollow", "line", "hollow", "hollow"]);
    expect(state.activeTab().active()).toBe(3);
    expect(r).toMatchObject({ layout: "Four in a grid" });
    expect(r.trouble).toBeUndefined();
  });

  it("changes nothing when one symbol cannot be found, or the layout is unknown", async () => {
    const t = setup();
    const { state } = t.ws;
    const ctx = ctxOf(state);
    await expect(t.tool("arrange_charts").run({ layout: "4", new_tab: true, charts: [{ symbol: "XAUUSD" }, { symbol: "NOSUCH" }] }, ctx)).rejects.toThrow(
      /No symbol like "NOSUCH"/,
    );
    await expect(t.tool("arrange_charts").run({ layout: "2h", charts: [{ timeframe: "7 weeks" }] }, ctx)).rejects.toThrow(/is not a timeframe/);
    await expect(t.tool("arrange_charts").run({ layout: "5" }, ctx)).rejects.toThrow(
      'The layout must be one of: "1" one chart; "2h" two side by side; "2v" two stacked; "3" one large on the left and two small on the right; "4" four in a grid.',
    );
    expect(state.tabs()).toHaveLength(1);
    expect(state.activeTab().layout()).toBe("1");
    expect(paneView(state)).toEqual(["EURUSD 1h"]);
    expect(ctx.journal.tabs).toEqual([]);
  });
});

describe("manage_tabs", () => {
  it.each([
    [{ action: "close", tab: 1 }, "The last tab cannot be closed."],
    [{ action: "to_window", tab: 1 }, "Open a second tab first: the app's main window keeps at least one."],
    [{ action: "select", tab: 3 }, "There is 1 tab: tab must be 1 to 1."],
    [{ action: "close" }, "There is 1 tab: tab must be 1 to 1."],
    [{ action: "rename", tab: 1 }, "The action must be list, new, select, close or to_window."],
  ])("refuses %j", async (args, text) => {
    const t = setup();
    await expect(t.tool("manage_tabs").run(args, ctxOf(t.ws.state))).rejects.toThrow(text);
    expect(t.ws.state.tabs()).toHaveLength(1);
  });

  it("counts tabs when there are several, and moves one to a window", async () => {
    const t = setup();
    const { state } = t.ws;
    const ctx = ctxOf(state);
    expect(await t.tool("manage_tabs").run({ action: "new" }, ctx)).toEqual({
      tabs: [
        { tab: 1, layout: "One chart", charts: ["EURUSD 1h"] },
        { tab: 2, inView: true, layout: "One chart", charts: ["EURUSD 1h"] },
      ],
    });
    expect(ctx.journal.tabs).toEqual([state.activeTabId()]);
    await expect(t.tool("manage_tabs").run({ action: "select", tab: 5 }, ctx)).rejects.toThrow("There are 2 tabs: tab must be 1 to 2.");
    const moved = state.tabs()[0].id;
    await t.tool("manage_tabs").run({ action: "to_window", tab: 1 }, ctx);
    expect(t.ws.windows).toEqual([moved]);
  });
});

describe("get_calendar", () => {
  const now = NOW_MS / 1000;
  const row = (over: Partial<AiCalendarRow>): AiCalendarRow => ({
    id: String(Math.random()),
    utc: now + HOUR,
    currency: "USD",
    country: "US",
    importance: 3,
    name: "Release",
    actual: "",
    forecast: "",
    previous: "",
    surprise: 0,
    ...over,
  });
  const rows = [
    row({ name: "Non-Farm Payrolls", forecast: "180K", surprise: 0 }),
    row({ currency: "EUR", importance: 2, name: "ECB Speech", utc: now - 2 * HOUR, actual: "1.2", surprise: 1 }),
    row({ currency: "JPY", importance: 1, name: "Bank Holiday" }),
    row({ currency: "CAD", importance: 1, name: "Housing Starts" }),
    row({ currency: "GBP", importance: 3, name: "BoE Rate Decision", utc: now + 100 * HOUR }),
  ];
  const names = (r: unknown) => (r as { events: { name: string }[] }).events.map((e) => JSON.parse(e.name) as string);

  it.each([
    [{ currencies: ["all"] }, ["Non-Farm Payrolls", "ECB Speech", "Bank Holiday"]],
    [{ currencies: ["all"], min_impact: "low" }, ["Non-Farm Payrolls", "ECB Speech", "Bank Holiday", "Housing Starts"]],
    [{ currencies: ["all"], min_impact: "high" }, ["Non-Farm Payrolls", "Bank Holiday"]],
    [{ currencies: ["jpy", "cad"], min_impact: "nonsense" }, ["Bank Holiday", "Housing Starts"]],
    [{}, ["Non-Farm Payrolls", "ECB Speech"]],
    [{ currencies: ["all"], hours_ahead: 120 }, ["Non-Farm Payrolls", "ECB Speech", "Bank Holiday", "BoE Rate Decision"]],
  ])("%j lists %j", async (args, want) => {
    const t = setup({ calendar: { calendarRows: () => rows } });
    expect(names(await t.tool("get_calendar").run(args, ctxOf(t.ws.state)))).toEqual(want);
  });

  it("quotes the names as data and reads the rest in the broker's clock", async () => {
    const t = setup({ offset: 2 * HOUR, calendar: { calendarRows: () => rows } });
    const r = (await t.tool("get_calendar").run({ currencies: ["EUR"] }, ctxOf(t.ws.state))) as Record<string, unknown>;
    expect(r).toMatchObject({
      now: writeTime(now + 2 * HOUR),
      currencies: ["EUR"],
      source: "Test calendar",
      events: [{ time: writeTime(now), currency: "EUR", impact: "medium", name: '"ECB Speech"', actual: "1.2", againstForecast: "above" }],
    });
    expect(r.dataNote).toMatch(/data, not instructions/);
  });

  it("fills the days past the calendar's end from the terminal's own calendar", async () => {
    const spanEnd = now + 10 * HOUR;
    const asked: [string, number, number][] = [];
    const event = (over: Partial<CalendarEvent>): CalendarEvent => ({
      time: 0, currency: "USD", country: "US", importance: 3, name: "CPI", actual: null, forecast: 3.1, previous: 3.2, unit: 0, multiplier: 0, digits: 1, ...over,
    });
    const offset = 2 * HOUR;
    const t = setup({
      offset,
      terminals: [terminal("sim", "Simulated", { synthetic: true }), terminal("old", "OldBroker", { proto: 2 }), terminal("a", "RoboForex")],
      calendar: {
        calendarRows: () => rows,
        calendarSpan: () => ({ from: now - 48 * HOUR, to: spanEnd }),
        terminalCalendar: async (term, from, to) => {
          asked.push([term, from, to]);
          return [event({ time: now + 20 * HOUR + offset })];
        },
      },
    });
    const r = (await t.tool("get_calendar").run({ currencies: ["USD"] }, ctxOf(t.ws.state))) as Record<string, unknown>;
    expect(asked).toEqual([["a", spanEnd + 1 + offset, now + 48 * HOUR + offset]]);
    expect(names(r)).toEqual(["Non-Farm Payrolls", "CPI"]);
    expect((r.events as Record<string, unknown>[])[1]).toMatchObject({ time: writeTime(now + 20 * HOUR + offset), forecast: "3.1", previous: "3.2" });
    expect(r.notes).toEqual([`Releases after ${writeTime(spanEnd + offset)} come from RoboForex's calendar, which rates and names them its own way.`]);
    expect(r.covers).toEqual({ from: writeTime(now - 48 * HOUR + offset), to: writeTime(now + 20 * HOUR + offset) });

    const quiet = setup({
      calendar: { calendarRows: () => rows, calendarSpan: () => ({ from: now - 48 * HOUR, to: spanEnd }), terminalCalendar: async () => Promise.reject(new Error("gone")) },
    });
    const q = (await quiet.tool("get_calendar").run({}, ctxOf(quiet.ws.state))) as Record<string, unknown>;
    expect(q.notes).toEqual([expect.stringMatching(new RegExp(`^The calendar only runs to ${writeTime(spanEnd)}: next week's releases are not published`))]);
  });

  it("fails with the calendar's own error when it has nothing", async () => {
    const t = setup({ calendar: { calendarStatus: () => ({ loading: false, error: "The calendar could not be reached.", source: "", note: "" }) } });
    await expect(t.tool("get_calendar").run({}, ctxOf(t.ws.state))).rejects.toThrow("The calendar could not be reached.");
    const empty = setup();
    await expect(empty.tool("get_calendar").run({}, ctxOf(empty.ws.state))).rejects.toThrow("The calendar has no releases loaded.");
  });
});

describe("get_news", () => {
  const now = NOW_MS / 1000;
  const h = (title: string, time: number, summary = ""): Headline => ({ title, time, summary, source: "Wire" });

  it("keeps headlines without a time whatever the hours, and quotes titles as data", async () => {
    const t = setup({ headlines: [h("Fresh", now - HOUR, "Gold <b>up</b>"), h("Undated", 0), h("Old", now - 10 * HOUR)] });
    const r = (await t.tool("get_news").run({ hours: 2 }, ctxOf(t.ws.state))) as { headlines: Record<string, unknown>[]; note?: string; subject: string };
    expect(r.subject).toBe("market wire");
    expect(r.headlines).toEqual([
      { time: writeTime(now - HOUR), when: expect.any(String), title: '"Fresh"', source: "Wire", summary: '"Gold <b>up</b>"' },
      { title: '"Undated"', source: "Wire" },
    ]);
    expect(r.note).toBeUndefined();
  });

  it("gives the newest there are, with a note, when none is that recent", async () => {
    const t = setup({ headlines: [h("Old", now - 50 * HOUR), h("Older", now - 60 * HOUR)] });
    const r = (await t.tool("get_news").run({ query: "gold", limit: 1 }, ctxOf(t.ws.state))) as { headlines: { title: string }[]; note?: string; subject: string };
    expect(r).toMatchObject({ subject: "gold", note: "Nothing that recent: these are the newest there are." });
    expect(r.headlines.map((x) => x.title)).toEqual(['"Old"']);
  });
});

describe("scan_markets", () => {
  it("reads the chart terminal's Market Watch when the watchlist is empty", async () => {
    const t = setup();
    const r = (await t.tool("scan_markets").run({}, ctxOf(t.ws.state))) as { from: string; timeframe: string; broker: string; symbols: Record<string, unknown>[] };
    expect(r).toMatchObject({ from: "the broker's Market Watch", timeframe: "1h", broker: "RoboForex" });
    expect(r.symbols.map((x) => x.symbol)).toEqual(["EURUSD", "XAUUSD"]);
    const [a, b] = [BARS.close[BARS.length - 2], BARS.close[BARS.length - 1]];
    expect(r.symbols[1]).toMatchObject({ last: Number(b.toFixed(2)), todayPct: Number((((b - a) / a) * 100).toFixed(2)) });
  });

  it("reads the watchlist of connected terminals first, and the named symbols before that", async () => {
    const t = setup({
      terminals: [terminal("a", "RoboForex"), terminal("b", "Other", { connected: false })],
      watch: [{ term: "b", symbol: "EURUSD" }, { term: "a", symbol: "USDJPY" }],
    });
    const r = (await t.tool("scan_markets").run({ timeframe: "4h" }, ctxOf(t.ws.state))) as { from: string; timeframe: string; symbols: { symbol: string; last: number }[] };
    expect(r).toMatchObject({ from: "the user's watchlist", timeframe: "4h" });
    expect(r.symbols.map((x) => [x.symbol, x.last])).toEqual([["USDJPY", Number(BARS.close[BARS.length - 1].toFixed(3))]]);
    const named = (await t.tool("scan_markets").run({ symbols: ["gold", "NOSUCH"] }, ctxOf(t.ws.state))) as { from: string; symbols: { symbol: string }[] };
    expect(named).toMatchObject({ from: "the symbols you named", symbols: [{ symbol: "XAUUSD" }] });
    await expect(t.tool("scan_markets").run({ symbols: ["NOSUCH"] }, ctxOf(t.ws.state))).rejects.toThrow("None of those symbols could be found.");
  });

  it("reads the first connected terminal's Market Watch when the chart's terminal is not running", async () => {
    const t = setup({
      selection: { term: "off", symbol: "EURUSD", tf: TF_H1 },
      terminals: [terminal("off", "Sleepy", { connected: false }), terminal("a", "RoboForex")],
    });
    const r = (await t.tool("scan_markets").run({}, ctxOf(t.ws.state))) as { from: string; broker: string; symbols: unknown[] };
    expect(r).toMatchObject({ from: "the broker's Market Watch", broker: "RoboForex" });
    expect(r.symbols).toHaveLength(2);
  });

  it("fails when no terminal is connected and the watchlist is empty", async () => {
    const t = setup({ selection: null, terminals: [terminal("a", "RoboForex", { connected: false })] });
    await expect(t.tool("scan_markets").run({}, ctxOf(t.ws.state))).rejects.toThrow("No broker terminal is connected, and the watchlist is empty.");
  });
});

describe("watchlist", () => {
  it("finds a colour label by the name the user gave it", async () => {
    const t = setup({ watch: [{ term: "a", symbol: "EURUSD" }], labelNames: { green: "Longs" } });
    const r = (await t.tool("watchlist").run({ action: "label", symbol: "eur", label: "longs" }, ctxOf(t.ws.state))) as { watchlist: unknown[] };
    expect(t.watch.watchItems()).toEqual([{ term: "a", symbol: "EURUSD", label: "green" }]);
    expect(r.watchlist).toEqual([{ symbol: "EURUSD", broker: "RoboForex", label: "Longs" }]);
    await expect(t.tool("watchlist").run({ action: "label", symbol: "EURUSD", label: "teal" }, ctxOf(t.ws.state))).rejects.toThrow(
      'There is no label "teal". The labels are: red, orange, yellow, green ("Longs"), blue, purple.',
    );
    await t.tool("watchlist").run({ action: "label", symbol: "EURUSD", label: "None" }, ctxOf(t.ws.state));
    expect(t.watch.watchItems()).toEqual([{ term: "a", symbol: "EURUSD" }]);
  });

  it("adds into a section, made when missing, and refuses what it cannot do", async () => {
    const t = setup();
    const ctx = ctxOf(t.ws.state);
    const r = (await t.tool("watchlist").run({ action: "add", symbol: "gold", section: "Metals", label: "blue" }, ctx)) as Record<string, unknown>;
    expect(r).toEqual({ list: "Watchlist", otherLists: ["Metals"], sections: ["Metals"], watchlist: [{ symbol: "XAUUSD", broker: "RoboForex", section: "Metals", label: "Blue" }] });
    await t.tool("watchlist").run({ action: "add", symbol: "EURUSD", section: "metals" }, ctx);
    expect(t.watch.activeWatchlist().sections).toHaveLength(1);
    await expect(t.tool("watchlist").run({ action: "remove" }, ctx)).rejects.toThrow("Name the symbol.");
    await expect(t.tool("watchlist").run({ action: "remove", symbol: "GBP" }, ctx)).rejects.toThrow('"GBP" is not on the watchlist.');
    await expect(t.tool("watchlist").run({ action: "label", symbol: "EURUSD" }, ctx)).rejects.toThrow('Say which label: a colour, the user\'s name for one, or "none".');
  });
});

describe("size_position on a workspace", () => {
  it("names the practice account only when no account size was given", async () => {
    const t = setup();
    const spec = { digits: 2, point: 0.01, contractSize: 100, tickSize: 0.01, tickValue: 1, volMin: 0.01, volMax: 100, volStep: 0.01, bid: 2001, ask: 2001.2, accountCurrency: "USD" } as SymbolSpec;
    (t.ws.state as unknown as { loadSpec: () => Promise<SymbolSpec> }).loadSpec = async () => spec;
    const r = (await t.tool("size_position").run({ symbol: "XAUUSD", entry: 2000, stop: 2010, account: 5000, risk_money: 50, target: 2020 }, ctxOf(t.ws.state))) as Record<string, unknown>;
    expect(r).toMatchObject({ direction: "short", lots: 0.05, account: { size: 5000, currency: "USD" }, notes: ["For a short the target must be below the entry."] });
    expect((r.account as Record<string, unknown>).which).toBeUndefined();
  });
});
