import { describe, expect, it, vi } from "vitest";
import type { SymbolInfo, TerminalInfo } from "../../core/records";
import { firstSymbol, firstTerminal, pickFirstChart, type FirstPickState } from "./first-chart";
import { windowKeyAction, type KeyContext } from "./keys";
import { chooseTimeframe, quickTimeframes, timeframeGroups } from "./timeframes";
import { templateActions } from "./templates";
import type { ChartSelection, ChartTemplate, TabModel } from "../../engine/workspace/types";
import { tabTitle } from "./titles";

const sym = (name: string, selected = false): SymbolInfo => ({ name, desc: "", path: "", digits: 5, selected });
const term = (id: string, synthetic = false) => ({ id, synthetic, connected: true }) as TerminalInfo;

describe("first chart", () => {
  it("prefers a real terminal, else the simulated feed", () => {
    expect(firstTerminal([term("feed", true), term("real")])?.id).toBe("real");
    expect(firstTerminal([term("feed", true)])?.id).toBe("feed");
    expect(firstTerminal([])).toBeNull();
  });

  it.each([
    ["gold with a suffix beats an earlier euro with a suffix", [sym("EURUSD.m"), sym("XAUUSD.m")], "XAUUSD.m"],
    ["the euro when there is no gold", [sym("AUDCAD"), sym("gbpusd"), sym("eurusd")], "eurusd"],
    ["Market Watch symbols only, when some are marked", [sym("XAUUSD"), sym("BTCUSD", true), sym("AUDCAD", true)], "BTCUSD"],
    ["the first candidate when nothing is preferred", [sym("US500"), sym("DE40")], "US500"],
  ])("picks %s", (_name, symbols, want) => {
    expect(firstSymbol(symbols)?.name).toBe(want);
  });

  it("picks nothing from an empty list", () => {
    expect(firstSymbol([])).toBeNull();
  });
});

describe("first chart picked before the frame", () => {
  /** A window's state with `terms` connected and `list` as every terminal's symbol list. */
  function stateWith(terms: TerminalInfo[], list: Promise<SymbolInfo[]>, chosen: ChartSelection | null = null) {
    let selection = chosen;
    const state: FirstPickState = {
      activeSelection: () => selection,
      connectedTerminals: () => terms,
      symbolsOf: vi.fn(() => list),
      openSelection: vi.fn((s: ChartSelection) => {
        selection = s;
      }),
    };
    return state;
  }
  const never = () => new Promise<void>(() => {});

  it("opens the preferred symbol of the first real terminal on H1 before it resolves", async () => {
    const state = stateWith([term("feed", true), term("real")], Promise.resolve([sym("EURUSD"), sym("XAUUSD")]));
    // A wait that never ends: the pick itself must settle the promise.
    await pickFirstChart(state, never);
    expect(state.symbolsOf).toHaveBeenCalledWith("real");
    expect(state.openSelection).toHaveBeenCalledWith({ term: "real", symbol: "XAUUSD", tf: 16385 });
  });

  it.each([
    ["a chart already chosen", [term("real")], { term: "real", symbol: "GBPUSD", tf: 16385 }],
    ["no connected terminal", [], null],
  ])("with %s, resolves at once and opens nothing", async (_name, terms, chosen) => {
    const state = stateWith(terms, Promise.resolve([sym("XAUUSD")]), chosen);
    await pickFirstChart(state, never);
    expect(state.symbolsOf).not.toHaveBeenCalled();
    expect(state.openSelection).not.toHaveBeenCalled();
  });

  it("does not hold the frame for a list still on its way, and picks once it comes unless a chart was chosen meanwhile", async () => {
    let arrive!: (list: SymbolInfo[]) => void;
    const list = new Promise<SymbolInfo[]>((resolve) => (arrive = resolve));
    const state = stateWith([term("real")], list);
    await pickFirstChart(state, () => Promise.resolve());
    expect(state.openSelection).not.toHaveBeenCalled();
    arrive([sym("XAUUSD")]);
    await list;
    await Promise.resolve();
    expect(state.openSelection).toHaveBeenCalledWith({ term: "real", symbol: "XAUUSD", tf: 16385 });

    let late!: (list: SymbolInfo[]) => void;
    const slow = new Promise<SymbolInfo[]>((resolve) => (late = resolve));
    const other = stateWith([term("real")], slow);
    await pickFirstChart(other, () => Promise.resolve());
    other.openSelection({ term: "real", symbol: "EURUSD", tf: 16385 });
    late([sym("XAUUSD")]);
    await slow;
    await Promise.resolve();
    expect(other.openSelection).toHaveBeenCalledTimes(1);
    expect(other.activeSelection()).toEqual({ term: "real", symbol: "EURUSD", tf: 16385 });
  });

  it("opens nothing when the list fails or is empty", async () => {
    for (const list of [Promise.reject(new Error("gone")), Promise.resolve([])]) {
      const state = stateWith([term("real")], list as Promise<SymbolInfo[]>);
      await pickFirstChart(state, never);
      expect(state.openSelection).not.toHaveBeenCalled();
    }
  });
});

