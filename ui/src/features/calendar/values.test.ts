import { describe, expect, it } from "vitest";
import type { CalendarEvent } from "../../core/records";
import { clockText, countdownText, dayLabel, groupByDay } from "./days";
import { fillActuals, formatCalendarValue, formatLike, parseScaledNumber, releaseSimilarity, type CalendarRow } from "./values";

const ffRow = (name: string, forecast: string, utc = 1_000_000): CalendarRow => ({
  id: `${utc}|USD|${name}`, utc, currency: "USD", country: "", importance: 3, name, actual: "", forecast, previous: "", surprise: 0,
});
const ev = (name: string, actual: number, over: Partial<CalendarEvent & { utc: number }> = {}) => ({
  time: 1_000_000, utc: 1_000_000, currency: "USD", country: "US", importance: 3, name, actual, forecast: null, previous: null,
  unit: 0, multiplier: 0, digits: 1, ...over,
});

describe("value texts", () => {
  it.each([
    [{ digits: 1, multiplier: 0, unit: 1 }, 0.4, "0.4%"],
    [{ digits: 9, multiplier: 2, unit: 0 }, 1.5, "1.500000M"],
    [{ digits: 0, multiplier: 1, unit: 0 }, null, ""],
    [{ digits: 0, multiplier: 1, unit: 0 }, Infinity, ""],
  ])("formatCalendarValue(%j, %s) = %j", (e, v, want) => expect(formatCalendarValue(e, v)).toBe(want));

  it("parses and writes scaled numbers", () => {
    expect(parseScaledNumber("1,215K")).toBe(1_215_000);
    expect(parseScaledNumber("-0.3%")).toBe(-0.3);
    expect(parseScaledNumber("2.5b")).toBe(2.5e9);
    expect(parseScaledNumber("n/a")).toBeNaN();
    expect(formatLike("215K", 230_000)).toBe("230K");
    expect(formatLike("0.3%", 0.4)).toBe("0.4%");
    expect(formatLike("-1.25", 2)).toBe("2.00");
    expect(formatLike("high", 1)).toBe("");
  });
});

describe("matching releases", () => {
  it("needs the same period words", () => {
    expect(releaseSimilarity("CPI m/m", "CPI m/m")).toBe(1);
    expect(releaseSimilarity("CPI m/m", "CPI y/y")).toBe(0);
    expect(releaseSimilarity("Jobless Claims", "Initial Unemployment Claims")).toBe(1);
  });

  it("fills the actual written like the forecast, with its surprise; never across periods", () => {
    const rows = [ffRow("CPI m/m", "0.3%")];
    fillActuals(rows, [ev("CPI y/y", 3.1, { unit: 1 }), ev("CPI m/m", 0.4, { unit: 1 })]);
    expect(rows[0]).toMatchObject({ actual: "0.4%", surprise: 1 });
    const claims = [ffRow("Unemployment Claims", "215K")];
    fillActuals(claims, [ev("Initial Jobless Claims", 230, { multiplier: 1 })]);
    expect(claims[0]).toMatchObject({ actual: "230K", surprise: 1 });
  });

  it("skips a row whose best candidate does not lead the next by 0.1, or is too far in time", () => {
    // "a b c d e f g h i j" against 10 and against 9 of 10 shared words: 1.0 and 0.9 would lead by exactly 0.1
    const name = "alpha beta gamma delta epsilon zeta eta theta iota kappa";
    const rows = [ffRow(name, "1")];
    fillActuals(rows, [ev(name, 2), ev("alpha beta gamma delta epsilon zeta eta theta iota lambda", 3)]);
    // 1.0 vs 9/11: leads by more than 0.1, so the exact name wins
    expect(rows[0]!.actual).toBe("2");
    const close = [ffRow("alpha beta gamma delta epsilon zeta eta theta iota", "1")];
    fillActuals(close, [
      ev("alpha beta gamma delta epsilon zeta eta theta iota kappa", 2), // 0.9
      ev("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda", 3), // 9/11
    ]);
    expect(close[0]!.actual).toBe("");
    const far = [ffRow("CPI m/m", "0.3%")];
    fillActuals(far, [ev("CPI m/m", 0.4, { utc: 1_000_301 })]);
    expect(far[0]!.actual).toBe("");
  });
});

describe("panel texts", () => {
  it.each([
    [30, "now"],
    [90 * 60, "in 1h 30m"],
    [3 * 86400, "in 3 days"],
    [5 * 60, "in 5 min"],
  ])("countdown of %i s is %j", (s, want) => expect(countdownText(s)).toBe(want));

  it("a release at 23:30 UTC falls on the next day in UTC+1", () => {
    const utc = Date.UTC(2025, 0, 13, 23, 30) / 1000;
    const days = groupByDay([ffRow("X", "", utc)], () => 3600);
    expect(dayLabel(days[0]!.day)).toBe("Tue 14 Jan");
    expect(clockText(days[0]!.rows[0]!.local)).toBe("00:30");
  });
});
