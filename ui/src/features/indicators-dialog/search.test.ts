import { describe, expect, it } from "vitest";
import { builtinIndicators } from "../../engine/indicators/registry";
import { findIndicators, findTerminalIndicators, inputValue, terminalEntry, terminalNote } from "./search";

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

  it("names a terminal path by its last part and places it by its folders", () => {
    expect(terminalEntry("Examples\\Trend\\Ichimoku")).toEqual({ path: "Examples\\Trend\\Ichimoku", name: "Ichimoku", place: "Examples / Trend" });
    expect(terminalEntry("Simple")).toEqual({ path: "Simple", name: "Simple", place: "Indicators" });
  });

  it("lists terminal indicators not on the chart, at most the first 80", () => {
    const paths = Array.from({ length: 81 }, (_, i) => `Examples\\Line ${i}`);
    expect(findTerminalIndicators(paths, [], "").length).toBe(80);
    expect(findTerminalIndicators(paths.slice(0, 80), [], "line").length).toBe(80);
    const found = findTerminalIndicators(paths, [paths[0]!], "LINE 1");
    expect(found.map((m) => m.name)).toEqual(["Line 1", ...Array.from({ length: 10 }, (_, i) => `Line ${10 + i}`)]);
    expect(findTerminalIndicators(paths, [], "examples\\line 80").map((m) => m.name)).toEqual(["Line 80"]);
  });

  it.each([
    ["no terminal", null, 0, false, ""],
    ["the simulated feed listing nothing", { connected: true, proto: 3, synthetic: true }, 0, false, ""],
    ["a terminal that is not running", { connected: false, proto: 3, synthetic: false }, 5, false, "Start this terminal to draw its indicators."],
    ["an older bridge", { connected: true, proto: 2, synthetic: false }, 0, true, "Update the bridge in this terminal (Broker terminals), then add the ZentaviraBridge service again."],
    ["a seconds timeframe", { connected: true, proto: 3, synthetic: false }, 5, true, "They need one of MetaTrader's own timeframes."],
    ["a ready terminal", { connected: true, proto: 3, synthetic: true }, 2, false, ""],
  ] as const)("notes %s", (_, terminal, listed, ownTimeframe, note) => {
    expect(terminalNote({ terminal, listed, ownTimeframe })).toBe(note);
  });
});
