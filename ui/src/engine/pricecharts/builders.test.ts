import { describe, expect, it } from "vitest";
import {
  buildKagi,
  buildLineBreak,
  buildPointFigure,
  buildPriceBars,
  buildRange,
  buildRenko,
  MAX_BUILT_BARS,
  defaultBoxSize,
  needsBoxSize,
  priceChartCaption,
  priceChartKind,
} from "./builders";
import type { BarSet } from "../indicators/types";

/** Bars from closes alone (open, high and low at the close), a minute apart, volume 1 each. */
function closes(...c: number[]): BarSet {
  const n = c.length;
  const col = () => Float64Array.from(c);
  return {
    length: n,
    time: Float64Array.from(c, (_, i) => 60 * i),
    open: col(),
    high: col(),
    low: col(),
    close: col(),
    volume: new Float64Array(n).fill(1),
  };
}

/** Built bars as [open, close] pairs. */
const oc = (flat: Float64Array) => {
  const out: [number, number][] = [];
  for (let i = 0; i < flat.length; i += 6) out.push([flat[i + 1]!, flat[i + 4]!]);
  return out;
};
const times = (flat: Float64Array) => [...flat].filter((_, i) => i % 6 === 0);

describe("Renko", () => {
  it("builds bricks and a reversal brick two boxes back", () => {
    expect(oc(buildRenko(closes(100, 112, 125, 95), 10))).toEqual([
      [100, 110],
      [110, 120],
      [110, 100],
    ]);
  });

  it("gives several bricks of one source bar distinct rising times", () => {
    const out = buildRenko(closes(100, 135), 10);
    expect(times(out)).toEqual([60, 60 + 1 / 1024, 60 + 2 / 1024]);
  });

  it("stops at 400 bricks from one source bar", () => {
    expect(buildRenko(closes(0, 1e6), 1).length / 6).toBe(400);
  });

  it("counts the source volume since the previous brick", () => {
    const out = buildRenko(closes(100, 103, 106, 111), 10);
    expect(out[5]).toBe(4);
  });

  it("returns nothing for a box that is not positive", () => {
    expect(buildRenko(closes(1, 2), 0).length).toBe(0);
  });
});

describe("Renko and line break on small hand-made series", () => {
  it.each([
    ["two bricks down", [100, 95, 89, 80], [[100, 90], [90, 80]]],
    ["a reversal up two boxes over a falling brick", [100, 89, 111], [[100, 90], [100, 110]]],
    ["moves under a box build nothing", [100, 105, 96], []],
    ["the first close is rounded to the box", [104, 117], [[100, 110]]],
    ["the closes 100, 112, 125, 95", [100, 112, 125, 95], [[100, 110], [110, 120], [110, 100]]],
  ])("renko with box 10: %s", (_, c, want) => {
    expect(oc(buildRenko(closes(...c), 10))).toEqual(want);
  });

  it.each([
    ["falling lines", [10, 9, 8], [[10, 9], [9, 8]]],
    ["closes equal to the first draw nothing", [10, 10, 10], []],
    ["one line back below its open reverses", [10, 11, 10.5, 9.5], [[10, 11], [10, 9.5]]],
    ["three falling lines reverse only above their highest end", [20, 19, 18, 17, 19.5, 20.5], [[20, 19], [19, 18], [18, 17], [18, 20.5]]],
    ["three rising lines reverse only below their lowest end", [10, 11, 12, 13, 11, 10.5, 9], [[10, 11], [11, 12], [12, 13], [12, 9]]],
  ])("line break of three lines: %s", (_, c, want) => {
    expect(oc(buildLineBreak(closes(...c), 3))).toEqual(want);
  });
});

describe("line break", () => {
  it("needs a close beyond the extreme of the last three lines to reverse", () => {
    // 11 and 10.5 stay above 10, the lowest end of the last three lines; 9 reverses from the
    // last line's open.
    expect(oc(buildLineBreak(closes(10, 11, 12, 13, 11, 10.5, 9), 3))).toEqual([
      [10, 11],
      [11, 12],
      [12, 13],
      [12, 9],
    ]);
  });

  it("does not count the first source bar's volume", () => {
    expect(buildLineBreak(closes(10, 11), 3)[5]).toBe(1);
  });
});

describe("range bars", () => {
  it("closes a bar each time the price moves the size from the bar's low or high", () => {
    const out = buildRange(closes(100, 104, 106, 101, 95), 5);
    expect(oc(out)).toEqual([
      [100, 105],
      [105, 101], // 106 was reached inside the second bar, so 101 is the size below its high
      [101, 96],
    ]);
  });
});

describe("Kagi", () => {
  it("starts a line at the first move of the reversal and turns on a move back of it", () => {
    const out = buildKagi(closes(100, 102, 106, 110, 107, 104, 111), 5);
    expect(oc(out)).toEqual([
      [100, 110],
      [110, 104],
      [104, 111],
    ]);
    expect(times(out)).toEqual([0, 300, 360]);
  });
});

describe("point and figure", () => {
  it("needs three boxes against the column to start a new one, one box from the old end", () => {
    const out = buildPointFigure(closes(100, 103, 108, 105, 101, 96), 2, 3);
    expect(oc(out)).toEqual([
      [100, 108],
      [106, 96],
    ]);
  });

  it("a move under three boxes only waits", () => {
    expect(oc(buildPointFigure(closes(100, 110, 106), 2, 3))).toEqual([[100, 110]]);
  });
});

describe("dispatch and captions", () => {
  it("names the five kinds and their captions", () => {
    expect(["renko", "candles", "pnf"].map(priceChartKind)).toEqual(["renko", null, "pnf"]);
    expect(needsBoxSize("linebreak")).toBe(false);
    expect(needsBoxSize("kagi")).toBe(true);
    expect(priceChartCaption("pnf", "0.5")).toBe("Point & figure 0.5 x 3");
    expect(priceChartCaption("linebreak", "1")).toBe("Line break");
    expect(buildPriceBars("anything", closes(1, 2, 3), 1).length).toBe(12);
  });
});

describe("default box size", () => {
  it("is the mean true range to two significant digits, at least one point", () => {
    const b = closes(1.1, 1.1234, 1.1, 1.1234);
    expect(defaultBoxSize(b, 5)).toBe(0.023);
    expect(defaultBoxSize(closes(1), 5)).toBe(0.00001);
    expect(defaultBoxSize(closes(2, 2, 2), 2)).toBe(0.01);
  });
});

describe("built bar cap", () => {
  it.each([
    ["renko", buildRenko],
    ["range", buildRange],
  ] as const)("%s keeps only the newest bars once the cap is reached", (_name, build) => {
    // 100 bars swinging 0 to 100 and back: box 1 makes about 100 bars per source bar.
    const series = closes(...Array.from({ length: 100 }, (_, i) => (i % 2 === 0 ? 0 : 100)));
    const whole = build(series, 1, Infinity);
    const capped = build(series, 1, 500);
    expect(whole.length / 6).toBeGreaterThan(500);
    expect(capped.length / 6).toBe(500);
    expect([...capped]).toEqual([...whole.subarray(whole.length - 500 * 6)]);
  });

  it("stays bounded for a tiny box on a long history", () => {
    const series = closes(...Array.from({ length: 2_000 }, (_, i) => (i % 2 === 0 ? 1 : 2)));
    const built = buildRenko(series, 0.0001);
    expect(built.length / 6).toBe(MAX_BUILT_BARS);
    const t = times(built);
    expect(t.every((x, i) => i === 0 || x > t[i - 1]!)).toBe(true);
  });
});
