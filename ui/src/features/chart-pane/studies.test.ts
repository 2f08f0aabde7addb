import { createRoot } from "solid-js";
import { afterEach, describe, expect, it } from "vitest";
import { BarBuffer } from "../../engine/bars";
import { createIndicatorRegistry } from "../../engine/indicators/registry";
import { ChartModel as ChartEngine } from "../../engine/chart/model";
import { fakeApp, HandClock, HeldFeed, makeBars, makeModel, paneDeps, settle, terminalRecord } from "../../../tests/fixtures/pane";
import { createPaneRuntime } from "./runtime";
import type { ChartPaneDeps } from "./deps";
import { alignCloses, countFootprint, drawnBuffers, mergeValues, terminalIndicatorDef } from "./studies";

const H1 = 16385;
const D1 = 16408;
const LAST = 1_700_000_000 - (1_700_000_000 % 86_400);

const disposers: (() => void)[] = [];
afterEach(() => {
  for (const d of disposers.splice(0)) d();
});

function pane(opts: { hooks?: ChartPaneDeps["hooks"]; tf?: number; terminals?: ReturnType<typeof terminalRecord>[]; scripts?: { id: string; name: string; code: string; example: boolean }[]; data?: Partial<ReturnType<HeldFeed["data"]>> } = {}) {
  const app = fakeApp(opts.terminals ?? [terminalRecord("T1"), terminalRecord("T2")]);
  const feed = new HeldFeed();
  const clock = new HandClock();
  const model = makeModel({ term: "T1", symbol: "EURUSD", tf: opts.tf ?? H1 });
  const view = new ChartEngine();
  const registry = createIndicatorRegistry();
  const deps = paneDeps(app, feed, clock, opts.scripts ?? [], {}, registry);
  Object.assign(deps.data, opts.data ?? {});
  deps.hooks = opts.hooks;
  const rt = createRoot((d) => {
    disposers.push(d);
    return createPaneRuntime(deps, model, { model: view });
  });
  return { app, feed, clock, model, view, rt, registry };
}

describe("compared symbols", () => {
  it.each([
    ["hourly bars shift by the clock difference", H1, 3600, 3 * 3600],
    ["daily bars are not shifted", D1, 86_400, 0],
  ])("%s", (_name, _tf, step, shift) => {
    const chart = new BarBuffer();
    chart.set(makeBars(10, LAST, step));
    const other = new BarBuffer();
    other.set(makeBars(10, LAST, step, 50));
    const out = alignCloses(chart, other, shift);
    const lag = shift / step;
    for (let i = 0; i < 10; i++) expect(out[i]).toBe(i - lag < 0 ? Number.NaN : other.close[i - lag]);
  });

  it("loads, aligns by the two server clocks and asks for older bars when it starts later", async () => {
    const p = pane();
    p.app.offsets.set("T1", 3 * 3600);
    p.app.offsets.set("T2", 0);
    p.feed.takeBars().resolve(makeBars(100, LAST, 3600));
    await settle();
    p.model.setCompare([{ term: "T2", symbol: "GBPUSD" }]);
    const req = p.feed.takeBars((b) => b.symbol === "GBPUSD");
    expect(req.count).toBe(3000);
    req.resolve(makeBars(50, LAST, 3600, 50));
    await settle();
    p.clock.runFrames();
    expect(p.view.overlays.compare.map((c) => [c.id, c.label])).toEqual([["T2|GBPUSD", "GBPUSD (Broker T2)"]]);
    const data = p.view.overlays.compare[0]!.data;
    // The chart's newest bar is 3 h ahead on its own clock: it takes the compared close of 3 h before.
    expect(data[99]).toBeCloseTo(50 + 46 * 0.01);
    expect(Number.isNaN(data[0]!)).toBe(true);
    const older = p.feed.takeBars((b) => b.symbol === "GBPUSD");
    expect(older.to).toBe(LAST - 49 * 3600 - 1);
  });

  it("marks a symbol without bars as failed and tries it again at the next change", async () => {
    const p = pane();
    p.feed.takeBars().resolve(makeBars(100, LAST, 3600));
    await settle();
    p.model.setCompare([{ term: "T1", symbol: "XAUUSD" }]);
    p.feed.takeBars((b) => b.symbol === "XAUUSD").resolve(new Float64Array(0));
    await settle();
    expect(p.rt.compareRows()).toEqual([{ id: "T1|XAUUSD", label: "XAUUSD", digits: null, failed: true }]);
    p.model.setCompare([{ term: "T1", symbol: "XAUUSD" }]);
    expect(p.feed.bars.filter((b) => b.symbol === "XAUUSD").length).toBe(1);
    expect(p.rt.compareRows()[0]!.failed).toBe(false);
  });
});

