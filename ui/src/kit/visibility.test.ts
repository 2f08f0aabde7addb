import { describe, expect, it } from "vitest";
import { setUnitRange, switchUnit, unitRange } from "./visibility";

describe("timeframe visibility editor", () => {
  it.each([
    ["the whole hours range removes the entry", undefined, 1, 24, undefined],
    ["a from beyond the unit is held at its end", undefined, 30, 40, { h: [24, 24] }],
    ["a to below the from is raised to it", { m: false as const }, 6, 2, { m: false, h: [6, 6] }],
    ["a from typed above the to keeps the from and lifts the to", { h: [2, 4] as [number, number] }, 10, 4, { h: [10, 10] }],
    ["a to beyond the unit is held at its end", { h: [2, 4] as [number, number] }, 2, 99, { h: [2, 24] }],
    ["fractions are rounded", undefined, 2.4, 11.6, { h: [2, 12] }],
    ["a from below 1 is held at 1", { h: [3, 5] as [number, number] }, -4, 5, { h: [1, 5] }],
  ])("%s", (_name, start, from, to, want) => {
    expect(setUnitRange(start, "h", from, to)).toEqual(want);
  });

  it("switching a unit off hides it; on again shows all its timeframes; nothing left is every timeframe", () => {
    const off = switchUnit(undefined, "d", false);
    expect(off).toEqual({ d: false });
    expect(switchUnit({ d: false, h: [2, 4] }, "d", true)).toEqual({ h: [2, 4] });
    expect(switchUnit(off, "d", true)).toBeUndefined();
  });

  it("shows a unit's own pair, else the whole unit", () => {
    expect(unitRange({ w: [2, 3] }, "w")).toEqual([2, 3]);
    expect(unitRange({ w: false }, "M")).toEqual([1, 12]);
    expect(unitRange(undefined, "d")).toEqual([1, 366]);
  });
});
