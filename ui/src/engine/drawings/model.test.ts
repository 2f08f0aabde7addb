import { describe, expect, it } from "vitest";
import {
  alertLine,
  defaultDrawingStyle,
  drawingLevels,
  lineExtension,
  newDrawingId,
  timeframeUnit,
  visibleOnTimeframe,
  type Drawing,
  type DrawingStyle,
} from "./model";

function drawing(type: string, points: [number, number][], style: Partial<DrawingStyle> = {}): Drawing {
  return { id: "d", type, points: points.map(([t, p]) => ({ t, p })), style: { ...defaultDrawingStyle, ...style } };
}

const tools = {
  name: (t: string) => ({ hline: "Horizontal line", pricelabel: "Price label" })[t],
  levels: (t: string) => (t === "fib" || t === "fibext" ? [1, 0, 0.618, 0.5] : undefined),
};

describe("drawing ids", () => {
  it("are the time in base 36 and six random characters", () => {
    const id = newDrawingId(1_700_000_000_000, () => 0.5);
    expect(id).toBe((1_700_000_000_000).toString(36) + "iiiiii");
    expect(newDrawingId()).not.toBe(newDrawingId());
  });
});

describe("timeframe units and visibility", () => {
  it.each([
    [30, "s", 30],
    [60, "m", 1],
    [2_700, "m", 45],
    [3_600, "h", 1],
    [14_400, "h", 4],
    [86_400, "d", 1],
    [604_800, "w", 1],
    [2_592_000, "M", 1],
  ])("%i seconds is unit %s count %i", (s, unit, count) => {
    expect(timeframeUnit(s)).toEqual({ unit, count });
  });

  it("shows on timeframes inside a range, hides on a switched-off unit, shows without an entry", () => {
    const hours = { vis: { h: [1, 4] as [number, number] } };
    const noMinutes = { vis: { m: false as const } };
    const cases: [{ vis?: Drawing["vis"] }, number, boolean][] = [
      [hours, 3_600, true],
      [hours, 14_400, true],
      [hours, 28_800, false],
      [hours, 60, true],
      [noMinutes, 60, false],
      [noMinutes, 2_700, false],
      [noMinutes, 30, true],
      [noMinutes, 3_600, true],
      [noMinutes, 86_400, true],
      [noMinutes, 604_800, true],
      [noMinutes, 2_592_000, true],
      [{}, 60, true],
    ];
    for (const [target, s, shown] of cases) expect(visibleOnTimeframe(target, s), `${JSON.stringify(target)} at ${s}`).toBe(shown);
  });
});

describe("alert lines", () => {
  it("follows the type's own extension unless the style says otherwise", () => {
    expect(lineExtension(drawing("ray", []))).toEqual([false, true]);
    expect(lineExtension(drawing("extended", []))).toEqual([true, true]);
    expect(lineExtension(drawing("trend", []))).toEqual([false, false]);
    expect(lineExtension(drawing("ray", [], { extend: false }))).toEqual([false, false]);
  });

  it("gives the reach, reverses a line that runs on only to the left, and refuses vertical or unknown lines", () => {
    const pts: [number, number][] = [
      [100, 1],
      [200, 2],
    ];
    expect(alertLine(drawing("trend", pts))).toEqual({ t1: 100, p1: 1, t2: 200, p2: 2, reach: "segment" });
    expect(alertLine(drawing("ray", pts))).toEqual({ t1: 100, p1: 1, t2: 200, p2: 2, reach: "ray" });
    expect(alertLine(drawing("extended", pts))?.reach).toBe("both");
    expect(alertLine(drawing("trend", pts, { extendLeft: true }))).toEqual({ t1: 200, p1: 2, t2: 100, p2: 1, reach: "ray" });
    expect(
      alertLine(
        drawing("trend", [
          [100, 1],
          [100, 2],
        ]),
      ),
    ).toBeNull();
    expect(alertLine(drawing("rect", pts))).toBeNull();
    expect(alertLine(drawing("trend", [[100, 1]]))).toBeNull();
  });
});

describe("drawing levels", () => {
  it("offers a horizontal line's price under its text or the tool's name", () => {
    expect(drawingLevels(drawing("hline", [[1, 1.25]]), tools)).toEqual([{ price: 1.25, label: "Horizontal line" }]);
    expect(drawingLevels(drawing("pricelabel", [[1, 2]], { text: "Pivot" }), tools)).toEqual([{ price: 2, label: "Pivot" }]);
  });

  it("offers a position's target and stop", () => {
    const d = drawing("long", [
      [1, 10],
      [2, 10],
      [1, 12],
      [1, 9],
    ]);
    expect(drawingLevels(d, tools)).toEqual([
      { price: 12, label: "Target" },
      { price: 9, label: "Stop" },
    ]);
    expect(drawingLevels(drawing("short", [[1, 10]]), tools)).toEqual([]);
  });

  it("offers a retracement's shown levels in ascending ratio", () => {
    const d = drawing("fib", [
      [1, 100],
      [2, 200],
    ]);
    expect(drawingLevels(d, tools).map((l) => l.label)).toEqual(["Fib 0", "Fib 0.5", "Fib 0.618", "Fib 1"]);
    expect(drawingLevels(d, tools)[0]!.price).toBe(200);
    expect(drawingLevels(d, tools)[3]!.price).toBe(100);
    const edited = drawing("fib", [[1, 100], [2, 200]], { levels: [{ v: 0.5, c: "#ffffff", on: true }, { v: 0.25, c: "#ffffff", on: false }] });
    expect(drawingLevels(edited, tools)).toEqual([{ price: 150, label: "Fib 0.5" }]);
    expect(drawingLevels(drawing("fibext", [[1, 100], [2, 200]]), tools)).toEqual([]);
    expect(drawingLevels(drawing("trend", [[1, 100], [2, 200]]), tools)).toEqual([]);
  });
});
