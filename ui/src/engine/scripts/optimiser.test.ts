import { describe, expect, it } from "vitest";
import {
  backtestVolume,
  backtestVolumeProblem,
  combinations,
  initialRange,
  optimise,
  planRuns,
  progressText,
  rangeValues,
  rankResults,
  score,
  type OptimiserProgress,
  type OptimiserResult,
  type RankBy,
} from "./optimiser";
import type { BacktestStats, ScriptInput, ScriptRequest, ScriptResult } from "./types";

const input = (label: string, def: number, o: Partial<ScriptInput> = {}): ScriptInput => ({ label, def, value: def, ...o });

const stats = (o: Partial<BacktestStats> = {}): BacktestStats => ({
  net: 0, grossProfit: 0, grossLoss: 0, profitFactor: 0, trades: 1, wins: 0, winRate: 0,
  average: 0, best: 0, worst: 0, maxDrawdown: 0, maxDrawdownPct: 0, rejected: 0, ...o,
});

describe("optimiser ranges", () => {
  it.each([
    ["a whole number without a step", input("Length", 14), {}, { from: "7", to: "21", step: "1" }],
    ["a fraction without a step", input("Factor", 0.5), {}, { from: "0", to: "1", step: "0.1" }],
    ["the params' value over the default", input("Length", 14), { Length: 40 }, { from: "20", to: "60", step: "1" }],
    ["the input's bounds", input("Length", 4, { min: 2, max: 6 }), {}, { from: "2", to: "6", step: "1" }],
    ["the input's own step", input("Stop", 2, { step: 0.25 }), {}, { from: "0.75", to: "3.25", step: "0.25" }],
    ["a value of zero", input("Shift", 0), {}, { from: "-5", to: "5", step: "1" }],
  ])("starts %s", (_, inp, params, want) => {
    expect(initialRange(inp, params)).toEqual({ vary: false, ...want });
  });

  it.each([
    ["14 with no step", { from: "7", to: "21", step: "1" }, [7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21]],
    ["0.5 with no step", { from: "0", to: "1", step: "0.1" }, [0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1]],
    ["a comma as the point", { from: "1", to: "2", step: "0,25" }, [1, 1.25, 1.5, 1.75, 2]],
    ["an end between steps", { from: "1", to: "2.9", step: "1" }, [1, 2]],
    ["one value", { from: "3", to: "3", step: "1" }, [3]],
    ["an end before the start", { from: "5", to: "4", step: "1" }, []],
    ["a step of zero", { from: "1", to: "4", step: "0" }, []],
    ["a negative step", { from: "1", to: "4", step: "-1" }, []],
    ["an empty field", { from: "", to: "4", step: "1" }, []],
    ["text that is no number", { from: "a", to: "4", step: "1" }, []],
  ])("lists the values of %s", (_, range, want) => {
    expect(rangeValues(range)).toEqual(want);
  });

  it("makes at most 3,001 values of a huge range", () => {
    const v = rangeValues({ from: "0", to: "1000000", step: "1" });
    expect([v.length, v[3000]]).toEqual([3001, 3000]);
  });

  const inputs = [input("A", 10), input("B", 10)];
  const on = (from: string, to: string, step = "1") => ({ vary: true, from, to, step });
  it.each([
    ["nothing varied", {}, 0, "Switch on at least one input to vary."],
    ["a switched-off range", { A: { ...on("1", "5"), vary: false } }, 0, "Switch on at least one input to vary."],
    ["one input", { A: on("1", "5") }, 5, null],
    ["two inputs", { A: on("1", "5"), B: on("1", "3") }, 15, null],
    ["an empty range", { A: on("1", "5"), B: on("3", "1") }, 0, "Check the ranges: each needs a start, an end at or after it, and a step above zero."],
    ["3,000 runs", { A: on("1", "60"), B: on("1", "50") }, 3000, null],
    ["3,600 runs", { A: on("1", "60"), B: on("1", "60") }, 3600, "That is 3,600 runs. Narrow the ranges or use bigger steps to stay under 3,000."],
    ["one range over 3,000 values", { A: on("0", "99999") }, 3001, "That is 3,001 runs. Narrow the ranges or use bigger steps to stay under 3,000."],
  ])("plans %s", (_, ranges, runs, problem) => {
    const plan = planRuns(inputs, ranges, "en-GB");
    expect([plan.runs, plan.problem]).toEqual([runs, problem]);
  });

  it("walks the combinations with the last input changing fastest", () => {
    const all = [...combinations([{ label: "A", values: [1, 2] }, { label: "B", values: [5, 6, 7] }])];
    expect(all.map((c) => `${c.A}/${c.B}`)).toEqual(["1/5", "1/6", "1/7", "2/5", "2/6", "2/7"]);
    expect([...combinations([])]).toEqual([]);
  });
});

