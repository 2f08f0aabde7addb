import { describe, expect, it } from "vitest";
import {
  cityZoneChoices,
  filterCities,
  intervalLine,
  isOwnTimeframe,
  monthGrid,
  parseTimeOfDay,
  pickedTimestamp,
  presetSpan,
  rangePresets,
  zoneToday,
  INTERVAL_HELP,
} from "./choices";
import { parseTimeframe } from "../../engine/timeframes";

const DAY = 86_400;
const preset = (label: string) => rangePresets.find((p) => p.label === label)!;

describe("time-range presets", () => {
  it("are in order with their timeframes", () => {
    expect(rangePresets.map((p) => `${p.label}:${p.tf}`)).toEqual([
      "1D:1",
      "5D:5",
      "1M:30",
      "3M:16385",
      "6M:16386",
      "YTD:16408",
      "1Y:16408",
      "5Y:32769",
      "All:49153",
    ]);
  });

  it.each([
    ["5D", Date.UTC(2026, 5, 1) / 1000, 7 * DAY],
    ["All", Date.UTC(2026, 5, 1) / 1000, 73_000 * DAY],
    ["YTD", Date.UTC(2026, 0, 2, 12) / 1000, 5 * DAY],
    ["YTD", Date.UTC(2026, 2, 1) / 1000, 59 * DAY],
  ])("%s at %i spans %i seconds", (label, now, span) => {
    expect(presetSpan(preset(label), now)).toBe(span);
  });
});

describe("zone choices", () => {
  const now = Date.UTC(2026, 0, 15);
  const cities = cityZoneChoices(now);

  it("are sorted by offset, then city", () => {
    for (let i = 1; i < cities.length; i++) {
      const [a, b] = [cities[i - 1]!, cities[i]!];
      expect(a.offset < b.offset || (a.offset === b.offset && a.label.localeCompare(b.label) <= 0)).toBe(true);
    }
  });

  it("find cities by their offset and by name", () => {
    const by = (q: string) => filterCities(cities, q).map((c) => c.label);
    expect(by("+5:30")).toEqual(expect.arrayContaining(["Colombo", "Kolkata"]));
    expect(by("+5:30")).toHaveLength(2);
    expect(by(" New ")).toEqual(expect.arrayContaining(["New York", "New Zealand"]));
    expect(by("nowhere")).toEqual([]);
  });
});

describe("the date picker's calendar", () => {
  it("lays a month out in six Monday-first weeks", () => {
    const grid = monthGrid(2026, 1); // February 2026 starts on a Sunday
    expect(grid).toHaveLength(42);
    expect(grid.slice(0, 7)).toEqual([null, null, null, null, null, null, 1]);
    expect(grid.filter((d) => d !== null)).toHaveLength(28);
    expect(monthGrid(2024, 1).filter((d) => d !== null)).toHaveLength(29);
    expect(monthGrid(2026, 5)[0]).toBe(1); // June 2026 starts on a Monday
  });

  it("takes today from the display zone, not the computer's", () => {
    const lateEvening = Date.UTC(2026, 2, 10, 22, 30);
    expect(zoneToday(lateEvening, 0)).toEqual({ year: 2026, month: 2, day: 10 });
    expect(zoneToday(lateEvening, 3 * 3600)).toEqual({ year: 2026, month: 2, day: 11 });
    expect(zoneToday(Date.UTC(2026, 0, 1, 1), -5 * 3600)).toEqual({ year: 2025, month: 11, day: 31 });
  });

  it.each([
    ["7:5", { hours: 7, minutes: 5 }],
    ["00:00", { hours: 0, minutes: 0 }],
    ["23:59", { hours: 23, minutes: 59 }],
    ["9", { hours: 9, minutes: 0 }],
    ["24:00", null],
    ["7:60", null],
    ["7:", null],
    ["123", null],
    ["a", null],
  ])("reads the time %s", (text, want) => {
    expect(parseTimeOfDay(text)).toEqual(want);
  });

  it("reads the picked wall clock as UTC", () => {
    expect(pickedTimestamp({ year: 2026, month: 0, day: 2 }, { hours: 7, minutes: 5 })).toBe(Date.UTC(2026, 0, 2, 7, 5) / 1000);
  });
});

describe("the interval dialog", () => {
  it.each([
    ["45", "45 minutes. Press Enter to use it."],
    ["", INTERVAL_HELP],
    ["x", INTERVAL_HELP],
  ])("reads %j", (text, line) => {
    expect(intervalLine(text).line).toBe(line);
  });

  it.each([
    ["45", true],
    ["30s", false],
    ["4h", false],
    ["1", false],
  ])("remembers %s as the user's own: %s", (text, own) => {
    expect(isOwnTimeframe(parseTimeframe(text)!)).toBe(own);
  });
});
