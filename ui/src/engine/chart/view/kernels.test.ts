import { describe, expect, it } from "vitest";
import {
  axisWidthFor,
  barGeometry,
  boundaryLevel,
  clampRight,
  countdownText,
  DenseColumns,
  fitPrices,
  gridStep,
  HeikinAshi,
  indexAtX,
  indexOfTime,
  indexOfTimeFrom,
  leastLevel,
  niceStep,
  paneHeights,
  pickLabels,
  priceIn,
  RangeFit,
  timeOfIndex,
  valueArea,
  visibleFrom,
  visibleTo,
  xOfIndex,
  yIn,
  type PaneBox,
} from "./kernels";

const f64 = (...v: number[]) => Float64Array.from(v);
const utc = (s: string) => Date.parse(s + "Z") / 1000;

describe("horizontal maps", () => {
  it("x of an index and the index at an x are inverse", () => {
    for (const [i, right, plotW, spacing] of [
      [10, 20, 600, 8],
      [-3.5, 0, 400, 0.6],
      [1000.25, 999, 1200, 64],
    ]) {
      expect(indexAtX(xOfIndex(i, right, plotW, spacing), right, plotW, spacing)).toBeCloseTo(i, 9);
    }
    expect(xOfIndex(20, 20, 600, 8)).toBe(600);
  });

  it("the visible range is the bars whose centres are on the plot, cut to the bars that exist", () => {
    expect([visibleFrom(100, 400, 8), visibleTo(100, 200)]).toEqual([50, 100]);
    expect([visibleFrom(10, 400, 8), visibleTo(10.4, 200)]).toEqual([0, 10]);
    expect(visibleTo(250, 200)).toBe(200);
  });

  it("keeps the oldest bar left of 85 % and the newest right of 15 % of the plot", () => {
    const v = 100;
    expect(clampRight(500, 200, v)).toBe(285);
    expect(clampRight(-50, 200, v)).toBe(15);
    expect(clampRight(150, 200, v)).toBe(150);
    // Fewer bars than 15 % of the plot: the newest may stand at the right edge, not beyond it.
    expect(clampRight(-5, 3, v)).toBe(3);
  });

  const times = f64(1000, 1060, 1120, 1500, 1560);
  it.each([
    ["before the first bar, in whole timeframes", 880, -2],
    ["the first bar", 1000, 0],
    ["between bars, linearly", 1090, 1.5],
    ["across a gap, as one bar", 1310, 2.5],
    ["the newest bar", 1560, 4],
    ["past the newest bar", 1680, 6],
  ])("index of a time %s", (_name, t, want) => {
    expect(indexOfTime(times, 5, 60, t)).toBeCloseTo(want, 9);
    expect(timeOfIndex(times, 5, 60, want)).toBeCloseTo(t, 6);
  });

  it("a time just before the next bar stays on its bar", () => {
    expect(indexOfTime(times, 5, 60, 1499.99)).toBeCloseTo(2.999, 9);
  });

  it("looking first in a bar given finds what the search finds, whatever bar is given", () => {
    const many = f64(...Array.from({ length: 400 }, (_, i) => 1000 + i * 60 + (i > 200 ? 3_600 : 0) + (i > 300 ? 86_400 : 0)));
    for (const [list, n] of [
      [times, 5],
      [many, 400],
      [many, 250],
      [f64(1000), 1],
      [new Float64Array(0), 0],
    ] as const) {
      const probes = [list[0]! - 125, list[0]!, list[n - 1]!, list[n - 1]! + 90, ...Array.from({ length: 60 }, (_, i) => (list[0] ?? 0) + ((list[n - 1] ?? 0) - (list[0] ?? 0)) * (i / 59) + (i % 3) * 7), ...Array.from(list.subarray(0, n))];
      for (const t of probes) {
        const want = indexOfTime(list, n, 60, t);
        for (const hint of [-1, 0, Math.floor(want), Math.floor(want) - 1, Math.floor(want) + 1, n - 2, n - 1, n, 7_000]) expect(indexOfTimeFrom(list, n, 60, t, hint), `${t} from ${hint} of ${n}`).toBe(want);
      }
    }
  });

  it("gives 0 without bars", () => {
    expect(indexOfTime(new Float64Array(0), 0, 60, 1234)).toBe(0);
    expect(timeOfIndex(new Float64Array(0), 0, 60, 5)).toBe(0);
  });
});

describe("vertical maps", () => {
  const pane = (min: number, max: number): PaneBox => ({ top: 10, h: 100, scale: { auto: true, min, max } });

  it("maps prices linearly and back", () => {
    const p = pane(0, 200);
    expect(yIn(p, 200, false)).toBe(10);
    expect(yIn(p, 0, false)).toBe(110);
    expect(yIn(p, 50, false)).toBe(85);
    expect(priceIn(p, 85, false)).toBeCloseTo(50, 9);
  });

  it("maps logarithmically only while the minimum is above 0", () => {
    const p = pane(10, 1000);
    expect(yIn(p, 100, true)).toBeCloseTo(60, 9);
    expect(priceIn(p, 60, true)).toBeCloseTo(100, 6);
    const z = pane(0, 1000);
    expect(yIn(z, 500, true)).toBe(60);
  });

  it("a log map holds prices at or below 0 to a tiny floor instead of failing", () => {
    expect(Number.isFinite(yIn(pane(10, 1000), -5, true))).toBe(true);
  });
});

