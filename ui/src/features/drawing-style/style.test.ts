import { describe, expect, it } from "vitest";
import { toolByType } from "../../engine/drawings/catalogue/catalogue";
import { defaultFillAlpha } from "./fill";

describe("style bar", () => {
  it("shows the fill strength the tools paint with when a drawing has none of its own", () => {
    // levels tools paint their bands fainter than shapes
    expect(defaultFillAlpha(toolByType("fib"))).toBe(0.07);
    expect(defaultFillAlpha(toolByType("rect"))).toBe(0.14);
  });
});
