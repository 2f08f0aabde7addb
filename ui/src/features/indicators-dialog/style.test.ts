import { describe, expect, it } from "vitest";
import { indicatorDef } from "../../engine/indicators/registry";
import type { IndicatorDef } from "../../engine/indicators/types";
import { hiddenOnTimeframe, inputNumber, levelsOf, mergeStyle, withOutputStyle } from "./style";

const bands = indicatorDef("bb")!;

describe("indicator style edits", () => {
  it("merges, drops unset members and leaves no style when nothing is left", () => {
    expect(mergeStyle(undefined, { precision: 2 })).toEqual({ precision: 2 });
    expect(mergeStyle({ precision: 2, showValues: false }, { precision: undefined })).toEqual({ showValues: false });
    expect(mergeStyle({ precision: 2 }, { precision: undefined })).toBeUndefined();
  });

  it("keeps one entry per output, merging the changed one, and drops the member when all are empty", () => {
    const n = bands.outputs.length;
    const one = withOutputStyle(bands, undefined, 1, { color: "#ff0000" });
    expect(one?.outputs?.length).toBe(n);
    expect(one?.outputs?.[1]).toEqual({ color: "#ff0000" });
    expect(one?.outputs?.[0]).toBeNull();
    const two = withOutputStyle(bands, one, 0, { width: 2 });
    expect(two?.outputs?.[1]).toEqual({ color: "#ff0000" });
    expect(two?.outputs?.[0]).toEqual({ width: 2 });
    const back = withOutputStyle(bands, withOutputStyle(bands, two, 0, { width: undefined }), 1, { color: undefined });
    expect(back).toBeUndefined();
  });

  it("keeps the fill's colour and strength while it is switched off and on", () => {
    const set = mergeStyle(undefined, { fillColor: "#00ff00", fillAlpha: 0.3 });
    const off = mergeStyle(set, { fill: false });
    expect(mergeStyle(off, { fill: undefined })).toEqual({ fillColor: "#00ff00", fillAlpha: 0.3 });
  });

  it("lists the style's levels, else the definition's", () => {
    const def = { levels: [30, 70] } as unknown as IndicatorDef;
    expect(levelsOf(def, undefined)).toEqual([{ v: 30 }, { v: 70 }]);
    expect(levelsOf(def, { levels: [{ v: 50, color: "#123456" }] })).toEqual([{ v: 50, color: "#123456" }]);
  });

  it.each([
    [{ key: "n", label: "Length", def: 14, min: 1, max: 500 }, 14.6, 15],
    [{ key: "k", label: "Width", def: 2, min: 0.1, max: 10, step: 0.1 }, 2.55, 2.55],
    [{ key: "k", label: "Step", def: 2, min: 1, max: 10, step: 1 }, 2.4, 2],
  ])("rounds %o's %d to %d", (p, v, out) => {
    expect(inputNumber(p, v)).toBe(out);
  });

  it.each([
    ["hours switched off hide an hourly chart", { h: false as const }, 3_600, true],
    ["hours switched off leave a minute chart", { h: false as const }, 60, false],
    ["2 to 4 hours hide a 1-hour chart", { h: [2, 4] as [number, number] }, 3_600, true],
    ["2 to 4 hours show a 4-hour chart", { h: [2, 4] as [number, number] }, 4 * 3_600, false],
    ["no rule shows everywhere", undefined, 3_600, false],
    // A 90-minute chart counts as 2 hours, as it does for drawings, so both follow one rule.
    ["hours switched off hide a 90-minute chart", { h: false as const }, 5_400, true],
    ["minutes switched off leave a 90-minute chart", { m: false as const }, 5_400, false],
  ])("%s", (_name, vis, seconds, hidden) => {
    expect(hiddenOnTimeframe(vis, seconds)).toBe(hidden);
  });
});