describe("layout", () => {
  it("gives each indicator pane its weight, at least 44 px", () => {
    expect(paneHeights(500, [0.2, 0.05])).toEqual([100, 44]);
  });

  it("scales panes down to exactly 70 % of the plot when they would be more", () => {
    const h = paneHeights(400, [0.5, 0.5, 0.2]);
    expect(h.reduce((a, b) => a + b, 0)).toBeCloseTo(280, 9);
    expect(h[0]! / h[2]!).toBeCloseTo(2.5, 9);
  });

  it("the price axis is at least 60 wide and grows in steps of 4 plus 22", () => {
    expect([axisWidthFor(10), axisWidthFor(38), axisWidthFor(39), axisWidthFor(41)]).toEqual([60, 62, 62, 66]);
  });
});

describe("price fitting", () => {
  it("adds the margins as fractions of the range", () => {
    const s = { auto: true, min: 0, max: 1 };
    fitPrices(f64(5, 3, 9), f64(8, 10, 11), 0, 2, 0.1, 0.16, s);
    expect(s.max).toBeCloseTo(11.8, 9);
    expect(s.min).toBeCloseTo(1.72, 9);
  });

  it("fits only the visible bars", () => {
    const s = { auto: true, min: 0, max: 1 };
    fitPrices(f64(1, 50, 60), f64(2, 55, 70), 1, 2, 0, 0, s);
    expect([s.min, s.max]).toEqual([50, 70]);
  });

  it("a flat range becomes 0.2 % of the price, or 1 at zero", () => {
    const s = { auto: true, min: 0, max: 1 };
    fitPrices(f64(100, 100), f64(100, 100), 0, 1, 0.1, 0.1, s);
    expect(s.max).toBeCloseTo(100.02, 9);
    expect(s.min).toBeCloseTo(99.98, 9);
    fitPrices(f64(0), f64(0), 0, 0, 0.5, 0.5, s);
    expect([s.min, s.max]).toEqual([-0.5, 0.5]);
  });

  it("leaves the scale when nothing is finite", () => {
    const s = { auto: true, min: 3, max: 4 };
    expect(fitPrices(f64(NaN), f64(NaN), 0, 0, 0.1, 0.1, s)).toBe(false);
    expect([s.min, s.max]).toEqual([3, 4]);
  });

  it("indicator panes widen by 10 % each side, 0 to 1 when empty, 1 % of a flat value", () => {
    const s = { auto: true, min: 0, max: 0 };
    const fit = new RangeFit();
    fit.addSeries(f64(NaN, 20, 80, NaN), 0, 3);
    fit.apply(s);
    expect([s.min, s.max]).toEqual([14, 86]);
    fit.reset().apply(s);
    expect([s.min, s.max]).toEqual([-0.1, 1.1]);
    fit.reset().add(50);
    fit.apply(s);
    expect(s.min).toBeCloseTo(49.95, 9);
    expect(s.max).toBeCloseTo(50.05, 9);
  });
});

describe("nice steps", () => {
  it.each([
    [0, 1],
    [-3, 1],
    [NaN, 1],
    [1, 1],
    [1.2, 2],
    [2, 2],
    [2.2, 2.5],
    [3, 5],
    [7, 10],
    [0.0023, 0.0025],
    [430, 500],
  ])("of %s is %s", (v, want) => {
    expect(niceStep(v)).toBeCloseTo(want, 12);
  });

  it("a price pane gets a line about every 54 px, an indicator pane every 34", () => {
    expect(gridStep(0, 100, 540, false)).toBe(10);
    expect(gridStep(0, 100, 340, true)).toBe(10);
    expect(gridStep(0, 100, 20, false)).toBe(50);
  });
});

