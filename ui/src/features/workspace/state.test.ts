import { createEffect, createRoot } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PracticeAccount } from "../../engine/practice/account";
import type { SymbolInfo, SymbolSpec, TerminalInfo, TermOutcome } from "../../core/records";
import { LocalStore } from "../../core/storage";
import type { BarHandler } from "../../core/wire";
import { eurusd, spec } from "../../../tests/fixtures/symbol-specs";
import { TF_D1, TF_H1 } from "../../engine/timeframes";
import type { AppClocks, AppCore, AppState, AppStateDeps, ChartState, Workspace } from "../../engine/workspace/types";
import { MemoryStorage } from "../../../tests/fixtures/memory-storage";
import { OFFSETS_KEY, WORKSPACE_KEY_PREFIX, createAppState, workspaceKey } from "./state";
import { SETTINGS_KEY } from "./settings";
import { TEMPLATES_KEY } from "./templates";
import { PRACTICE_KEY } from "./practice";

// ---- fakes of the endpoint client, the server clocks and the document ----

function terminal(over: Partial<TerminalInfo> = {}): TerminalInfo {
  return {
    id: "t1", name: "MetaTrader 5", installPath: "", servers: [], ready: true, bridgeInstalled: true,
    connected: true, online: true, cached: false, server: "Demo", company: "", gmtOffset: 7200, demo: true,
    synthetic: false, proto: 3, ticks: true, legacyBridge: false, running: true, hidden: false, managed: false,
    serviceListed: true, bridgeCurrent: true,
    ...over,
  };
}

class FakeCore implements AppCore {
  onStatus: (open: boolean) => void = () => {};
  onTerminals: (list: TerminalInfo[]) => void = () => {};
  symbolCalls: string[] = [];
  symbolResult: (term: string) => Promise<SymbolInfo[]> = async () => [];
  specResult: (term: string, symbol: string) => Promise<SymbolSpec> = async () => eurusd;
  started: { term: string; show: string }[] = [];
  startResult: (term: string) => Promise<TermOutcome> = async () => ({ ok: true, msg: "", needsRestart: false });
  prefs: boolean[] = [];
  subs = new Map<string, BarHandler>();

  symbols(term: string) {
    this.symbolCalls.push(term);
    return this.symbolResult(term);
  }
  spec(term: string, symbol: string) {
    return this.specResult(term, symbol);
  }
  termStart(term: string, show: "hidden" | "minimised" | "normal") {
    this.started.push({ term, show });
    return this.startResult(term);
  }
  termPrefs(closeOnExit: boolean) {
    this.prefs.push(closeOnExit);
  }
  subscribe(term: string, symbol: string, _tf: number, handlers: BarHandler) {
    const key = `${term}|${symbol}`;
    this.subs.set(key, handlers);
    return () => void this.subs.delete(key);
  }
}

function fakeClocks(models: Record<string, number> = {}): AppClocks & { learned: [string, number, boolean][] } {
  const learned: [string, number, boolean][] = [];
  return {
    learned,
    clockModel: (t) => (t in models ? { offset: models[t] } : undefined),
    clockOffsetAt: (t) => models[t] ?? 0,
    learnServerOffset: (t, off, check) => void learned.push([t, off, check]),
    displayShiftFor: (choice, t, s) => (choice === "utc" ? -(models[t] ?? 0) : 0) + 0 * s,
    displayOffsetFor: (choice, t) => (choice === "utc" ? 0 : (models[t] ?? 0)),
    displayToServerFor: (_c, _t, time) => time,
  };
}

function fakeDocument() {
  const attrs: Record<string, string> = {};
  const vars: Record<string, string> = {};
  const doc = {
    documentElement: {
      setAttribute: (k: string, v: string) => void (attrs[k] = v),
      style: {
        setProperty: (k: string, v: string) => void (vars[k] = v),
        removeProperty: (k: string) => void delete vars[k],
      },
    },
    defaultView: null,
  };
  return { doc: doc as unknown as Document, attrs, vars };
}

