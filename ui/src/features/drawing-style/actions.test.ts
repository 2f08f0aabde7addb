import { describe, expect, it } from "vitest";
import { defaultDrawingStyle, type Drawing } from "../../engine/drawings";
import { moveInList, visibilityPreset } from "./actions";
import { keptSize } from "./picture";
import { settingsTabs } from "./sections";

const drawing = (type: string, points: [number, number][], style: Partial<Drawing["style"]> = {}): Drawing => ({
  id: type,
  type,
  points: points.map(([t, p]) => ({ t, p })),
  style: { ...defaultDrawingStyle, ...style },
});

describe("drawing actions", () => {
  const list = ["a", "b", "c"].map((id) => ({ ...drawing("trend", []), id }));
  it.each([
    ["front", "a", ["b", "c", "a"]],
    ["back", "c", ["c", "a", "b"]],
    ["forward", "a", ["b", "a", "c"]],
    ["forward", "c", ["a", "b", "c"]],
    ["backward", "b", ["b", "a", "c"]],
    ["backward", "a", ["a", "b", "c"]],
  ] as const)("%s on %s gives %j", (where, id, want) => {
    expect(moveInList(list, id, where).map((d) => d.id)).toEqual(want);
  });

  it.each([
    ["all", 14_400, undefined],
    // a 4-hour chart: hours 4 to 24 and every longer unit; seconds and minutes hidden
    ["above", 14_400, { s: false, m: false, h: [4, 24] }],
    ["below", 14_400, { h: [1, 4], d: false, w: false, M: false }],
    ["only", 900, { s: false, m: [15, 15], h: false, d: false, w: false, M: false }],
    ["above", 86_400, { s: false, m: false, h: false, d: [1, 366] }],
  ] as const)("visibility %s on a timeframe of %i s", (mode, seconds, want) => {
    expect(visibilityPreset(mode, seconds)).toEqual(want);
  });

  it("keeps a picture's longer side at most 640 px", () => {
    expect(keptSize(1280, 720)).toEqual({ w: 640, h: 360 });
    expect(keptSize(300, 2000)).toEqual({ w: 96, h: 640 });
    expect(keptSize(640, 10)).toEqual({ w: 640, h: 10 });
    expect(keptSize(5000, 1)).toEqual({ w: 640, h: 1 });
  });

  it.each([
    ["trend", 2, ["Style", "Text", "Coordinates", "Visibility"]],
    ["long", 4, ["Inputs", "Style", "Coordinates", "Visibility"]],
    ["brush", 30, ["Style", "Visibility"]],
    // more than 8 points: no coordinates to type
    ["trend", 9, ["Style", "Text", "Visibility"]],
    ["fib", 2, ["Style", "Coordinates", "Visibility"]],
  ])("the settings of a %s with %i points have the tabs %j", (type, points, want) => {
    expect(settingsTabs(type, points)).toEqual(want);
  });
});