describe("window keys", () => {
  const free: KeyContext = { covered: false, typing: false, hasSymbol: true };
  const key = (k: string, mods: Partial<{ altKey: boolean; ctrlKey: boolean; metaKey: boolean }> = {}) => ({
    key: k,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    ...mods,
  });

  it.each([
    ["F11 with a dialog open", key("F11"), { ...free, covered: true }, { kind: "fullscreen" }],
    ["a digit with a symbol", key("4"), free, { kind: "interval", text: "4" }],
    ["a digit without a symbol", key("4"), { ...free, hasSymbol: false }, null],
    ["zero", key("0"), free, null],
    ["a letter", key("e"), free, { kind: "search", text: "e" }],
    ["a letter without a symbol", key("X"), { ...free, hasSymbol: false }, { kind: "search", text: "X" }],
    ["a letter typed into a field", key("e"), { ...free, typing: true }, null],
    ["a letter under a dialog", key("e"), { ...free, covered: true }, null],
    ["Alt with a letter", key("t", { altKey: true }), free, null],
    ["Ctrl with a letter", key("c", { ctrlKey: true }), free, null],
    ["a named key", key("Enter"), free, null],
    ["a sign", key("+"), free, null],
  ])("%s", (_name, ev, ctx, want) => {
    expect(windowKeyAction(ev, ctx)).toEqual(want);
  });
});

describe("timeframes of the top bar", () => {
  it("adds the active chart's timeframe to the quick buttons only when it is not one of them", () => {
    expect(quickTimeframes(16385)).toEqual([1, 5, 15, 16385, 16388, 16408, 32769]);
    expect(quickTimeframes(30)).toEqual([1, 5, 15, 16385, 16388, 16408, 32769, 30]);
    expect(quickTimeframes(null)).toHaveLength(7);
  });

  it("groups the menu by length and shows own timeframes only when there are some", () => {
    const groups = timeframeGroups([]);
    expect(groups.map((g) => g.title)).toEqual(["Seconds (built from ticks)", "Minutes", "Hours", "Days and longer"]);
    expect(groups[1]!.codes).toContain(30);
    expect(groups[1]!.codes).not.toContain(16385);
    expect(groups[2]!.codes).toEqual([16385, 16386, 16387, 16388, 16390, 16392, 16396]);
    expect(groups[3]!.codes).toEqual([16408, 32769, 49153]);
    expect(timeframeGroups([1_000_045]).at(-1)).toEqual({ title: "Your own", codes: [1_000_045] });
  });

  it.each([
    ["a terminal timeframe", 16388, []],
    ["a preset second timeframe", 2_000_005, []],
    ["an own minute timeframe", 1_000_045, [1_000_045]],
    ["an own second timeframe", 2_000_020, [2_000_020]],
  ])("choosing %s remembers only own ones", (_name, code, remembered) => {
    const kept: number[] = [];
    let sel: ChartSelection | null = { term: "t", symbol: "EURUSD", tf: 16385 };
    chooseTimeframe({ activeSelection: () => sel, openSelection: (s) => (sel = s), rememberTimeframe: (c) => kept.push(c) }, code);
    expect(kept).toEqual(remembered);
    expect(sel).toEqual({ term: "t", symbol: "EURUSD", tf: code });
  });
});

describe("templates menu", () => {
  const tpl = (name: string, n: number): ChartTemplate => ({
    name,
    chartType: "candles",
    indicators: Array.from({ length: n }, () => ({}) as never),
    scripts: [],
    mt5: ["x"],
  });

  it("lists templates, then the save entry divided from them, then removals", () => {
    const runs: string[] = [];
    const actions = templateActions([tpl("Day", 2), tpl("Swing", 0)], {
      apply: (n) => runs.push(`apply ${n}`),
      remove: (n) => runs.push(`remove ${n}`),
      save: () => runs.push("save"),
    });
    expect(actions.map((a) => [a.label, a.hint ?? "", !!a.divider, !!a.danger])).toEqual([
      ["Day", "3 studies", false, false],
      ["Swing", "1 studies", false, false],
      ["Save this chart's setup as a template", "", true, false],
      ['Remove "Day"', "", true, true],
      ['Remove "Swing"', "", false, true],
    ]);
    for (const a of actions) a.run?.();
    expect(runs).toEqual(["apply Day", "apply Swing", "save", "remove Day", "remove Swing"]);
  });

  it("offers only the save entry, undivided, without templates", () => {
    const actions = templateActions([], { apply() {}, remove() {}, save() {} });
    expect(actions.map((a) => [a.label, !!a.divider])).toEqual([["Save this chart's setup as a template", false]]);
  });
});

describe("tab titles", () => {
  const tab = (sels: (ChartSelection | null)[], active: number) =>
    ({ charts: () => sels.map((s) => ({ selection: () => s })), active: () => active }) as unknown as TabModel;
  const eur: ChartSelection = { term: "t", symbol: "EURUSD", tf: 16385 };

  it.each([
    ["an empty pane", tab([null], 0), "New chart"],
    ["one pane", tab([eur], 0), "EURUSD 1h"],
    ["two panes, the active one showing EURUSD", tab([null, eur], 1), "EURUSD 1h +1"],
    ["an active index past the end", tab([null, eur], 5), "EURUSD 1h +1"],
  ])("names %s", (_name, t, want) => {
    expect(tabTitle(t)).toBe(want);
  });
});
