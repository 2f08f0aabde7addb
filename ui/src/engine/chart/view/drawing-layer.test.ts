import { describe, expect, it } from "vitest";
import { keptRuns } from "./drawing-layer";

describe("keptRuns", () => {
  it.each([
    ["no drawing reads the newest bar", [], []],
    ["one does", [7], []],
    ["side by side", [3, 4, 5], []],
    ["a run shorter than the least kept", [0, 3, 10], [[4, 10]]],
    ["a run just long enough", [0, 4], [[1, 4]]],
    ["runs on both sides of one in the middle", [0, 40, 80, 81], [[1, 40], [41, 80]]],
    // More runs than are kept: the three longest, given in painting order.
    ["the longest when there are more", [0, 5, 30, 36, 50, 60], [[6, 30], [37, 50], [51, 60]]],
    // Two as long: the earlier is kept.
    ["the earlier of two as long", [0, 10, 20, 30, 40, 45], [[1, 10], [11, 20], [21, 30]]],
  ] as [string, number[], [number, number][]][])("%s", (_name, live, runs) => {
    expect(keptRuns(live)).toEqual(runs);
  });

  it("keeps at most as many as asked, of at least the length asked", () => {
    expect(keptRuns([0, 10, 12, 30], 1, 1)).toEqual([[13, 30]]);
    expect(keptRuns([0, 2, 4], 3, 1)).toEqual([[1, 2], [3, 4]]);
  });
});