describe("chart scripts", () => {
  const script = { id: "s1", name: "Mine", code: "plot(close)", example: false };

  it("run 350 ms after a change, one at a time, and join the chart as an indicator", async () => {
    const p = pane({ scripts: [script] });
    p.feed.takeBars().resolve(makeBars(100, LAST, 3600));
    await settle();
    p.model.setScripts([{ uid: "x1", scriptId: "s1", params: { Length: 5 } }]);
    p.clock.advance(349);
    expect(p.feed.scripts.length).toBe(0);
    p.clock.advance(1);
    expect(p.feed.scripts.length).toBe(1);
    const run = p.feed.scripts.shift()!;
    expect([run.req.params, run.req.series.close.length, run.req.backtest]).toEqual([{ Length: 5 }, 100, null]);
    run.resolve({ name: "", overlay: true, levels: [], inputs: [], plots: [{ title: "A", color: "#123456", kind: "line", data: new Float64Array(3).fill(1) }] } as never);
    await settle(10);
    expect(p.view.data.runs.map((r) => r.inst.def)).toEqual(["script:x1"]);
    const out = p.registry.lookup("script:x1")!.compute(p.view.series, {});
    expect([out[0]!.length, Number.isNaN(out[0]![50]!)]).toEqual([100, true]);
  });
});

describe("terminal indicators", () => {
  it("drop colour-index buffers and decide overlay from the chart's range", () => {
    const times = Float64Array.from([1, 2, 3]);
    const values = { times, buffers: [Float64Array.from([1.1, 1.2, 1.3]), Float64Array.from([0, 1, 2]), Float64Array.from([NaN, NaN, NaN])] };
    expect(drawnBuffers(values)).toEqual([0]);
    const chart = new BarBuffer();
    chart.set(Float64Array.from([1, 1, 1.5, 1, 1.2, 1, 2, 1, 1.5, 1, 1.3, 1, 3, 1, 1.5, 1, 1.3, 1]));
    const def = terminalIndicatorDef("Examples\\Trend", values, chart, 5);
    expect([def.name, def.overlay, def.digits, def.outputs.map((o) => o.label)]).toEqual(["Trend", true, 5, ["Buffer 0"]]);
    const osc = terminalIndicatorDef("Osc", { times, buffers: [Float64Array.from([150, 160, 170])] }, chart, 5);
    expect([osc.overlay, osc.digits]).toEqual([false, 2]);
  });

  it("merge fresh values after the older kept ones; another buffer count replaces", () => {
    const kept = { times: Float64Array.from([1, 2, 3]), buffers: [Float64Array.from([10, 20, 30])] };
    const fresh = { times: Float64Array.from([3, 4]), buffers: [Float64Array.from([31, 40])] };
    const m = mergeValues(kept, fresh);
    expect([[...m.times], [...m.buffers[0]!]]).toEqual([
      [1, 2, 3, 4],
      [10, 20, 31, 40],
    ]);
    const two = { times: Float64Array.from([4]), buffers: [Float64Array.from([1]), Float64Array.from([2])] };
    expect(mergeValues(kept, two)).toBe(two);
  });

  it.each([
    ["not connected", { connected: false, cached: true }, "Start the terminal to see this indicator."],
    ["an old bridge", { proto: 2 }, "Update the bridge in this terminal to see its indicators."],
  ])("note %s instead of asking", async (_n, term, note) => {
    const p = pane({ terminals: [terminalRecord("T1", term)] });
    p.feed.takeBars().resolve(makeBars(100, LAST, 3600));
    await settle();
    p.model.setTerminalIndicators(["Examples\\Trend"]);
    expect(p.feed.values.length).toBe(0);
    expect(p.rt.terminalNotes()).toEqual({ "Examples\\Trend": note });
  });

  it("load min(50,000, bars + 2) values, refresh 300 every 4 s, and note a failure", async () => {
    const p = pane();
    p.feed.takeBars().resolve(makeBars(100, LAST, 3600));
    await settle();
    p.model.setTerminalIndicators(["Trend"]);
    const first = p.feed.values.shift()!;
    expect(first.count).toBe(102);
    const times = new Float64Array(100).map((_, i) => LAST - (99 - i) * 3600);
    first.resolve({ times, buffers: [new Float64Array(100).fill(100.5)] });
    await settle(10);
    expect(p.view.data.runs.map((r) => r.inst.uid)).toEqual(["mt5-Trend"]);
    p.clock.advance(4000);
    const refresh = p.feed.values.shift()!;
    expect(refresh.count).toBe(300);
    refresh.reject(new Error("Terminal disconnected"));
    await settle(10);
    expect(p.rt.terminalNotes()).toEqual({ Trend: "Terminal disconnected" });
    expect(p.view.data.runs.length).toBe(0);
  });
});

