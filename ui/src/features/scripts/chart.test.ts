import { describe, expect, it } from "vitest";
import type { BarSet } from "../../engine/indicators/types";
import type { ScriptResult } from "../../engine/scripts/types";
import { scriptIndicatorDef } from "./chart";

const result = (over: Partial<ScriptResult>): ScriptResult => ({
  name: "", overlay: true, inputs: [], plots: [], levels: [], isStrategy: false, backtest: null, logs: [], ...over,
});
const barsOf = (n: number) => ({ length: n }) as BarSet;

describe("a script's result on a chart", () => {
  it("skips a result without plots", () => {
    expect(scriptIndicatorDef("xa", "Mine", result({}))).toBeNull();
  });

  it("names the definition after the result or else the script, and fits plots to the bar count", () => {
    const def = scriptIndicatorDef("xa", "Mine", result({
      overlay: false,
      levels: [70, 30],
      plots: [{ title: "RSI", color: "#b388ff", kind: "line", data: Float64Array.from([1, 2, 3]) }],
    }))!;
    expect(def).toMatchObject({ id: "script:xa", name: "Mine", short: "Mine", overlay: false, digits: 2, levels: [70, 30], params: [] });
    expect(def.outputs).toEqual([{ label: "RSI", color: "#b388ff", kind: "line", colorBy: "sign" }]);
    expect([...def.compute(barsOf(3), {})[0]]).toEqual([1, 2, 3]);
    expect([...def.compute(barsOf(4), {})[0]]).toEqual([1, 2, 3, NaN]);
    expect([...def.compute(barsOf(2), {})[0]]).toEqual([1, 2]);
    expect(scriptIndicatorDef("xa", "Mine", result({ name: "Own", plots: def.outputs.map(() => ({ title: "a", color: "#000000", kind: "line", data: new Float64Array(1) })) }))!.digits).toBeUndefined();
  });
});
