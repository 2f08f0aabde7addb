import { describe, expect, it } from "vitest";
import { mathsKit } from "../../engine/indicators/kit";
import type { BacktestSetup, ScriptRequest, ScriptResult } from "../../engine/scripts/types";
import { runScriptBody } from "../../worker/run";
import { fixtureBars } from "../../../tests/fixtures/script-bars";
import { spec } from "../../../tests/fixtures/symbol-specs";
import { exampleScripts } from "./examples";

const SETUP: BacktestSetup = { spec: spec(), symbol: "EURUSD", startBalance: 10_000, commissionPerLot: 3, spread: 0.0001, volume: 0.1 };

function run(code: string, over: Partial<ScriptRequest> = {}, bars = fixtureBars(40)): ScriptResult {
  return runScriptBody({ code, series: bars, params: {}, backtest: null, ...over });
}

describe("example scripts", () => {
  it("runs the examples: inputs, plots and levels as the scripts declare them", () => {
    const bars = fixtureBars(300);
    const [ema, rsi, donchian] = exampleScripts.map((s) => run(s.code, { backtest: SETUP }, bars));
    expect(ema.name).toBe("EMA cross");
    expect(ema.inputs.map((i) => [i.label, i.value])).toEqual([["Fast length", 20], ["Slow length", 50], ["ATR length", 14], ["Stop (ATR)", 2], ["Target (ATR)", 4]]);
    expect(ema.plots.map((p) => [p.title, p.color])).toEqual([["Fast", "#5aa9e6"], ["Slow", "#e8b24a"]]);
    expect([...ema.plots[0].data]).toEqual([...mathsKit.ema(bars.close, 20)]);
    expect(ema.backtest!.stats.trades).toBeGreaterThan(0);
    expect(rsi.overlay).toBe(false);
    expect(rsi.levels).toEqual([70, 30]);
    expect(rsi.isStrategy).toBe(false);
    expect(rsi.backtest).toBeNull();
    expect(donchian.plots.map((p) => p.title)).toEqual(["Upper", "Lower", "Middle"]);
    expect(donchian.backtest!.trades.length).toBeGreaterThan(0);
  });
});
