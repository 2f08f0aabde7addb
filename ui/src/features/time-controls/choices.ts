// What the bar under the charts offers: the time-range presets, the display zones, the date
// picker's calendar and time field, and the interval dialog's reading of what was typed.

import { DAY_SECONDS } from "../../base/format";
import {
  formatUtcOffset,
  isValidZone,
  systemZone,
  timeZoneList,
  zoneCity,
  zoneOffsetNow,
} from "../../engine/markets";
import {
  isNativeTimeframe,
  parseTimeframe,
  secondTimeframes,
  timeframeInfo,
  type Timeframe,
} from "../../engine/timeframes";

export interface RangePreset {
  label: string;
  title: string;
  tf: Timeframe;
  /** The span in days; absent for "this year so far". */
  days?: number;
}

export const rangePresets: readonly RangePreset[] = [
  { label: "1D", title: "The last day, in 1 minute bars", tf: 1, days: 1 },
  { label: "5D", title: "The last 5 trading days, in 5 minute bars", tf: 5, days: 7 },
  { label: "1M", title: "The last month, in 30 minute bars", tf: 30, days: 30 },
  { label: "3M", title: "The last 3 months, in 1 hour bars", tf: 16385, days: 91 },
  { label: "6M", title: "The last 6 months, in 2 hour bars", tf: 16386, days: 182 },
  { label: "YTD", title: "This year so far, in daily bars", tf: 16408 },
  { label: "1Y", title: "The last year, in daily bars", tf: 16408, days: 365 },
  { label: "5Y", title: "The last 5 years, in weekly bars", tf: 32769, days: 1_825 },
  { label: "All", title: "Everything the broker has, in monthly bars", tf: 49153, days: 73_000 },
];

const MIN_YTD_SECONDS = 5 * DAY_SECONDS;

/** The preset's span in seconds; "this year so far" counts from 1 January (UTC), at least 5 days. */
export function presetSpan(preset: RangePreset, nowSec: number): number {
  if (preset.days !== undefined) return preset.days * DAY_SECONDS;
  const year = new Date(nowSec * 1000).getUTCFullYear();
  return Math.max(MIN_YTD_SECONDS, nowSec - Date.UTC(year, 0, 1) / 1000);
}

export interface ZoneChoice {
  value: string;
  label: string;
  hint: string;
  offset: number;
}

export function fixedZoneChoices(serverOffset: number, nowMs: number): ZoneChoice[] {
  const local = systemZone();
  const localOffset = zoneOffsetNow(local, nowMs);
  return [
    { value: "server", label: "Broker server time", hint: formatUtcOffset(serverOffset), offset: serverOffset },
    { value: "utc", label: "UTC", hint: "", offset: 0 },
    { value: "local", label: `This computer (${zoneCity(local)})`, hint: formatUtcOffset(localOffset), offset: localOffset },
  ];
}

export function cityZoneChoices(nowMs: number): ZoneChoice[] {
  const out: ZoneChoice[] = [];
  for (const z of timeZoneList) {
    if (!isValidZone(z.id)) continue;
    const offset = zoneOffsetNow(z.id, nowMs);
    out.push({ value: z.id, label: z.city, hint: formatUtcOffset(offset), offset });
  }
  return out.sort((a, b) => a.offset - b.offset || a.label.localeCompare(b.label));
}

/** Every choice for the settings dialog's select: the fixed ones, then the cities with their offsets. */
export function zoneChoices(serverOffset: number, nowMs: number): ZoneChoice[] {
  const cities = cityZoneChoices(nowMs).map((c) => ({ ...c, label: `(${c.hint}) ${c.label}` }));
  return [...fixedZoneChoices(serverOffset, nowMs), ...cities];
}

/** The cities whose label, id or offset contains the search text. */
export function filterCities(cities: readonly ZoneChoice[], search: string): ZoneChoice[] {
  const q = search.trim().toLowerCase();
  if (!q) return [...cities];
  return cities.filter((c) => c.label.toLowerCase().includes(q) || c.value.toLowerCase().includes(q) || c.hint.toLowerCase().includes(q));
}

export const MONTH_NAMES = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
] as const;

export const WEEKDAY_HEADS = ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"] as const;

/** A calendar day as UTC fields; `month` 0 to 11. */
export interface CalendarDay {
  year: number;
  month: number;
  day: number;
}

/** "Now" for the date picker: the system clock plus the display zone's offset, read as UTC fields. */
export function zoneToday(nowMs: number, offsetSec: number): CalendarDay {
  const d = new Date(nowMs + offsetSec * 1000);
  return { year: d.getUTCFullYear(), month: d.getUTCMonth(), day: d.getUTCDate() };
}

/** Six weeks of seven days starting on Monday; null for the blanks around the month. */
export function monthGrid(year: number, month: number): (number | null)[] {
  const first = new Date(Date.UTC(year, month, 1)).getUTCDay(); // 0 Sunday
  const lead = (first + 6) % 7;
  const days = new Date(Date.UTC(year, month + 1, 0)).getUTCDate();
  const out: (number | null)[] = [];
  for (let i = 0; i < 42; i++) {
    const day = i - lead + 1;
    out.push(day >= 1 && day <= days ? day : null);
  }
  return out;
}

export function compareDays(a: CalendarDay, b: CalendarDay): number {
  return a.year - b.year || a.month - b.month || a.day - b.day;
}

/** Hours and minutes of the time field: "7", "7:5", "07:05"; null when not a time of day. */
export function parseTimeOfDay(text: string): { hours: number; minutes: number } | null {
  const m = /^\s*(\d{1,2})(?::(\d{1,2}))?\s*$/.exec(text);
  if (!m) return null;
  const hours = Number(m[1]);
  const minutes = m[2] === undefined ? 0 : Number(m[2]);
  if (hours >= 24 || minutes >= 60) return null;
  return { hours, minutes };
}

/** The picked day and time as a timestamp in seconds, the wall clock read as UTC. */
export function pickedTimestamp(day: CalendarDay, time: { hours: number; minutes: number }): number {
  return Date.UTC(day.year, day.month, day.day, time.hours, time.minutes) / 1000;
}

export const INTERVAL_HELP = "Type minutes, or add s, h, d or w: 45, 30s, 2h, 3d, 1w";

/** The interval dialog's line under the field: the timeframe it would use, or how to type one. */
export function intervalLine(text: string): { code: Timeframe | null; line: string } {
  const code = parseTimeframe(text);
  if (code === null) return { code, line: INTERVAL_HELP };
  return { code, line: `${timeframeInfo(code).name}. Press Enter to use it.` };
}

/** Whether a typed timeframe joins the user's own list: not one the terminal or the menu already has. */
export function isOwnTimeframe(code: Timeframe): boolean {
  return !isNativeTimeframe(code) && !secondTimeframes.includes(code);
}
