import { describe, expect, it } from "vitest";
import { DEFAULT_DATE_LOOK, formatClock, formatDate } from "./format";

const FEB_29_2024_1530 = Date.UTC(2024, 1, 29, 15, 30) / 1000;
const NOV_24_2026 = Date.UTC(2026, 10, 24) / 1000;

describe("formatDate", () => {
  it.each([
    [0, 60, 0, true, false, "Thu 1 Jan '70  00:00"],
    [FEB_29_2024_1530, 86_400, 2, false, false, "2024-02-29"],
    [NOV_24_2026, 86_400, 0, false, false, "24 Nov '26"],
    [NOV_24_2026, 86_400, 1, false, false, "Nov 24, 2026"],
    [NOV_24_2026, 86_400, 2, false, false, "2026-11-24"],
    [NOV_24_2026, 86_400, 3, false, false, "24/11/2026"],
    [NOV_24_2026, 86_400, 4, false, false, "11/24/2026"],
    [NOV_24_2026, 604_800, 0, true, false, "Tue 24 Nov '26"],
    [FEB_29_2024_1530, 3600, 3, true, true, "Thu 29/02/2024  3:30 PM"],
    // Before 1970: whole days count back, weekdays keep turning.
    [-1, 60, 2, true, false, "Wed 1969-12-31  23:59"],
    [Date.UTC(1900, 2, 1) / 1000, 86_400, 2, true, false, "Thu 1900-03-01"],
    [Date.UTC(1905, 0, 5) / 1000, 86_400, 0, false, false, "5 Jan '05"],
    [Date.UTC(2000, 1, 29) / 1000, 86_400, 2, false, false, "2000-02-29"],
  ])("%i step %i format %i weekday %s 12-hour %s", (t, step, dateFormat, weekday, hour12, want) => {
    expect(formatDate(t, step, { dateFormat, weekday, hour12 })).toBe(want);
  });

  it("agrees with the system calendar over four centuries of days", () => {
    const look = { ...DEFAULT_DATE_LOOK, dateFormat: 2, weekday: true };
    const names = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
    for (let d = -80_000; d < 80_000; d += 97) {
      const js = new Date(d * 86_400_000);
      const want = `${names[js.getUTCDay()]} ${js.toISOString().slice(0, 10)}`;
      expect(formatDate(d * 86_400 + 43_200, 86_400, look)).toBe(want);
    }
  });
});

describe("formatClock", () => {
  it.each([
    [43_200, true, "12:00 PM"],
    [0, true, "12:00 AM"],
    [3_600 * 13 + 5 * 60, true, "1:05 PM"],
    [3_600 * 11 + 59 * 60, true, "11:59 AM"],
    [-60, false, "23:59"],
    [86_400 * 3 + 3_600 * 9 + 7 * 60 + 59, false, "09:07"],
    [-86_400 * 2 - 1, false, "23:59"],
  ])("%i (12-hour %s)", (t, hour12, want) => {
    expect(formatClock(t, { ...DEFAULT_DATE_LOOK, hour12 })).toBe(want);
  });
});
