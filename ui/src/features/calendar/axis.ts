// The calendar's marks on a chart's time axis: the releases that move this chart's currencies,
// placed on the chart's own clock and labelled for the tip that shows them.
import type { AxisEvent } from "../../engine/chart/view/types";
import { clockText } from "./days";
import type { CalendarRow } from "./values";

/** Releases below this importance are not marked on charts. */
export const AXIS_MIN_IMPORTANCE = 2;
/** With future releases only, a release stays marked this long after it came out. */
const KEEP_PAST_SECONDS = 3600;

export interface AxisEventClock {
  /** The chart terminal's server offset at a UTC time, in seconds. */
  serverOffsetAt(utc: number): number;
  /** The display zone's offset at a UTC time, in seconds. */
  displayOffset(utc: number): number;
  /** Now, UTC seconds. */
  now: number;
  futureOnly: boolean;
}

/** The marks of the releases of importance 2 or more in one of `currencies`, in the rows' order. */
export function calendarAxisEvents(rows: readonly CalendarRow[], currencies: readonly string[], clock: AxisEventClock): AxisEvent[] {
  const wanted = new Set(currencies.map((c) => c.toUpperCase()));
  const out: AxisEvent[] = [];
  for (const r of rows) {
    if (r.importance < AXIS_MIN_IMPORTANCE || !wanted.has(r.currency.toUpperCase())) continue;
    if (clock.futureOnly && r.utc < clock.now - KEEP_PAST_SECONDS) continue;
    const figures = [
      r.actual && `actual ${r.actual}`,
      r.forecast && `forecast ${r.forecast}`,
      r.previous && `previous ${r.previous}`,
    ].filter((f): f is string => !!f);
    const label = `${clockText(r.utc + clock.displayOffset(r.utc))}  ${r.currency}  ${r.name}${figures.length ? `  (${figures.join(", ")})` : ""}`;
    out.push({ time: r.utc + clock.serverOffsetAt(r.utc), importance: r.importance, label });
  }
  return out;
}