let storage: MemoryStorage;
let core: FakeCore;
const built: AppState[] = [];
const stores: LocalStore[] = [];

/** Other windows hear a write through their page's storage event. */
function notifyStorageChange(key: string): void {
  for (const st of stores) st.notifyChange(key);
}

/** A window's page: its own storage helper over the profile's one storage. */
function make(over: Partial<AppStateDeps> = {}): AppState {
  const store = new LocalStore(storage, null);
  stores.push(store);
  const s = createAppState({ core, store, windowId: "main", document: null, clocks: fakeClocks(), openWindow: () => {}, ...over });
  built.push(s);
  return s;
}

const stored = <T = unknown>(key: string): T => JSON.parse(storage.getItem(key) ?? "null") as T;
const chart = (over: Partial<ChartState> = {}): ChartState => ({
  selection: null, chartType: "candles", indicators: [], scripts: [], compare: [], mt5: [], ...over,
});
const eur = { term: "t1", symbol: "EURUSD", tf: TF_H1 };
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  storage = new MemoryStorage();
  core = new FakeCore();
});

afterEach(() => {
  for (const s of built.splice(0)) s.dispose();
  stores.length = 0;
  vi.useRealTimers();
});

describe("first workspace of a window", () => {
  it("a window without a stored workspace starts with one empty chart", () => {
    const s = make({ windowId: "w-unknown" });
    expect(s.tabs()).toHaveLength(1);
    expect(s.activeTab().layout()).toBe("1");
    expect(s.activeChart().selection()).toBeNull();
    expect(s.activeChart().chartType()).toBe("candles");
  });

  it("the main window's first workspace takes the legacy selection, chart type and indicators", () => {
    storage.setItem("zentavira.selection", JSON.stringify(eur));
    storage.setItem(SETTINGS_KEY, JSON.stringify({ chartType: "heikin", indicators: [{ uid: "bb-1", def: "bb", params: {} }, { uid: "x-1", def: "gone", params: {} }] }));
    const s = make();
    expect(s.activeSelection()).toEqual(eur);
    expect(s.activeChartType()).toBe("heikin");
    // Instances whose definition no longer exists are dropped.
    expect(s.activeIndicators().map((i) => i.def)).toEqual(["bb"]);
  });

  it("a stored workspace is rebuilt with unknown layouts as one chart and indices clamped", () => {
    const ws = {
      tabs: [
        { layout: "9x", active: 5, charts: [chart({ selection: eur }), chart()] },
        { layout: "3", active: 7, charts: [chart({ chartType: "line" }), chart({ chartType: "bars" })] },
      ],
      activeTab: 12,
    };
    storage.setItem(workspaceKey("main"), JSON.stringify(ws));
    const s = make();
    const [a, b] = s.tabs();
    expect(a.layout()).toBe("1");
    expect(a.charts()).toHaveLength(1);
    expect(a.active()).toBe(0);
    expect(s.activeTab()).toBe(b);
    // Three panes from two stored charts: the last stored chart fills the rest.
    expect(b.charts().map((c) => c.chartType())).toEqual(["line", "bars", "bars"]);
    expect(b.active()).toBe(2);
  });

  it.each([["unreadable", "{nope"], ["without tabs", '{"tabs":[],"activeTab":0}'], ["not an object", "[1,2]"]])(
    "a workspace that is %s counts as absent",
    (_name, raw) => {
      storage.setItem(workspaceKey("main"), raw);
      const s = make();
      expect(s.tabs()).toHaveLength(1);
      expect(s.activeChart().selection()).toBeNull();
    },
  );

  it("every change that matters is written to the window's key and comes back after a restart", () => {
    const s = make({ windowId: "w-a" });
    s.openSelection(eur);
    s.addIndicator("bb");
    s.activeChart().setChartType("line");
    s.changeLayout("2h");
    s.newTab();
    s.activeChart().setSelection({ ...eur, symbol: "GBPUSD" });
    const ws = stored<Workspace>(workspaceKey("w-a"));
    expect(ws.activeTab).toBe(1);
    expect(ws.tabs.map((t) => t.layout)).toEqual(["2h", "1"]);
    expect(ws.tabs[0].charts[0]).toMatchObject({ selection: eur, chartType: "line" });
    const again = make({ windowId: "w-a" });
    expect(again.tabs()).toHaveLength(2);
    expect(again.activeSelection()?.symbol).toBe("GBPUSD");
    expect(again.tabs()[0].charts()[1].indicators().map((i) => i.def)).toEqual(["bb"]);
    // What the pane keeps at run time is not stored.
    expect(Object.keys(ws.tabs[0].charts[0]).sort()).toEqual(["chartType", "compare", "indicators", "mt5", "scripts", "selection"]);
  });
});

