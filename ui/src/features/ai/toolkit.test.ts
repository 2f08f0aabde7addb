import { describe, expect, it } from "vitest";
import type { SymbolInfo, SymbolSpec, TerminalInfo } from "../../core/records";
import { BarBuffer } from "../../engine/bars";
import { defaultDrawingStyle } from "../../engine/drawings/model";
import type { AppState, ChartController } from "../../engine/workspace/types";
import { randomBars } from "../../../tests/fixtures/fixture-bars";
import type { AiJournal, ToolContext } from "./agent";
import { chartTools } from "./chart-tools";
import { buildDrawing, matchSymbol, pointArg, splitBroker, visibilityRange, type AiKitDeps } from "./toolkit";
import { workspaceTools, type AiMarketDeps } from "./workspace-tools";

const sym = (name: string, selected = false, desc = ""): SymbolInfo => ({ name, desc, path: "", digits: 2, selected });
const terminal = (id: string, company: string, connected = true): TerminalInfo => ({ id, name: company, company, server: `${company}-Live`, connected, cached: true } as TerminalInfo);
const HOUR = 3600;

/** A chart controller over fixed hourly bars. */
function chart(bars = randomBars(200)): ChartController {
  const buf = new BarBuffer();
  Object.assign(buf, bars);
  return {
    bars: () => buf,
    digits: () => 2,
    timeAfter: (t: number, n: number) => t + n * HOUR,
  } as unknown as ChartController;
}

function deps(terminals: TerminalInfo[] = [terminal("a", "RoboForex")], extra: Partial<AppState> = {}): AiKitDeps {
  return {
    state: {
      terminalList: () => terminals,
      connectedTerminals: () => terminals.filter((t) => t.connected),
      terminalLabel: (t: TerminalInfo) => t.company,
      activeSelection: () => null,
      ...extra,
    } as unknown as AppState,
    loadBars: async () => new Float64Array(0),
    indicatorDef: () => undefined,
    newDrawingStyle: () => ({ ...defaultDrawingStyle }),
    sleep: async () => {},
  };
}

describe("symbols and brokers", () => {
  it("finds gold as XAUUSD, the shorter name at a broker, and a Market Watch symbol first", () => {
    expect(matchSymbol([sym("EURUSD"), sym("XAUUSD")], "gold")?.name).toBe("XAUUSD");
    expect(matchSymbol([sym("XAUUSD.micro"), sym("XAUUSD.m")], "gold")?.name).toBe("XAUUSD.m");
    expect(matchSymbol([sym("XAUUSD.micro", true), sym("XAUUSD.m")], "gold")?.name).toBe("XAUUSD.micro");
    expect(matchSymbol([sym("US500", false, "S&P 500 index")], "s&p 500")?.name).toBe("US500");
    expect(matchSymbol([sym("EURUSD")], "zz")).toBeUndefined();
  });

  it.each([
    ["EURUSD@RoboForex", { symbol: "EURUSD", broker: "RoboForex" }],
    ["RoboForex:EURUSD", { symbol: "EURUSD", broker: "RoboForex" }],
    ["gold on RoboForex", { symbol: "gold", broker: "RoboForex" }],
    ["roboforex gold", { symbol: "gold", broker: "roboforex" }],
    ["EURUSD", { symbol: "EURUSD", broker: null }],
  ])("splits %s", (text, want) => {
    expect(splitBroker(deps(), text)).toEqual(want);
  });
});

describe("drawings from the model's arguments", () => {
  const c = chart();
  const bars = c.bars();
  const newest = bars.time[bars.length - 1];
  const close = bars.close[bars.length - 1];

  it("reads +30 as thirty bars after the newest, and a missing price as the newest close", () => {
    expect(pointArg({ time: "+30" }, c, newest, close)).toEqual({ t: newest + 30 * HOUR, p: close });
    expect(pointArg({ time: "- 5", price: "1,5" }, c, newest, close)).toEqual({ t: newest - 5 * HOUR, p: 1.5 });
    expect(() => pointArg({ time: "soon" }, c, newest, close)).toThrow('"soon" is not a time.');
  });

  it("refuses a price far outside the market and a long whose target is below its entry", () => {
    let hi = -Infinity;
    let lo = Infinity;
    for (let i = 0; i < bars.length; i++) {
      hi = Math.max(hi, bars.high[i]);
      lo = Math.min(lo, bars.low[i]);
    }
    const far = hi + 10 * (hi - lo);
    expect(() => buildDrawing(deps(), { tool: "hline", points: [{ price: far }] }, c, [])).toThrow(/is far from where this market trades/);
    const d = buildDrawing(deps(), { tool: "hline", points: [{ price: hi + (hi - lo) }], text: "Top", color: "teal" }, c, []);
    expect(d).toMatchObject({ type: "hline", by: "ai", style: { color: "#4dd0e1" } });
    expect(() => buildDrawing(deps(), { tool: "long", entry: close, target: close - 1, stop: close - 2 }, c, [])).toThrow(
      "For a long position the target must be above the entry and the stop below it.",
    );
    const notes: string[] = [];
    buildDrawing(deps(), { tool: "trend", points: [{ time: "-10" }, {}], text: "words", color: "navy" }, c, notes);
    expect(notes[0]).toMatch(/^"navy" is not a colour/);
  });

  it("shows a drawing only up to one hour when told visible_to 1h", () => {
    expect(visibilityRange(null, 16385)).toEqual({ h: [1, 1], d: false, w: false, M: false });
    expect(visibilityRange(null, null)).toBeUndefined();
  });
});

