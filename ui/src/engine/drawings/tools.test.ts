import { describe, expect, it } from "vitest";
import { levelTools, loadTools, onToolsLoaded, toolByType, toolInfo, toolsLoaded } from "./tools";

// This file never imports the catalogue itself: the tools' code comes in through `loadTools` only.
describe("the tools' code, loaded apart from the page's start", () => {
  it("knows no tool's code before it is loaded, names the tools meanwhile, and tells its listeners once it is in", async () => {
    expect(toolsLoaded()).toBe(false);
    expect(toolByType("trend")).toBeUndefined();
    // The names, icons and levels are known without it.
    expect(toolInfo("trend")?.name).toBe("Trend line");
    expect(levelTools.name("fibext")).toBe("Fibonacci extension");
    expect(levelTools.levels("fib")).toEqual([0, 0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.618]);

    const told: string[] = [];
    onToolsLoaded(() => told.push("first"));
    const stop = onToolsLoaded(() => told.push("stopped"));
    stop();
    const a = loadTools();
    // Asked again while on its way: the same load.
    expect(loadTools()).toBe(a);
    await a;
    expect(toolsLoaded()).toBe(true);
    expect(told).toEqual(["first"]);
    expect(toolByType("trend")?.name).toBe("Trend line");
    expect(typeof toolByType("trend")?.draw).toBe("function");
    expect(toolByType("no-such-tool")).toBeUndefined();
  });
});