describe("tabs and layouts", () => {
  it("closing the only tab or an unknown one does nothing; closing the active tab activates its successor", () => {
    const s = make();
    const only = s.activeTab();
    s.closeTab(only.id);
    expect(s.tabs()).toEqual([only]);
    s.newTab();
    s.newTab();
    const [a, b, c] = s.tabs();
    s.selectTab(b.id);
    s.closeTab("t-nope");
    expect(s.tabs()).toHaveLength(3);
    s.closeTab(b.id);
    expect(s.activeTab()).toBe(c);
    s.closeTab(c.id);
    expect(s.activeTab()).toBe(a);
    s.newTab();
    const d = s.activeTab();
    s.selectTab(a.id);
    s.closeTab(d.id);
    expect(s.activeTab()).toBe(a);
  });

  it("a new tab copies the active chart with new indicator uids", () => {
    const s = make();
    s.openSelection(eur);
    s.addIndicator("bb");
    const before = s.activeIndicators()[0];
    s.newTab();
    expect(s.tabs()).toHaveLength(2);
    expect(s.activeSelection()).toEqual(eur);
    const after = s.activeIndicators()[0];
    expect(after.def).toBe("bb");
    expect(after.uid).not.toBe(before.uid);
    expect(after.params).toEqual(before.params);
    expect(after.params).not.toBe(before.params);
  });

  it("from four panes to two side by side keeps the first two; from one to three adds copies with new uids", () => {
    const s = make();
    s.openSelection(eur);
    s.addIndicator("bb");
    s.changeLayout("3");
    const three = s.activeTab().charts();
    expect(three).toHaveLength(3);
    const uids = three.map((c) => c.indicators()[0].uid);
    expect(new Set(uids).size).toBe(3);
    expect(three.every((c) => c.selection()?.symbol === "EURUSD")).toBe(true);

    s.changeLayout("4");
    s.activeTab().setActive(3);
    const four = s.activeTab().charts();
    s.changeLayout("2h");
    expect(s.activeTab().charts()).toEqual(four.slice(0, 2));
    expect(s.activeTab().active()).toBe(1);
    expect(s.activeTab().layout()).toBe("2h");
  });

  it("the active chart is the last pane when the pane index runs past the end", () => {
    const s = make();
    s.changeLayout("2v");
    s.activeTab().setActive(9);
    expect(s.activeChart()).toBe(s.activeTab().charts()[1]);
  });

  it("moving the only tab to a new window copies it; with more tabs it moves", () => {
    const opened: string[] = [];
    const s = make({ openWindow: (id) => opened.push(id) });
    s.openSelection(eur);
    s.openTabInWindow(s.activeTab().id);
    expect(s.tabs()).toHaveLength(1);
    expect(opened).toHaveLength(1);
    expect(opened[0]).toMatch(/^w-/);
    const ws = stored<Workspace>(WORKSPACE_KEY_PREFIX + opened[0]);
    expect(ws.activeTab).toBe(0);
    expect(ws.tabs[0].charts[0].selection).toEqual(eur);
    const moved = make({ windowId: opened[0] });
    expect(moved.activeSelection()).toEqual(eur);

    s.newTab();
    const second = s.activeTab();
    s.openTabInWindow(second.id);
    expect(opened).toHaveLength(2);
    expect(s.tabs().map((t) => t.id)).not.toContain(second.id);
  });

  it("a chart window closed for good removes its key and writes it no more; the main window keeps its own", () => {
    const s = make({ windowId: "w-closing" });
    s.openSelection(eur);
    expect(storage.getItem(workspaceKey("w-closing"))).not.toBeNull();
    s.forgetWorkspace();
    expect(storage.getItem(workspaceKey("w-closing"))).toBeNull();
    s.activeChart().setChartType("line");
    expect(storage.getItem(workspaceKey("w-closing"))).toBeNull();

    const main = make();
    main.forgetWorkspace();
    main.openSelection(eur);
    expect(stored<Workspace>(workspaceKey("main")).tabs).toHaveLength(1);
  });
});