describe("bars of other timeframes", () => {
  it("load 1,500 bars for an indicator's own timeframe and end them when it goes", async () => {
    const p = pane();
    p.feed.takeBars().resolve(makeBars(100, LAST, 3600));
    await settle();
    p.model.setIndicators([{ uid: "sma-1", def: "sma", params: { period: 5 }, tf: D1 }]);
    const req = p.feed.takeBars((b) => b.tf === D1);
    expect(req.count).toBe(1500);
    req.resolve(makeBars(30, LAST, 86_400));
    await settle();
    expect(p.view.data.higher.get(D1)?.length).toBe(30);
    expect(p.feed.liveSubs().map((s) => s.tf)).toEqual([H1, D1]);
    p.model.setIndicators([]);
    expect(p.view.data.higher.has(D1)).toBe(false);
    expect(p.feed.liveSubs().map((s) => s.tf)).toEqual([H1]);
  });
});

describe("footprint", () => {
  it("counts rising ticks as buys and falling as sells into price cells, skipping repeats", () => {
    const times = Float64Array.from([0, 60]);
    const highs = Float64Array.from([1.2, 1.2]);
    const lows = Float64Array.from([1.0, 1.0]);
    const tick = (s: number, bid: number) => [s * 1000, bid, bid + 0.0001];
    const ticks = Float64Array.from([...tick(-5, 1.05), ...tick(1, 1.1), ...tick(2, 1.1), ...tick(3, 1.12), ...tick(61, 1.11)]);
    const fp = countFootprint(times, highs, lows, 2, ticks, 5);
    expect(fp.step).toBeCloseTo(0.025);
    const cells = (t: number) => fp.bars.get(t)!.map((c) => [Number(c.price.toFixed(3)), c.buy, c.sell]);
    expect(cells(0)).toEqual([[1.1, 2, 0]]);
    expect(cells(60)).toEqual([[1.1, 0, 1]]);
  });

  it("asks for ticks of the 40 newest bars every 15 s; hour-plus timeframes get a message", async () => {
    const p = pane({ tf: 5 });
    p.model.setChartType("footprint");
    p.feed.takeBars().resolve(makeBars(100, LAST, 300));
    await settle();
    const req = p.feed.ticks.shift()!;
    expect([req.from, req.to]).toEqual([(LAST - 39 * 300) * 1000, (LAST + 300) * 1000]);
    req.reject(new Error("no ticks"));
    await settle();
    expect(p.rt.message()?.text).toBe("No ticks are saved for these bars, so the footprint cannot be drawn.");
    p.clock.advance(15_000);
    expect(p.feed.ticks.length).toBe(1);
    const d = pane({ tf: D1 });
    d.model.setChartType("footprint");
    d.feed.takeBars().resolve(makeBars(100, LAST, 86_400));
    await settle();
    expect(d.rt.message()?.text).toBe("The footprint needs a timeframe of 1 hour or less.");
    expect(d.feed.ticks.length).toBe(0);
  });
});

describe("linked crosshair and trade lines", () => {
  it("shows another pane's crosshair time as the ghost time only while linking is on", async () => {
    const p = pane();
    p.app.setLinkedCrosshair("other", 123);
    expect(p.view.overlays.ghostTime).toBe(123);
    p.app.setSyncCrosshair(false);
    expect(p.view.overlays.ghostTime).toBe(null);
    p.app.setSyncCrosshair(true);
    p.view.events.onCrosshair!(456);
    expect(p.app.linkedCrosshair()).toEqual({ from: "c1", time: 456 });
    expect(p.view.overlays.ghostTime).toBe(null);
  });

  it("quick orders need the contract first", async () => {
    const p = pane();
    p.feed.takeBars().resolve(makeBars(100, LAST, 3600));
    await settle();
    p.model.controller()!.quickOrder("buy");
    expect(p.rt.message()?.text).toBe("This symbol's contract details have not loaded yet, so it cannot be traded.");
  });
});

describe("hooks of modules still to come", () => {
  it("ask the calendar for the pair's two currencies once ready, and add alert lines", async () => {
    const asked: string[][] = [];
    const p = pane({
      hooks: {
        calendarEvents: (_sel, currencies) => (asked.push([...currencies]), [{ time: LAST, importance: 3, label: "10:00  EUR  Rates" }]),
        alertLines: () => [{ id: "alert:1", draggable: true, price: 1.2, color: "#7a3fe0", label: "Alert", dashed: true }],
      },
    });
    expect(asked).toEqual([]);
    p.feed.takeBars().resolve(makeBars(100, LAST, 3600));
    await settle();
    expect(asked).toEqual([["EUR", "USD"]]);
    expect(p.view.overlays.events.length).toBe(1);
    expect(p.view.overlays.tradeLines.map((l) => l.id)).toEqual(["alert:1"]);
  });
});
