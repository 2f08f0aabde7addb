import { describe, expect, it } from "vitest";
import { ChartModel } from "../model/model";
import { prevDayClose, referenceLines } from "./main";

/** Bars at the given times (hours from a midnight) with closes 1, 2, 3 … */
function view(hours: number[], tfSeconds = 3600): ChartModel {
  const v = new ChartModel();
  v.box.w = 800;
  v.box.h = 400;
  v.setMeta({ digits: 2, tfSeconds, gmtOffset: 0, countdown: false, shift: () => 0 });
  const flat = new Float64Array(hours.length * 6);
  hours.forEach((h, i) => flat.set([1_704_067_200 + h * 3600, i + 1, i + 1.5, i + 0.5, i + 1, 1], i * 6));
  v.setData(flat);
  v.prepareFrame(() => 30);
  return v;
}

describe("reference lines", () => {
  it("the previous close is the last bar of an earlier day", () => {
    expect(prevDayClose(view([20, 22, 23, 24, 25, 26]).frame())).toBe(3);
  });

  it("no earlier day within 5,000 bars gives no previous close", () => {
    expect(prevDayClose(view([1, 2, 3]).frame())).toBeNull();
    // The earlier day's bar is 5,001 bars back: one too far.
    const sameDay = Array.from({ length: 5001 }, (_, i) => i * 0.004);
    expect(prevDayClose(view([-1, ...sameDay]).frame())).toBeNull();
    expect(prevDayClose(view([-1, ...sameDay.slice(1)]).frame())).toBe(1);
  });

  it("shows the previous close only on intraday charts, with the visible high and low first", () => {
    const v = view([20, 22, 23, 24, 25, 26]);
    v.setOptions({ highLow: true, prevClose: true });
    v.prepareFrame(() => 30);
    expect(referenceLines(v.frame()).map((r) => [r.label, r.price])).toEqual([
      ["High", 6.5],
      ["Low", 0.5],
      ["Prev close", 3],
    ]);
    const daily = view([0, 24, 48], 86_400);
    daily.setOptions({ prevClose: true });
    expect(referenceLines(daily.frame())).toEqual([]);
  });
});