describe("chart items", () => {
  it("compares: not the chart's own symbol, no duplicates, at most four", () => {
    const s = make();
    s.openSelection(eur);
    s.addCompare({ term: "t1", symbol: "EURUSD" });
    for (const sym of ["A", "B", "A", "C", "D", "E"]) s.addCompare({ term: "t1", symbol: sym });
    expect(s.activeChart().compare().map((c) => c.symbol)).toEqual(["A", "B", "C", "D"]);
  });

  it("indicators are added with the definition's inputs, edited and removed by uid; unknown ids are ignored", () => {
    const s = make();
    s.addIndicator("no-such-indicator");
    expect(s.activeIndicators()).toEqual([]);
    s.addIndicator("bb");
    const [bb] = s.activeIndicators();
    expect(bb.uid.startsWith("bb-")).toBe(true);
    expect(Object.keys(bb.params).length).toBeGreaterThan(0);
    s.updateIndicator(bb.uid, { hidden: true, uid: "hijack" });
    expect(s.activeIndicators()[0]).toMatchObject({ uid: bb.uid, hidden: true });
    s.removeIndicator(bb.uid);
    expect(s.activeIndicators()).toEqual([]);
  });

  it("a script applied twice updates its params; removing drops it", () => {
    const s = make();
    s.applyScript("s1", { len: 5 });
    s.applyScript("s1", { len: 9 });
    s.applyScript("s2", {});
    const scripts = s.activeChart().scripts();
    expect(scripts.map((x) => [x.scriptId, x.params])).toEqual([["s1", { len: 9 }], ["s2", {}]]);
    expect(scripts[0].uid.startsWith("x")).toBe(true);
    s.removeScriptFromChart("s1");
    expect(s.activeChart().scripts().map((x) => x.scriptId)).toEqual(["s2"]);
  });

  it("a drawing tool and a pointer mode exclude each other; panels toggle; a crosshair is cleared only by its source", () => {
    const s = make();
    s.setPointerMode("zoom");
    s.setDrawingTool("trendline");
    expect([s.drawingTool(), s.pointerMode()]).toEqual(["trendline", "none"]);
    s.setPointerMode("eraser");
    expect([s.drawingTool(), s.pointerMode()]).toEqual([null, "eraser"]);

    s.togglePanel("watch");
    expect(s.openPanel()).toBe("watch");
    s.setPanelShown("alerts", false);
    expect(s.openPanel()).toBe("watch");
    s.togglePanel("watch");
    expect(s.openPanel()).toBeNull();

    s.setLinkedCrosshair("c1", 100);
    s.setLinkedCrosshair("c2", null);
    expect(s.linkedCrosshair()).toEqual({ time: 100, from: "c1" });
    s.setLinkedCrosshair("c1", null);
    expect(s.linkedCrosshair()).toBeNull();
  });

  it("a selected drawing notifies even when the same id is written again", () => {
    const s = make();
    const c = s.activeChart();
    let heard = 0;
    const stop = createRoot((dispose) => {
      createEffect(() => {
        c.selectedDrawing();
        heard++;
      });
      return dispose;
    });
    c.setSelectedDrawing("d1");
    c.setSelectedDrawing("d1");
    stop();
    expect(heard).toBe(3);
  });
});

