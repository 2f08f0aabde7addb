import { describe, expect, it } from "vitest";
import { isColorCode, PALETTE, readRecent, withRecent } from "./colors";

describe("colour picker lists", () => {
  it("has 8 rows of 10 valid codes", () => {
    expect(PALETTE).toHaveLength(8);
    expect(PALETTE.every((row) => row.length === 10 && row.every(isColorCode))).toBe(true);
  });

  it.each([
    [null, []],
    ["#ffffff", []],
    [["#ABCDEF", "nope", "#abcdef", 4, "#123456"], ["#abcdef", "#123456"]],
  ])("reads the stored recent colours %j as %j", (raw, want) => {
    expect(readRecent(raw)).toEqual(want);
  });

  it("puts a picked colour first, once, and keeps ten", () => {
    const ten = Array.from({ length: 10 }, (_, i) => `#00000${i}`);
    expect(withRecent(ten, "#000005")).toEqual(["#000005", ...ten.filter((c) => c !== "#000005")]);
    const eleven = withRecent(ten, "#FFFFFF");
    expect(eleven).toHaveLength(10);
    expect(eleven[0]).toBe("#ffffff");
    expect(eleven).not.toContain("#000009");
  });
});
