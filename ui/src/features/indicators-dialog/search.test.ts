import { describe, expect, it } from "vitest";
import { builtinIndicators } from "../../engine/indicators/registry";
import { findIndicators, inputValue } from "./search";

describe("indicator search", () => {
  it("finds by name or short name, ignoring case and spaces", () => {
    expect(findIndicators(builtinIndicators, "").length).toBe(builtinIndicators.length);
    const rsi = findIndicators(builtinIndicators, "  rsi ");
    expect(rsi.length).toBeGreaterThan(0);
    expect(rsi.every((d) => `${d.name} ${d.short}`.toLowerCase().includes("rsi"))).toBe(true);
    expect(findIndicators(builtinIndicators, "no such indicator")).toEqual([]);
  });

  it.each([
    ["14", 1, 500, 14],
    ["0", 1, 500, 1],
    ["9999", 1, 500, 500],
    ["2,5", 0, 10, 2.5],
    ["", 1, 500, null],
    ["x", 1, 500, null],
  ])("reads %j within [%d, %d] as %s", (text, min, max, out) => {
    expect(inputValue(text, min, max)).toBe(out);
  });
});