describe("settings", () => {
  it("each setting has a signal and a setter, and the whole object is stored", () => {
    const s = make();
    expect([s.theme(), s.timeZone(), s.volume(), s.terminalWindow()]).toEqual(["light", "server", true, "hidden"]);
    s.setTheme("dark");
    s.setRenkoBrick(0.5);
    expect(s.theme()).toBe("dark");
    const saved = stored<Record<string, unknown>>(SETTINGS_KEY);
    expect(saved).toMatchObject({ theme: "dark", renkoBrick: 0.5, grid: true, closeTerminals: true });
    expect(Object.keys(saved)).toHaveLength(20);
  });

  it.each([
    ["a time zone that is not a text", { timeZone: 3 }, "timeZone", "server"],
    ["an auto-start that is not a list", { autoStart: "t1" }, "autoStart", []],
    ["an unknown theme", { theme: "blue" }, "theme", "light"],
    ["an unknown calendar source", { calendarSource: "x" }, "calendarSource", "forexfactory"],
  ] as const)("%s reads as the default", (_name, raw, field, want) => {
    storage.setItem(SETTINGS_KEY, JSON.stringify(raw));
    const s = make();
    expect((s[field] as () => unknown)()).toEqual(want);
  });

  it("a storage that refuses writes leaves every change in effect for this page", () => {
    storage.failWrites = true;
    const s = make();
    s.setTheme("dark");
    s.saveTemplate("kept here");
    s.openSelection(eur);
    expect(s.theme()).toBe("dark");
    expect(s.templates().map((t) => t.name)).toEqual(["kept here"]);
    expect(s.activeSelection()).toEqual(eur);
    expect(storage.length).toBe(0);
  });

  it("two windows changing different settings both keep their change, and each follows the other", () => {
    const a = make();
    const b = make({ windowId: "w-2" });
    a.setTheme("dark");
    // b has not heard the storage event yet; its change still starts from the stored object.
    b.setGrid(false);
    expect(stored(SETTINGS_KEY)).toMatchObject({ theme: "dark", grid: false });
    expect(b.theme()).toBe("dark");
    notifyStorageChange(SETTINGS_KEY);
    expect(a.grid()).toBe(false);
  });

  it("a colour equal to its default, in any case, is no override; others are applied to the document", () => {
    const { doc, attrs, vars } = fakeDocument();
    const s = make({ document: doc });
    expect(attrs["data-theme"]).toBe("light");
    s.setColors({ up: "#4FC3A1", down: "#FF0000" });
    expect(stored<{ colors: object }>(SETTINGS_KEY).colors).toEqual({ down: "#ff0000" });
    expect(vars).toEqual({ "--down": "#ff0000" });
    s.setColors({ background: "#101010" });
    s.setTheme("dark");
    expect(vars).toEqual({ "--chart-bg": "#101010" });
    expect(attrs["data-theme"]).toBe("dark");
  });

  it("custom timeframes keep the last twelve without repeats; auto-start toggles one terminal", () => {
    const s = make();
    for (let m = 1; m <= 14; m++) s.rememberTimeframe(1_000_000 + m);
    s.rememberTimeframe(1_000_000 + 14);
    expect(s.customTimeframes()).toEqual(Array.from({ length: 12 }, (_, i) => 1_000_003 + i));
    s.setAutoStart("t1", true);
    s.setAutoStart("t2", true);
    s.setAutoStart("t1", true);
    expect(s.autoStart()).toEqual(["t2", "t1"]);
    s.setAutoStart("t2", false);
    expect(s.autoStart()).toEqual(["t1"]);
  });
});