describe("time-axis levels", () => {
  it.each([
    ["a bare minute", "2024-03-05T10:01:00", "2024-03-05T10:02:00", 0],
    ["five minutes", "2024-03-05T10:00:00", "2024-03-05T10:05:00", 1],
    ["a quarter hour", "2024-03-05T10:00:00", "2024-03-05T10:45:00", 2],
    ["half an hour", "2024-03-05T10:00:00", "2024-03-05T10:30:00", 3],
    ["an hour", "2024-03-05T10:00:00", "2024-03-05T11:00:00", 4],
    ["four hours", "2024-03-05T07:00:00", "2024-03-05T08:00:00", 5],
    ["noon", "2024-03-05T11:00:00", "2024-03-05T12:00:00", 6],
    ["a new day", "2024-03-05T23:00:00", "2024-03-06T00:00:00", 7],
    ["a new week (Monday)", "2024-03-08T23:00:00", "2024-03-11T00:00:00", 8],
    ["a new month", "2024-02-29T23:00:00", "2024-03-01T00:00:00", 9],
    ["a new odd year", "2022-12-30T00:00:00", "2023-01-02T00:00:00", 10],
    ["a new even year", "2023-12-29T00:00:00", "2024-01-01T00:00:00", 11],
    ["a year divisible by 5", "2024-12-31T00:00:00", "2025-01-01T00:00:00", 12],
    ["a new decade", "2029-12-31T00:00:00", "2030-01-01T00:00:00", 13],
  ])("%s", (_name, prev, t, want) => {
    expect(boundaryLevel(utc(prev), utc(t))).toBe(want);
  });

  it("picks the least level whose labels stand 78 px apart", () => {
    expect(leastLevel(60, 8)).toBe(2); // 15 bars × 8 px
    expect(leastLevel(60, 80)).toBe(0);
    expect(leastLevel(3600, 8)).toBe(6); // 12 bars × 8
    expect(leastLevel(86_400, 8)).toBe(9); // a month of trading days
    expect(leastLevel(86_400 * 30, 0.6)).toBe(13);
  });

  it("keeps higher levels first and drops labels closer than 78 × 0.72 px", () => {
    const x = f64(0, 30, 60, 100, 130, 200);
    const level = Int8Array.from([4, 4, 7, 4, 4, 9]);
    const keep = new Uint8Array(6);
    const kept = pickLabels(x, level, 6, new Int32Array(6), keep, new Float64Array(6));
    expect([...keep]).toEqual([1, 0, 1, 0, 1, 1]);
    expect(kept).toBe(4);
  });
});

describe("bar geometry", () => {
  it.each([
    // spacing, ratio, d, f, p, m, dense
    [64, 1, 64, 1, 45, 22, false],
    [8, 1, 8, 1, 5, 2, false],
    [8, 2, 16, 2, 10, 4, false],
    [3, 1, 3, 1, 1, 0, false],
    [1.5, 1, 1.5, 1, 1, 0, true],
    [0.6, 2, 1.2, 2, 2, 0, true],
  ])("spacing %s at ratio %s", (spacing, ratio, d, f, p, m, dense) => {
    const g = barGeometry(spacing, ratio);
    expect(g).toEqual({ d, f, p, m, dense });
    expect((g.p - g.f) % 2).toBe(0);
  });
});

describe("dense merging", () => {
  it("merges bars sharing a pixel column: highest high, lowest low, first open, last close", () => {
    const d = new DenseColumns();
    const open = f64(1, 2, 3, 4, 5);
    const high = f64(5, 9, 4, 6, 7);
    const low = f64(0, 1, -2, 3, 4);
    const close = f64(2, 3, 4, 5, 6);
    // Half a pixel a bar: bars (0,1), (2,3) and (4) share columns 10, 11 and 12.
    const n = d.merge(open, high, low, close, 0, 4, 10, 0.5);
    expect(n).toBe(3);
    expect([...d.col.subarray(0, n)]).toEqual([10, 11, 12]);
    expect([...d.open.subarray(0, n)]).toEqual([1, 3, 5]);
    expect([...d.high.subarray(0, n)]).toEqual([9, 6, 7]);
    expect([...d.low.subarray(0, n)]).toEqual([0, -2, 4]);
    expect([...d.close.subarray(0, n)]).toEqual([3, 5, 6]);
  });

  it("reuses its columns once grown", () => {
    const d = new DenseColumns();
    const z = new Float64Array(1000);
    d.merge(z, z, z, z, 0, 999, 0, 0.3);
    const col = d.col;
    d.merge(z, z, z, z, 100, 500, 0, 0.3);
    expect(d.col).toBe(col);
  });
});

describe("Heikin-Ashi", () => {
  it("averages each bar and opens at the middle of the previous body", () => {
    const ha = new HeikinAshi();
    ha.compute(f64(10, 12), f64(14, 15), f64(8, 11), f64(12, 13), 2);
    expect(ha.close[0]).toBe(11);
    expect(ha.open[0]).toBe(11);
    expect(ha.open[1]).toBe(11);
    expect(ha.close[1]).toBe(12.75);
    expect([ha.high[1], ha.low[1]]).toEqual([15, 11]);
    expect(ha.open.length).toBe(514);
  });
});

describe("countdown", () => {
  it.each([
    [1000, 1000, 60, "01:00"],
    [1059, 1000, 60, "00:01"],
    [1060, 1000, 60, null],
    [999, 1000, 60, null],
    [3600, 0, 14_400, "3:00:00"],
    [0, 0, 86_400 * 7, null],
  ])("now %s on a bar from %s of %s s", (now, t, tf, want) => {
    expect(countdownText(now, t, tf)).toBe(want);
  });
});

describe("value area", () => {
  it("grows from the fullest row to the fuller neighbour until 70 % is inside", () => {
    const rows = f64(1, 2, 8, 3, 3, 1, 2);
    const area = new Int32Array(2);
    const poc = valueArea(rows, 7, area);
    expect(poc).toBe(2);
    // 8, then 3 above (tie goes up), then 3 above again: 14 of 20.
    expect([...area]).toEqual([2, 4]);
  });
});
