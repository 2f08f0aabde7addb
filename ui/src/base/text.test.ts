import { describe, expect, it } from "vitest";
import { shownName, withoutControls } from "./text";

describe("names from a terminal", () => {
  it.each([
    ["a plain name stays as it is", "XAUUSD.m", "XAUUSD.m"],
    ["right-to-left script stays as it is", "\u0630\u0647\u0628", "\u0630\u0647\u0628"],
    ["an override cannot pass a reversed name off as another", "\u202eDSUCTB", "\u2039RLO\u203aDSUCTB"],
    ["every control in the two ranges is shown", "\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069", "‹LRE›‹RLE›‹PDF›‹LRO›‹RLO›‹LRI›‹RLI›‹FSI›‹PDI›"],
    ["controls around a company name are shown where they are", "Broker\u202e Ltd\u202c", "Broker‹RLO› Ltd‹PDF›"],
    ["marks outside the ranges are left alone", "A\u200fB\u2065C", "A\u200fB\u2065C"],
  ])("%s", (_, name, shown) => {
    expect(shownName(name)).toBe(shown);
  });

  it("leaves no direction control in what it shows", () => {
    let all = "";
    for (let c = 0x2000; c <= 0x206f; c++) all += String.fromCharCode(c);
    expect(shownName(all)).not.toMatch(/[\u202a-\u202e\u2066-\u2069]/);
    expect(withoutControls(all)).not.toMatch(/[\u202a-\u202e\u2066-\u2069]/);
    expect(withoutControls("\u202eDSU\u2069CTB")).toBe("DSUCTB");
  });
});
