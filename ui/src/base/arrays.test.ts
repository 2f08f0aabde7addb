import { describe, expect, it } from "vitest";
import { grownCapacity, regrown } from "./arrays";

describe("typed-array growth", () => {
  it.each([
    ["by the factor", 100, 101, 1.5, 0, 150],
    ["to what is needed when that is more", 100, 400, 2, 0, 400],
    ["to the least capacity from nothing", 0, 1, 2, 256, 256],
    ["up to a whole number", 3, 4, 1.5, 0, 5],
  ])("grows %s", (_name, have, need, factor, least, want) => {
    expect(grownCapacity(have, need, factor, least)).toBe(want);
  });

  it("keeps the array's kind and the values asked for, at the place asked for", () => {
    const old = Int32Array.of(1, 2, 3, 4);
    const moved = regrown(old, 8, 3, 2);
    expect(moved).toBeInstanceOf(Int32Array);
    expect([...moved]).toEqual([0, 0, 1, 2, 3, 0, 0, 0]);
    expect([...regrown(Float64Array.of(5, 6), 3)]).toEqual([0, 0, 0]);
  });
});