describe("connection and terminals", () => {
  it("the main window starts its auto-start terminals on every connection; a chart window never does", async () => {
    storage.setItem(SETTINGS_KEY, JSON.stringify({ autoStart: ["t1", "t2"], terminalWindow: "minimised" }));
    core.startResult = async (term) => (term === "t2" ? { ok: false, msg: "No such terminal", needsRestart: false } : { ok: true, msg: "", needsRestart: false });
    const s = make();
    core.onStatus(true);
    await flush();
    expect(core.started).toEqual([{ term: "t1", show: "minimised" }, { term: "t2", show: "minimised" }]);
    expect(s.terminalStartErrors()).toEqual({ t1: "", t2: "No such terminal" });
    core.onStatus(false);
    core.onStatus(true);
    expect(core.started).toHaveLength(4);

    core = new FakeCore();
    make({ windowId: "w-chart" });
    core.onStatus(true);
    expect(core.started).toEqual([]);
  });

  it("a start that fails outright keeps the error's message", async () => {
    core.startResult = async () => {
      throw new Error("Lost connection to the app core");
    };
    const s = make();
    expect(await s.requestTerminalStart("t9")).toBe(false);
    expect(s.terminalStartErrors().t9).toBe("Lost connection to the app core");
  });

  it("the close-terminals preference is sent on every connection and every change while connected", () => {
    const s = make();
    s.setCloseTerminals(false);
    expect(core.prefs).toEqual([]);
    core.onStatus(true);
    s.setCloseTerminals(true);
    core.onStatus(false);
    core.onStatus(true);
    expect(core.prefs).toEqual([false, true, true]);
    expect(s.isConnected()).toBe(true);
  });

  it("earlier status and terminal hooks of the client keep being called", () => {
    const heard: string[] = [];
    core.onStatus = (open) => heard.push(`status ${open}`);
    core.onTerminals = (list) => heard.push(`list ${list.length}`);
    const s = make();
    core.onStatus(true);
    core.onTerminals([terminal()]);
    expect(heard).toEqual(["status true", "list 1"]);
    s.dispose();
    core.onStatus(false);
    expect(heard).toEqual(["status true", "list 1", "status false"]);
  });

  it("symbol lists are one shared promise per terminal, forgotten on failure and on disconnection", async () => {
    let fail = true;
    core.symbolResult = async () => {
      if (fail) throw new Error("Terminal disconnected");
      return [];
    };
    const s = make();
    const p = s.symbolsOf("t1");
    expect(s.symbolsOf("t1")).toBe(p);
    await expect(p).rejects.toThrow("Terminal disconnected");
    fail = false;
    const q = s.symbolsOf("t1");
    expect(q).not.toBe(p);
    await q;
    expect(s.symbolsOf("t1")).toBe(q);
    core.onTerminals([terminal({ connected: true })]);
    expect(s.symbolsOf("t1")).toBe(q);
    core.onTerminals([terminal({ connected: false })]);
    expect(s.symbolsOf("t1")).not.toBe(q);
    expect(core.symbolCalls).toEqual(["t1", "t1", "t1"]);
  });

  it("terminal lists remember changed offsets and feed the server clocks", () => {
    storage.setItem(OFFSETS_KEY, JSON.stringify({ old: 3600, bad: "x" }));
    const clocks = fakeClocks();
    const s = make({ clocks });
    expect(clocks.learned).toEqual([["old", 3600, false]]);
    expect(s.terminalsKnown()).toBe(false);
    core.onTerminals([terminal({ id: "t1", gmtOffset: 10800 }), terminal({ id: "t2", connected: false, gmtOffset: 0 })]);
    expect(stored(OFFSETS_KEY)).toEqual({ old: 3600, bad: "x", t1: 10800 });
    expect(clocks.learned.slice(1)).toEqual([["t1", 10800, true]]);
    expect(s.terminalsKnown()).toBe(true);
    expect(s.connectedTerminals().map((t) => t.id)).toEqual(["t1"]);
  });

  it("the server offset prefers the live value, then the clock model, then the remembered and listed ones", () => {
    storage.setItem(OFFSETS_KEY, JSON.stringify({ gone: 3600 }));
    const s = make({ clocks: fakeClocks({ modelled: 7200 }) });
    core.onTerminals([
      terminal({ id: "live", gmtOffset: 10800 }),
      terminal({ id: "modelled", connected: false, gmtOffset: 1 }),
      terminal({ id: "gone", connected: false, gmtOffset: 2 }),
      terminal({ id: "listed", connected: false, gmtOffset: -3600 }),
    ]);
    expect(["live", "modelled", "gone", "listed", "unknown", ""].map((t) => s.serverOffset(t))).toEqual([10800, 7200, 3600, -3600, 0, 0]);
  });
});

