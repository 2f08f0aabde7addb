import { describe, expect, it } from "vitest";
import { calendarAxisEvents } from "./axis";
import type { CalendarRow } from "./values";

const row = (over: Partial<CalendarRow>): CalendarRow => ({
  id: "x",
  utc: 1_736_860_000,
  currency: "USD",
  country: "US",
  importance: 3,
  name: "Core CPI m/m",
  actual: "",
  forecast: "0.3%",
  previous: "0.2%",
  surprise: 0,
  ...over,
});

const clock = { serverOffsetAt: () => 7200, displayOffset: () => 3600, now: 1_736_860_000, futureOnly: false };

describe("calendar marks on the time axis", () => {
  it("places a release on the terminal's clock and labels it in the display zone with its figures", () => {
    // 1_736_860_000 is 13:06:40 UTC; the display zone is an hour ahead.
    expect(calendarAxisEvents([row({ actual: "0.4%" })], ["EUR", "USD"], clock)).toEqual([
      { time: 1_736_860_000 + 7200, importance: 3, label: "14:06  USD  Core CPI m/m  (actual 0.4%, forecast 0.3%, previous 0.2%)" },
    ]);
  });

  it.each([
    ["low importance", row({ importance: 1 }), false, 0],
    ["another currency", row({ currency: "JPY" }), false, 0],
    ["no figures", row({ forecast: "", previous: "" }), false, 1],
    ["past the hour with future releases only", row({ utc: clock.now - 3601 }), true, 0],
    ["within the hour with future releases only", row({ utc: clock.now - 3599 }), true, 1],
    ["old without future releases only", row({ utc: clock.now - 86_400 }), false, 1],
  ])("%s", (_name, r, futureOnly, count) => {
    const marks = calendarAxisEvents([r], ["USD"], { ...clock, futureOnly });
    expect(marks.length).toBe(count);
    if (count && !r.forecast) expect(marks[0]!.label).toBe("14:06  USD  Core CPI m/m");
  });
});
