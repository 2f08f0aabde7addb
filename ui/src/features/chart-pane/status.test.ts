import { describe, expect, it } from "vitest";
import { formatVolume, marketStatus } from "./status";

describe("market status", () => {
  const loaded = 1_000_000;
  const base = { replaying: false, connected: true, lastTickAt: 0, loadedAt: loaded, now: loaded };
  it.each([
    ["a replay runs", { replaying: true, connected: false }, "Replay"],
    ["the terminal is gone", { connected: false, lastTickAt: loaded }, "Saved data"],
    ["a tick 89 s ago", { lastTickAt: loaded, now: loaded + 89_000 }, "Market open"],
    ["loaded 9 s ago, no tick", { now: loaded + 9_999 }, null],
    ["loaded 10 s ago, no tick", { now: loaded + 10_000 }, "Market closed"],
    ["the last tick 90 s ago", { lastTickAt: loaded, now: loaded + 90_000 }, "Market closed"],
  ] as const)("%s", (_name, over, label) => {
    expect(marketStatus({ ...base, ...over })?.label ?? null).toBe(label);
  });
});

describe("legend volume", () => {
  it.each([
    [999, "999"],
    [9_999.6, "10000"],
    [12_345, "12.3K"],
    [1_234_567, "1.23M"],
    [2_500_000_000, "2.50B"],
  ])("%d is %s", (v, text) => expect(formatVolume(v)).toBe(text));
});