describe("display time", () => {
  it("daily and longer bars are not shifted; shorter ones follow the display zone", () => {
    const s = make({ clocks: fakeClocks({ t1: 7200 }) });
    s.setTimeZone("utc");
    expect(s.selectionShift({ ...eur, tf: TF_H1 }, 1_000_000)).toBe(-7200);
    expect(s.selectionShift({ ...eur, tf: TF_D1 }, 1_000_000)).toBe(0);
    expect(s.selectionShift(null, 1_000_000)).toBe(0);
  });

  it("the clock ticks every second and the display time follows the active chart's terminal", () => {
    vi.setSystemTime(1_700_000_000_000);
    const s = make({ clocks: fakeClocks({ t1: 7200 }) });
    const start = s.clockNow();
    vi.advanceTimersByTime(3000);
    expect(s.clockNow() - start).toBe(3000);
    s.openSelection(eur);
    expect(s.displayNow(1_700_000_000_000)).toBe(1_700_000_000 + 7200);
    s.setTimeZone("utc");
    expect(s.displayNow(1_700_000_000_000)).toBe(1_700_000_000);
  });
});

describe("templates", () => {
  it("saving replaces by name and keeps the list sorted; applying gives new uids and keeps the selection", () => {
    const s = make();
    s.openSelection(eur);
    s.activeChart().setChartType("line");
    s.addIndicator("bb");
    s.applyScript("s1", { n: 3 });
    s.activeChart().setTerminalIndicators(["Simulated\\Momentum"]);
    s.saveTemplate("zeta");
    s.activeChart().setChartType("bars");
    s.saveTemplate("Alpha");
    s.saveTemplate("zeta");
    expect(s.templates().map((t) => [t.name, t.chartType])).toEqual([["Alpha", "bars"], ["zeta", "bars"]]);
    expect(stored<{ name: string }[]>(TEMPLATES_KEY).map((t) => t.name)).toEqual(["Alpha", "zeta"]);

    s.newTab();
    s.activeChart().setChartType("candles");
    s.activeChart().setIndicators([]);
    const before = s.tabs()[0].charts()[0];
    s.applyTemplate("zeta");
    const c = s.activeChart();
    expect(c.chartType()).toBe("bars");
    expect(c.indicators()[0].def).toBe("bb");
    expect(c.indicators()[0].uid).not.toBe(before.indicators()[0].uid);
    expect(c.scripts()[0].uid).not.toBe(before.scripts()[0].uid);
    expect(c.terminalIndicators()).toEqual(["Simulated\\Momentum"]);
    expect(c.selection()).toEqual(eur);
    s.applyTemplate("nope");
    expect(c.chartType()).toBe("bars");
  });

  it("templates saved in two windows are both kept, and a deletion does not undo the other window's save", () => {
    const a = make();
    const b = make({ windowId: "w-2" });
    a.saveTemplate("one");
    b.saveTemplate("two");
    expect(b.templates().map((t) => t.name)).toEqual(["one", "two"]);
    a.deleteTemplate("one");
    expect(stored<{ name: string }[]>(TEMPLATES_KEY).map((t) => t.name)).toEqual(["two"]);
    notifyStorageChange(TEMPLATES_KEY);
    expect(b.templates().map((t) => t.name)).toEqual(["two"]);
  });
});

