import { describe, expect, it } from "vitest";
import { TF_D1, TF_H1, TF_MN1, TF_W1, parseTimeframe } from "../../engine/timeframes";
import { capResult, clampArg, listArg, numberArg, objectArg, parseColour, parseTimeframeArg, parseToolTime, relativeTime, textArg } from "./args";

describe("argument readers", () => {
  it.each([
    ["1,5", 1.5],
    [" 2.25 ", 2.25],
    ["", null],
    ["abc", null],
    [Infinity, null],
    [3, 3],
    [null, null],
  ])("numberArg(%j) is %j", (v, want) => expect(numberArg(v)).toBe(want));

  it("clamps, lists and objects loosely written values", () => {
    expect(clampArg("abc", 80, 1, 300)).toBe(80);
    expect(clampArg(1000, 80, 1, 300)).toBe(300);
    expect(clampArg("12.6", 80, 1, 300)).toBe(13);
    expect(listArg("x")).toEqual(["x"]);
    expect(listArg("")).toEqual([]);
    expect(listArg([1])).toEqual([1]);
    expect(objectArg([1])).toEqual({});
    expect(textArg(4.5)).toBe("4.5");
    expect(textArg({})).toBe("");
  });
});

describe("tool times", () => {
  const minute = Date.UTC(2024, 2, 5, 14, 30) / 1000;

  it.each([
    [minute * 1000, minute],
    [String(minute * 1000), minute],
    [String(minute), minute],
    [minute + 0.4, minute],
    ["2024-03-05 14:30", minute],
    ["2024-03-05T14:30:59Z", minute],
    ["2024-03-05", Date.UTC(2024, 2, 5) / 1000],
    ["5 March", null],
    ["2024-02-30", null],
    ["12345678", null],
  ])("parseToolTime(%j) is %j", (v, want) => expect(parseToolTime(v)).toBe(want));

  it.each([
    [0, "in 1 min"],
    [-300, "5 min ago"],
    [5399, "in 90 min"],
    [5400, "in 2 h"],
    [-172_800, "2 days ago"],
  ])("relativeTime(%i) reads %s", (d, want) => expect(relativeTime(d)).toBe(want));
});

describe("colours and timeframes", () => {
  it.each([
    ["#ABC", "#aabbcc"],
    ["#4FC3A1", "#4fc3a1"],
    ["Teal", "#4dd0e1"],
    ["grey", "#7e93a6"],
    ["navy", undefined],
    ["constructor", undefined],
  ])("parseColour(%j) is %j", (v, want) => expect(parseColour(v)).toBe(want));

  it.each([
    ["1m", 1],
    ["1M", TF_MN1],
    ["MN1", TF_MN1],
    ["month", TF_MN1],
    ["H4", parseTimeframe("4h")],
    ["m15", 15],
    ["Daily", TF_D1],
    ["W", TF_W1],
    ["2h", parseTimeframe("2h")],
    ["1h", TF_H1],
    ["", null],
    ["soon", null],
  ])("parseTimeframeArg(%j) is %j", (v, want) => expect(parseTimeframeArg(v)).toBe(want));
});

it("caps a result at 14,000 characters with a note", () => {
  const long = capResult("x".repeat(20_000));
  expect(long).toBe(`${"x".repeat(14_000)}… (cut short: ask for less at a time)`);
  expect(capResult({ a: 1 })).toBe('{"a":1}');
  expect(capResult("short")).toBe("short");
});
