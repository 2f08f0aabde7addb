// The calendar panel's day headings, clock texts and countdown.
import type { CalendarRow } from "./values";

export const DAY = 86_400;
const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** "Tue 14 Jan" for a day number (days since 1970 in the display zone). */
export function dayLabel(day: number): string {
  const d = new Date(day * DAY * 1000);
  return `${WEEKDAYS[d.getUTCDay()]} ${d.getUTCDate()} ${MONTHS[d.getUTCMonth()]}`;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "hh:mm" of a local time in seconds. */
export function clockText(local: number): string {
  const s = ((local % DAY) + DAY) % DAY;
  return `${two(Math.floor(s / 3600))}:${two(Math.floor((s % 3600) / 60))}`;
}

/** Seconds from the current minute to the next release, in words. */
export function countdownText(seconds: number): string {
  if (seconds < 60) return "now";
  const m = Math.floor(seconds / 60);
  if (m < 60) return `in ${m} min`;
  const h = Math.floor(m / 60);
  if (h < 48) return `in ${h}h ${two(m % 60)}m`;
  return `in ${Math.floor(h / 24)} days`;
}

export interface CalendarDay {
  day: number;
  rows: { row: CalendarRow; local: number }[];
}

/** Consecutive rows of the same local day form one group. */
export function groupByDay(rows: readonly CalendarRow[], offset: (utc: number) => number): CalendarDay[] {
  const out: CalendarDay[] = [];
  for (const row of rows) {
    const local = row.utc + offset(row.utc);
    const day = Math.floor(local / DAY);
    const last = out[out.length - 1];
    if (last && last.day === day) last.rows.push({ row, local });
    else out.push({ day, rows: [{ row, local }] });
  }
  return out;
}

export const importanceChoices: readonly { label: string; value: number }[] = Object.freeze([
  { label: "High", value: 3 },
  { label: "Medium +", value: 2 },
  { label: "All", value: 0 },
]);
export const importanceNames = ["Holiday or unrated", "Low impact", "Medium impact", "High impact"];
