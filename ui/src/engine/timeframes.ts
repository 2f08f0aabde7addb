// Bar periods as one integer code. Terminal periods keep the terminal's own numbers so a
// code passes through the endpoint unchanged; custom minutes and seconds are our own ranges.

import type { Timeframe } from "../core/wire";

export type { Timeframe };

export interface TimeframeInfo {
  code: Timeframe;
  seconds: number;
  label: string;
  name: string;
}

export const CUSTOM_MINUTES_BASE = 1_000_000;
export const SECONDS_BASE = 2_000_000;

const MINUTE = 60;
const HOUR = 3600;
const DAY = 86_400;

/** The terminal's periods in menu order; `resampleSource` relies on this order too. */
export const timeframeTable: readonly TimeframeInfo[] = Object.freeze([
  row(1, "1m", 60, "1 minute"),
  row(2, "2m", 120, "2 minutes"),
  row(3, "3m", 180, "3 minutes"),
  row(4, "4m", 240, "4 minutes"),
  row(5, "5m", 300, "5 minutes"),
  row(6, "6m", 360, "6 minutes"),
  row(10, "10m", 600, "10 minutes"),
  row(12, "12m", 720, "12 minutes"),
  row(15, "15m", 900, "15 minutes"),
  row(20, "20m", 1200, "20 minutes"),
  row(30, "30m", 1800, "30 minutes"),
  row(16385, "1h", HOUR, "1 hour"),
  row(16386, "2h", 2 * HOUR, "2 hours"),
  row(16387, "3h", 3 * HOUR, "3 hours"),
  row(16388, "4h", 4 * HOUR, "4 hours"),
  row(16390, "6h", 6 * HOUR, "6 hours"),
  row(16392, "8h", 8 * HOUR, "8 hours"),
  row(16396, "12h", 12 * HOUR, "12 hours"),
  row(16408, "D", DAY, "1 day"),
  row(32769, "W", 7 * DAY, "1 week"),
  // The month counts as 30 days wherever a length in seconds is needed.
  row(49153, "M", 30 * DAY, "1 month"),
]);

export const TF_M1 = 1;
export const TF_H1 = 16385;
export const TF_D1 = 16408;
export const TF_W1 = 32769;
export const TF_MN1 = 49153;

/** Quick choices of the top bar. */
export const defaultTimeframes: readonly Timeframe[] = Object.freeze([1, 5, 15, 16385, 16388, 16408, 32769]);

/** Second periods offered in the timeframe menu. */
export const secondTimeframes: readonly Timeframe[] = Object.freeze([1, 5, 10, 15, 30].map((s) => SECONDS_BASE + s));

const byCode = new Map<number, TimeframeInfo>(timeframeTable.map((r) => [r.code, r]));

function row(code: number, label: string, seconds: number, name: string): TimeframeInfo {
  return Object.freeze({ code, label, seconds, name });
}

export function isNativeTimeframe(code: Timeframe): boolean {
  return code < CUSTOM_MINUTES_BASE;
}

export function isCustomMinutes(code: Timeframe): boolean {
  return code >= CUSTOM_MINUTES_BASE && code < SECONDS_BASE;
}

export function isSecondsTimeframe(code: Timeframe): boolean {
  return code >= SECONDS_BASE;
}

/** Length in seconds of any timeframe code. */
export function timeframeSeconds(code: Timeframe): number {
  return timeframeInfo(code).seconds;
}

export function customMinutesLabel(minutes: number): { label: string; name: string } {
  if (minutes % 1440 === 0) {
    const d = minutes / 1440;
    return { label: `${d}D`, name: `${d} days` };
  }
  if (minutes % 60 === 0) {
    const h = minutes / 60;
    return { label: `${h}h`, name: `${h} hours` };
  }
  return { label: `${minutes}m`, name: `${minutes} minutes` };
}

export function timeframeInfo(code: Timeframe): TimeframeInfo {
  if (isSecondsTimeframe(code)) {
    const s = code - SECONDS_BASE;
    return { code, seconds: s, label: `${s}s`, name: s === 1 ? "1 second" : `${s} seconds` };
  }
  if (isCustomMinutes(code)) {
    const m = code - CUSTOM_MINUTES_BASE;
    return { code, seconds: m * MINUTE, ...customMinutesLabel(m) };
  }
  return byCode.get(code) ?? timeframeTable[0]!;
}

/** The terminal code of exactly `minutes` (never the month), else the custom minute code. */
export function minutesTimeframe(minutes: number): Timeframe {
  for (const r of timeframeTable) {
    if (r.code !== TF_MN1 && r.seconds === minutes * MINUTE) return r.code;
  }
  return CUSTOM_MINUTES_BASE + minutes;
}

const TYPED = /^(\d{1,4})\s*([smhdw]?)$/;

/** Reads a typed period such as "45", "2h", "30s" or "1w"; null when it names no usable period. */
export function parseTimeframe(text: string): Timeframe | null {
  const m = TYPED.exec(text.trim().toLowerCase());
  if (!m) return null;
  const n = Number(m[1]);
  const unit = m[2];
  if (n < 1) return null;
  if (unit === "s") {
    if (n <= 59) return SECONDS_BASE + n;
    if (n % 60 === 0 && n <= 3600) return minutesTimeframe(n / 60);
    return null;
  }
  if (unit === "w") return n === 1 ? TF_W1 : null;
  const minutes = unit === "h" ? n * 60 : unit === "d" ? n * 1440 : n;
  if (minutes > 10_080) return null;
  return minutesTimeframe(minutes);
}

export interface ResampleSource {
  code: Timeframe;
  ratio: number;
}

/** The largest terminal period of at most a day that divides a custom length evenly. */
export function resampleSource(custom: Timeframe): ResampleSource {
  const minutes = isCustomMinutes(custom) ? custom - CUSTOM_MINUTES_BASE : timeframeInfo(custom).seconds / MINUTE;
  let base: TimeframeInfo = timeframeTable[0]!;
  for (const r of timeframeTable) {
    if (r.seconds > DAY) break;
    const m = r.seconds / MINUTE;
    if (m < minutes && minutes % m === 0) base = r;
  }
  return { code: base.code, ratio: minutes / (base.seconds / MINUTE) };
}
