import { describe, expect, it } from "vitest";
import { defaultDrawingStyle, fibLevelPrice, type Drawing } from "../model";
import { extensionPrice, retracementPrice } from "./levels";

function fibDrawing(type: "fib" | "fibext", prices: number[], log: boolean, reverse: boolean): Drawing {
  return {
    id: "f",
    type,
    points: prices.map((p, i) => ({ t: 1_700_000_000 + i * 3600, p })),
    style: { ...defaultDrawingStyle, reverse, o: { logLevels: log } },
  };
}

describe("the level price alerts use", () => {
  const cases: ["fib" | "fibext", number[]][] = [
    ["fib", [100, 400]],
    ["fib", [400, 100]],
    ["fibext", [100, 400, 250]],
    ["fibext", [400, 100, 250]],
  ];
  it.each(cases.flatMap(([type, prices]) => [false, true].flatMap((log) => [false, true].map((reverse) => [type, prices, log, reverse] as const))))(
    "%s %j (log %s, reverse %s) is the painted level",
    (type, prices, log, reverse) => {
      const d = fibDrawing(type, [...prices], log, reverse);
      const painted = type === "fib" ? retracementPrice : extensionPrice;
      for (const r of [0, 0.236, 0.5, 0.618, 1, 1.618]) expect(fibLevelPrice(d, r)).toBeCloseTo(painted(d, r), 9);
    },
  );

  it("puts the 0.5 level of 100 and 400 at 200 on log levels, 250 without", () => {
    expect(fibLevelPrice(fibDrawing("fib", [100, 400], true, false), 0.5)).toBeCloseTo(200, 9);
    expect(fibLevelPrice(fibDrawing("fib", [100, 400], false, false), 0.5)).toBe(250);
  });
});