describe("ranking scores", () => {
  const noTrades = stats({ trades: 0, net: 0, profitFactor: 0 });
  it.each<[RankBy, Partial<BacktestStats>, number]>([
    ["net", { net: -12.5 }, -12.5],
    ["net", { trades: 0, net: 0 }, 0],
    ["profitFactor", { profitFactor: 1.8 }, 1.8],
    ["profitFactor", { profitFactor: Infinity }, 1_000_000_000],
    ["profitFactor", { trades: 0 }, -Infinity],
    ["drawdown", { maxDrawdownPct: 12.5 }, -12.5],
    ["drawdown", { trades: 0 }, -Infinity],
    ["winRate", { winRate: 55 }, 55],
    ["winRate", { trades: 0, winRate: 0 }, -Infinity],
  ])("scores %s of %o as %d", (by, o, want) => {
    expect(score(stats(o), by)).toBe(want);
  });

  it("ranks highest first, results without trades last, equal scores in run order, at most the limit", () => {
    const r = (id: number, o: Partial<BacktestStats>): OptimiserResult => ({ params: { id }, stats: stats(o) });
    const results = [r(1, { trades: 0 }), r(2, { profitFactor: 2 }), r(3, { profitFactor: Infinity }), r(4, { profitFactor: 2 }), r(5, { profitFactor: 0.5 })];
    expect(rankResults(results, "profitFactor").map((x) => x.params.id)).toEqual([3, 2, 4, 5, 1]);
    expect(rankResults(results, "profitFactor", 2).map((x) => x.params.id)).toEqual([3, 2]);
    expect(rankResults([r(1, { maxDrawdownPct: 9 }), r(2, { maxDrawdownPct: 3 })], "drawdown").map((x) => x.params.id)).toEqual([2, 1]);
    const many = Array.from({ length: 150 }, (_, i) => r(i, { net: i }));
    expect(rankResults(many, "net").length).toBe(100);
    expect(score(noTrades, "net")).toBe(0);
  });
});

