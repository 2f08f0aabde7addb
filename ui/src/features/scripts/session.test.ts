import { describe, expect, it } from "vitest";
import { spec } from "../../../tests/fixtures/symbol-specs";
import type { ScriptResult } from "../../engine/scripts/types";
import { TF_H1 } from "../../engine/timeframes";
import { clampInput, NO_BARS, NO_CHART_FOR_BACKTEST, NO_SPEC, prepareBacktest, reportFor, sameInputs, splitBars, type BacktestDeps } from "./session";

const flat = (n: number) => Float64Array.from({ length: n * 6 }, (_, i) => i);
const selection = { term: "t1", symbol: "EURUSD", tf: TF_H1 };

function deps(over: Partial<BacktestDeps> = {}) {
  const asked: string[] = [];
  const d: BacktestDeps = {
    selection,
    loadBars: async (_t, _s, _tf, to, count) => (asked.push(`bars ${to} ${count}`), flat(3)),
    loadSpec: async () => (asked.push("spec"), spec({ volMin: 0.1, volStep: 0.1, spread: 12, point: 0.00001 })),
    startBalance: 5_000,
    commissionPerLot: 4,
    volumeText: "0,2",
    ...over,
  };
  return { d, asked };
}

const failure = (p: Promise<unknown>) => p.then(() => "", (e: Error) => e.message);

describe("what the scripts dialog runs on", () => {
  it("splits six values a bar into the series", () => {
    const s = splitBars(flat(2));
    expect([[...s.time], [...s.open], [...s.high], [...s.low], [...s.close], [...s.volume]]).toEqual([[0, 6], [1, 7], [2, 8], [3, 9], [4, 10], [5, 11]]);
  });

  it("builds a backtest's set-up from the account, the ticket's volume and the spec, then loads the newest bars", async () => {
    const { d, asked } = deps();
    const p = await prepareBacktest(d, 2_000);
    expect(asked).toEqual(["spec", "bars 0 2000"]);
    expect(p.setup).toMatchObject({ symbol: "EURUSD", startBalance: 5_000, commissionPerLot: 4, volume: 0.2 });
    expect(p.setup.spread).toBeCloseTo(0.00012, 10);
    expect(p.series.close.length).toBe(3);
  });

  it.each<[string, Partial<BacktestDeps>, string]>([
    ["no chart", { selection: null }, NO_CHART_FOR_BACKTEST],
    ["no spec", { loadSpec: async () => null }, NO_SPEC],
    ["a failed spec request", { loadSpec: () => Promise.reject(new Error("Terminal disconnected")) }, NO_SPEC],
    ["no bars", { loadBars: async () => new Float64Array(0) }, NO_BARS],
    ["a volume below the minimum", { volumeText: "0.05" }, "A backtest volume of 0.05 lots is below this symbol's smallest volume: the minimum is 0.1 lots and the step is 0.1 lots. Change the volume in the trade panel's order ticket."],
    ["a volume off the step", { volumeText: "0.25" }, "A backtest volume of 0.25 lots is not a whole number of this symbol's volume steps: the minimum is 0.1 lots and the step is 0.1 lots. Change the volume in the trade panel's order ticket."],
  ])("refuses a backtest with %s", async (_, over, message) => {
    const { d, asked } = deps(over);
    expect(await failure(prepareBacktest(d, 10_000))).toBe(message);
    // A refused volume never loads the bars.
    if (over.volumeText) expect(asked).toEqual(["spec"]);
  });

  it("reports a trading result under the result's name, else the name field", () => {
    const bt = { trades: [], stats: {} } as unknown as NonNullable<ScriptResult["backtest"]>;
    const result = (name: string, backtest: ScriptResult["backtest"]) => ({ name, backtest }) as ScriptResult;
    const r = reportFor(result("", bt), "Mine", selection, spec({ digits: 3 }))!;
    expect([r.scriptName, r.symbol, r.timeframe, r.digits, r.result === bt]).toEqual(["Mine", "EURUSD", "1 hour", 3, true]);
    expect(reportFor(result("Own", bt), "Mine", selection, spec())!.scriptName).toBe("Own");
    expect(reportFor(result("Own", null), "Mine", selection, spec())).toBeNull();
  });

  it.each([
    ["12", {}, 12],
    ["1,5", {}, 1.5],
    ["900", { max: 500 }, 500],
    ["-3", { min: 1 }, 1],
    ["", {}, null],
    ["abc", {}, null],
  ])("reads the input text %j within %o as %s", (text, bounds, want) => {
    expect(clampInput(text, bounds)).toBe(want);
  });
});

describe("sameInputs", () => {
  const fast = { label: "Fast", def: 9, value: 9, min: 1, max: 200, step: 1 };
  const slow = { label: "Slow", def: 21, value: 21 };
  it.each([
    ["the same fields in the same order", [fast, slow], [{ ...fast }, { ...slow }], true],
    ["no inputs either time", [], [], true],
    ["an input added", [fast], [fast, slow], false],
    ["the order changed", [fast, slow], [slow, fast], false],
    ["a label changed", [fast], [{ ...fast, label: "Quick" }], false],
    ["a default changed", [fast], [{ ...fast, def: 10 }], false],
    ["only the value a run used changed", [fast], [{ ...fast, value: 12 }], true],
    ["a bound dropped", [fast], [{ ...fast, max: undefined }], false],
    ["a step changed", [fast], [{ ...fast, step: 0.5 }], false],
  ])("%s", (_what, a, b, same) => {
    expect(sameInputs(a, b)).toBe(same);
    expect(sameInputs(b, a)).toBe(same);
  });
});
