import { describe, expect, it } from "vitest";
import {
  customMinutesLabel,
  minutesTimeframe,
  parseTimeframe,
  resampleSource,
  timeframeInfo,
  timeframeTable,
} from "./timeframes";

describe("parseTimeframe", () => {
  it.each([
    ["45", 1_000_045],
    ["90", 1_000_090],
    ["60", 16385],
    ["2h", 16386],
    ["5h", 1_000_300],
    ["3d", 1_004_320],
    ["7d", 32769],
    ["8d", null],
    ["1w", 32769],
    ["2w", null],
    ["30s", 2_000_030],
    ["59s", 2_000_059],
    ["60s", 1],
    ["120s", 2],
    ["90s", null],
    ["3600s", 16385],
    ["7200s", null],
    ["0", null],
    ["0h", null],
    ["", null],
    ["   ", null],
    ["12345", null],
    [" 15 M ", 15],
    ["4 h", 16388],
    ["1d", 16408],
    ["168h", 32769],
    ["10080", null],
    ["169h", null],
    ["1.5h", null],
    ["-5", null],
    ["5x", null],
    ["h", null],
  ])("%j gives %j", (text, code) => {
    expect(parseTimeframe(text)).toBe(code);
  });
});

describe("timeframeInfo", () => {
  it.each([
    [1_000_045, { seconds: 2700, label: "45m", name: "45 minutes" }],
    [1_000_300, { seconds: 18_000, label: "5h", name: "5 hours" }],
    [1_004_320, { seconds: 259_200, label: "3D", name: "3 days" }],
    [2_000_001, { seconds: 1, label: "1s", name: "1 second" }],
    [2_000_015, { seconds: 15, label: "15s", name: "15 seconds" }],
    [16408, { seconds: 86_400, label: "D", name: "1 day" }],
    [49153, { seconds: 2_592_000, label: "M", name: "1 month" }],
    // Codes the terminal does not know fall back to the minute.
    [7, { seconds: 60, label: "1m", name: "1 minute" }],
    [16389, { seconds: 60, label: "1m", name: "1 minute" }],
  ])("%i", (code, want) => {
    expect(timeframeInfo(code)).toMatchObject(want);
  });

  it("keeps the code of a described custom or second timeframe", () => {
    expect(timeframeInfo(1_000_045).code).toBe(1_000_045);
    expect(timeframeInfo(2_000_030).code).toBe(2_000_030);
  });
});

describe("minutesTimeframe", () => {
  it.each([
    [60, 16385],
    [1440, 16408],
    [10_080, 32769],
    [15, 15],
    [45, 1_000_045],
    // The month is 30 days wherever seconds are needed, but typed minutes never name it.
    [43_200, 1_043_200],
  ])("%i minutes", (m, code) => {
    expect(minutesTimeframe(m)).toBe(code);
  });

  it("round-trips every terminal period but the month", () => {
    for (const r of timeframeTable) {
      if (r.code === 49153) continue;
      expect(minutesTimeframe(r.seconds / 60)).toBe(r.code);
    }
  });
});

describe("customMinutesLabel", () => {
  it.each([
    [2880, "2D", "2 days"],
    [300, "5h", "5 hours"],
    [90, "90m", "90 minutes"],
  ])("%i", (m, label, name) => {
    expect(customMinutesLabel(m)).toEqual({ label, name });
  });
});

describe("resampleSource", () => {
  it.each([
    [45, 15, 3],
    [90, 30, 3],
    [7, 1, 7],
    [2880, 16408, 2],
    [300, 16385, 5],
    // 36 hours: 12 hours divides it; the day does not.
    [2160, 16396, 3],
    // 10 days: the week is longer than a day and never a base.
    [14_400, 16408, 10],
  ])("%i minutes rests on %i", (minutes, code, ratio) => {
    expect(resampleSource(1_000_000 + minutes)).toEqual({ code, ratio });
  });
});