describe("practice account", () => {
  it("a specification with tick size 0 is not cached and gives null; a good one is cached and handed on", async () => {
    core.specResult = async (_t, symbol) => (symbol === "BAD" ? spec({ tickSize: 0 }) : eurusd);
    const s = make();
    expect(await s.loadSpec("t1", "BAD")).toBeNull();
    expect(s.cachedSpec("t1|BAD")).toBeUndefined();
    expect(await s.loadSpec("t1", "EURUSD")).toBe(eurusd);
    expect(s.cachedSpec("t1|EURUSD")).toBe(eurusd);
    expect(s.practiceAccount.specOf("t1|EURUSD")).toBe(eurusd);
    core.specResult = async () => {
      throw new Error("spec_error");
    };
    expect(await s.loadSpec("t1", "EURUSD")).toBe(eurusd);
    expect(await s.loadSpec("t1", "EURUSD", true)).toBeNull();
  });

  it("positions get quote subscriptions that feed the account, end when closed, and the account is saved once per burst", async () => {
    const s = make();
    const acc = s.practiceAccount;
    await s.loadSpec("t1", "EURUSD");
    acc.onQuote("t1|EURUSD", 1, 1.1, 1.1001);
    acc.place({ key: "t1|EURUSD", symbol: "EURUSD", side: "buy", volume: 0.1 });
    expect([...core.subs.keys()]).toEqual(["t1|EURUSD"]);
    core.subs.get("t1|EURUSD")!.onTick({ time: 2000, bid: 1.2, ask: null });
    expect(acc.quoteOf("t1|EURUSD")).toEqual({ time: 2000, bid: 1.2, ask: 1.1001 });
    expect(storage.getItem(PRACTICE_KEY)).toBeNull();
    await vi.advanceTimersByTimeAsync(400);
    const saved = stored<{ positions: unknown[] }>(PRACTICE_KEY);
    expect(saved.positions).toHaveLength(1);
    const v = s.practiceVersion();
    acc.close(acc.positions[0].id);
    expect(s.practiceVersion()).toBeGreaterThan(v);
    expect(core.subs.size).toBe(0);
  });

  it("the account follows another window's save; a fresh page loads the stored account", async () => {
    const a = make();
    const b = make({ windowId: "w-2" });
    await a.loadSpec("t1", "EURUSD");
    a.practiceAccount.onQuote("t1|EURUSD", 1, 1.1, 1.1001);
    a.practiceAccount.place({ key: "t1|EURUSD", symbol: "EURUSD", side: "buy", volume: 0.3 });
    await vi.advanceTimersByTimeAsync(400);
    notifyStorageChange(PRACTICE_KEY);
    expect(b.practiceAccount.positions.map((p) => p.volume)).toEqual([0.3]);
    // b now holds the position too, so it subscribes to its quotes.
    expect(core.subs.has("t1|EURUSD")).toBe(true);
    const c = make({ windowId: "w-3", practiceAccount: new PracticeAccount() });
    expect(c.practiceAccount.positions).toHaveLength(1);
  });

  it("every minute while connected the specifications of open symbols are fetched again", async () => {
    let calls = 0;
    core.specResult = async () => {
      calls++;
      return eurusd;
    };
    const s = make();
    await s.loadSpec("t1", "EURUSD");
    s.practiceAccount.onQuote("t1|EURUSD", 1, 1.1, 1.1001);
    s.practiceAccount.place({ key: "t1|EURUSD", symbol: "EURUSD", side: "buy", volume: 0.1 });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toBe(1);
    core.onStatus(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toBe(2);
  });

  it("the trading account is the replay's own while a replay runs with one", () => {
    const s = make();
    expect(s.tradingAccount()).toEqual({ account: s.practiceAccount, replay: false });
    const sim = new PracticeAccount(500);
    s.activeChart().setSim(sim);
    expect(s.tradingAccount().replay).toBe(false);
    s.activeChart().setReplay({ status: "paused", time: 10, speed: 1, loading: false, source: "whole bars" });
    expect(s.tradingAccount()).toEqual({ account: sim, replay: true });
  });
});