describe("the optimisation loop", () => {
  const result = (net: number): ScriptResult => ({
    name: "", overlay: true, inputs: [], plots: [], levels: [], isStrategy: true, logs: [],
    backtest: { stats: stats({ net }), trades: [], equity: new Float64Array(0), equityTime: new Float64Array(0), startBalance: 0, endBalance: 0, currency: "USD", bars: 0 },
  });

  function harness(run: (req: ScriptRequest, k: number) => Promise<ScriptResult>, stopAfter = Infinity) {
    const published: [number, OptimiserProgress][] = [];
    let calls = 0;
    let live = true;
    const varied = [{ label: "A", values: [1, 2, 3, 4] }, { label: "B", values: [1, 2, 3, 4, 5] }];
    const outcome = optimise({
      code: "x",
      params: { A: 0, C: 9 },
      varied,
      total: 20,
      timeoutMs: 90_000,
      prepare: async () => ({ series: {} as ScriptRequest["series"], setup: {} as NonNullable<ScriptRequest["backtest"]> }),
      run: (req) => {
        const k = ++calls;
        if (k === stopAfter) live = false;
        return run(req, k);
      },
      live: () => live,
      publish: (results, p) => published.push([results.length, p]),
    });
    return { outcome, published, calls: () => calls };
  }

  it("publishes every fifth run and the last, with the full params of each run", async () => {
    const seen: Record<string, number>[] = [];
    const h = harness(async (req, k) => (seen.push(req.params), result(k)));
    expect(await h.outcome).toEqual({ problem: null, finished: true });
    expect(h.published.map(([n, p]) => `${n}:${p.done}/${p.total}:${p.running}`)).toEqual(["5:5/20:true", "10:10/20:true", "15:15/20:true", "20:20/20:false", "20:20/20:false"]);
    expect(seen[0]).toEqual({ A: 1, B: 1, C: 9 });
    expect(seen[6]).toEqual({ A: 2, B: 2, C: 9 });
  });

  it("leaves the last publication on show when stopped during the 7th run", async () => {
    const h = harness(async (_, k) => result(k), 7);
    expect((await h.outcome).finished).toBe(false);
    expect(h.calls()).toBe(7);
    const [n, p] = h.published.at(-1)!;
    expect([n, progressText({ ...p, running: false }, "en-GB")]).toEqual([5, "5 of 20, stopped"]);
  });

  it("stops at a failure before any success, and tells later failures beside the results", async () => {
    const first = harness(async () => {
      throw new Error("Line 3 is wrong.");
    });
    expect(await first.outcome).toEqual({ problem: "Line 3 is wrong.", finished: false });
    expect(first.calls()).toBe(1);
    const later = harness(async (_, k) => {
      if (k === 4) throw new Error("Too slow.");
      return result(k);
    });
    expect(await later.outcome).toEqual({ problem: "Some runs failed: Too slow.", finished: true });
    expect(later.published.at(-1)![0]).toBe(19);
  });

  it("ends with the preparation's message when it fails", async () => {
    const outcome = await optimise({
      code: "", params: {}, varied: [{ label: "A", values: [1] }], total: 1, timeoutMs: 1,
      prepare: () => Promise.reject(new Error("Open a chart first; the backtest runs on its symbol and timeframe.")),
      run: () => Promise.reject(new Error("never")),
      live: () => true,
      publish: () => {},
    });
    expect(outcome.problem).toBe("Open a chart first; the backtest runs on its symbol and timeframe.");
  });

  it.each([
    [{ done: 3, total: 20, running: true }, "3 of 20"],
    [{ done: 5, total: 20, running: false }, "5 of 20, stopped"],
    [{ done: 1200, total: 1200, running: false }, "1,200 of 1,200, done"],
  ])("writes progress %o as %s", (p, want) => {
    expect(progressText(p, "en-GB")).toBe(want);
  });
});

describe("the backtest volume", () => {
  const spec = { volMin: 0.01, volStep: 0.01 };
  it.each([
    ["0.1", 0.1],
    ["0,25", 0.25],
    ["", 0.1],
    ["0", 0.1],
    ["lots", 0.1],
  ])("reads the ticket's %j as %d lots", (text, want) => {
    expect(backtestVolume(text)).toBe(want);
  });

  it.each([
    [spec, 0.1, null],
    [spec, 0.07, null],
    [{ volMin: 0.1, volStep: 0.1 }, 0.3, null],
    [{ volMin: 0.1, volStep: 0.1 }, 0.05, "A backtest volume of 0.05 lots is below this symbol's smallest volume: the minimum is 0.1 lots and the step is 0.1 lots. Change the volume in the trade panel's order ticket."],
    [{ volMin: 0.1, volStep: 0.1 }, 0.25, "A backtest volume of 0.25 lots is not a whole number of this symbol's volume steps: the minimum is 0.1 lots and the step is 0.1 lots. Change the volume in the trade panel's order ticket."],
    [spec, 0.015, "A backtest volume of 0.015 lots is not a whole number of this symbol's volume steps: the minimum is 0.01 lots and the step is 0.01 lots. Change the volume in the trade panel's order ticket."],
    [spec, -1, "A backtest volume of -1 lots is below this symbol's smallest volume: the minimum is 0.01 lots and the step is 0.01 lots. Change the volume in the trade panel's order ticket."],
  ])("checks %o with %d lots", (sp, volume, want) => {
    expect(backtestVolumeProblem(sp, volume)).toBe(want);
  });
});
