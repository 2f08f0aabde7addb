import { describe, expect, it } from "vitest";
import { TF_H1 } from "../../engine/timeframes";
import { defaultDrawingStyle, type Drawing } from "../../engine/drawings";
import { alertTitle, canAlert, drawingAlerts, moveInList, visibilityPreset } from "./actions";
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

  it("offers one line alert for a trend line and one price alert per shown level", () => {
    const at = { term: "t1", symbol: "EURUSD", tf: TF_H1, digits: 5 };
    const trend = drawing("trend", [[1000, 1.1], [4600, 1.2]]);
    const [line] = drawingAlerts(trend, at);
    expect(line).toMatchObject({ price: 0, condition: "cross", note: "", digits: 5, line: { t1: 1000, p1: 1.1, t2: 4600, p2: 1.2, reach: "segment", tf: TF_H1 } });
    expect(line!.line!.label).toMatch(/^Trend line, /);
    expect(line!.name).toBeUndefined();
    expect(drawingAlerts({ ...trend, style: { ...trend.style, text: "Break" } }, at)[0]!.name).toBe("Break");
    expect(alertTitle(trend)).toBe("Add an alert for the price crossing this line");

    const h = drawing("hline", [[1000, 1.15]]);
    expect(drawingAlerts(h, at)).toEqual([{ term: "t1", symbol: "EURUSD", condition: "cross", note: "", digits: 5, price: 1.15, name: "Horizontal line" }]);
    expect(alertTitle(h)).toBe("Add an alert on this price");

    const fib = drawing("fib", [[1000, 1], [2000, 2]], { levels: [{ v: 0, c: "#000000", on: true }, { v: 0.5, c: "#000000", on: true }, { v: 1, c: "#000000", on: false }] });
    expect(drawingAlerts(fib, at).map((a) => [a.name, a.price])).toEqual([["Fib 0", 2], ["Fib 0.5", 1.5]]);
    expect(alertTitle(fib)).toBe("Add an alert on each of its 2 prices");
    expect(canAlert(drawing("rect", [[1, 1], [2, 2]]))).toBe(false);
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