function journal(): AiJournal {
  return { start: { chart: null, selection: null, chartType: null, tab: null, layout: null, panes: [] }, tabs: [], drawings: [], indicators: [], alerts: [], trades: 0, removed: [] };
}
const ctx = (): ToolContext => ({ journal: journal(), pictures: [], vision: true });

describe("chart tools", () => {
  it("draws at most 40 items, reports a bad one and removes only its own drawings for mine", async () => {
    const c = chart();
    const list: { id: string; by?: string; type: string }[] = [{ id: "user1", type: "hline" }];
    const store = {
      list,
      add: (d: { id: string; by?: string; type: string }) => list.push(d),
      checkpoint: () => {},
      changed: () => {},
    };
    Object.assign(c, { drawings: { store }, status: () => ({ kind: "ready", msg: "", shows: "a|EURUSD|16385" }), redraw: () => {} });
    const d = deps(undefined, { activeSelection: () => ({ term: "a", symbol: "EURUSD", tf: 16385 }), activeController: () => c } as Partial<AppState>);
    const tools = chartTools({ ...d, alerts: { list: () => [], add: () => ({ id: "x" }), remove: () => {}, get: () => undefined } });
    const draw = tools.find((t) => t.name === "draw")!;
    const items = Array.from({ length: 45 }, (_, i) => (i === 3 ? { tool: "nonsense" } : { tool: "hline", points: [{}] }));
    const c1 = ctx();
    const result = (await draw.run({ items }, c1)) as { drawn: unknown[]; failed: { item: number; error: string }[] };
    expect(result.drawn).toHaveLength(39);
    expect(result.failed).toEqual([{ item: 4, tool: "nonsense", error: 'There is no drawing tool "nonsense". See list_drawing_tools.' }]);
    expect(c1.journal.drawings).toHaveLength(39);

    const remove = tools.find((t) => t.name === "remove_drawings")!;
    const c2 = ctx();
    expect(await remove.run({ which: "mine" }, c2)).toEqual({ removed: 39, left: 1 });
    expect(store.list.map((x) => x.id)).toEqual(["user1"]);
    expect(c2.journal.removed[0].kind).toBe("drawings");
  });

  it("refuses a practice order on any side but buy or sell", async () => {
    const c = chart();
    Object.assign(c, { status: () => ({ kind: "ready", msg: "", shows: "a|EURUSD|16385" }) });
    const d = deps(undefined, { activeSelection: () => ({ term: "a", symbol: "EURUSD", tf: 16385 }), activeController: () => c } as Partial<AppState>);
    const order = chartTools({ ...d, alerts: { list: () => [], add: () => ({ id: "x" }), remove: () => {}, get: () => undefined } }).find((t) => t.name === "practice_order")!;
    await expect(order.run({ side: "hold", lots: 1 }, ctx())).rejects.toThrow('The side must be "buy" or "sell".');
  });
});

describe("position sizing", () => {
  const spec = (tickValue: number): SymbolSpec =>
    ({ digits: 2, point: 0.01, contractSize: 100, tickSize: 0.01, tickValue, volMin: 0.01, volMax: 100, volStep: 0.01, bid: 2001, ask: 2001.2, accountCurrency: "USD" }) as SymbolSpec;

  function sizer(s: SymbolSpec) {
    const d = deps(undefined, {
      activeSelection: () => ({ term: "a", symbol: "XAUUSD", tf: 16385 }),
      symbolsOf: async () => [sym("XAUUSD")],
      loadSpec: async () => s,
      tradingAccount: () => ({ account: { balance: 10_000 }, replay: false }),
    } as unknown as Partial<AppState>) as AiMarketDeps;
    return workspaceTools(d).find((t) => t.name === "size_position")!;
  }

  it("sizes 1% of 10,000 over a move that costs 1,000 a lot as 0.1 lots", async () => {
    // One lot of 100 ounces loses 1,000 from 2000 to 1990.
    const r = (await sizer(spec(1)).run({ entry: 2000, stop: 1990, target: 2030 }, ctx())) as Record<string, unknown>;
    expect(r).toMatchObject({ direction: "long", lots: 0.1, riskMoney: 100, riskToReward: "1:3.00", account: { size: 10_000, currency: "USD", which: "the practice account" } });
  });

  it("refuses to size without a tick value instead of offering the largest lot", async () => {
    await expect(sizer(spec(0)).run({ entry: 2000, stop: 1990 }, ctx())).rejects.toThrow(/has not given this symbol's contract details/);
  });
});
