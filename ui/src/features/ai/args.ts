// Readers for the loosely written arguments a language model sends to the AI Trader's tools:
// numbers as text, lists as single values, times in several spellings, colours by name and
// timeframes the way traders write them. Each reader gives the value or nothing; the tools turn
// nothing into a sentence the model can act on.

import { parseTimeframe, TF_D1, TF_MN1, TF_W1, type Timeframe } from "../../engine/timeframes";

/** A text, trimmed; a number as its text; anything else empty. */
export function textArg(v: unknown): string {
  if (typeof v === "string") return v.trim();
  if (typeof v === "number") return String(v);
  return "";
}

/** A number, or a text read as one with its first comma taken as the decimal point. */
export function numberArg(v: unknown): number | null {
  let n: number;
  if (typeof v === "number") n = v;
  else if (typeof v === "string" && v.trim() !== "") n = Number(v.trim().replace(",", "."));
  else return null;
  return Number.isFinite(n) ? n : null;
}

/** A whole number within min and max, or the default when the value is not a number. */
export function clampArg(v: unknown, fallback: number, min: number, max: number): number {
  const n = numberArg(v) ?? fallback;
  return Math.min(max, Math.max(min, Math.round(n)));
}

export function listArg(v: unknown): unknown[] {
  if (Array.isArray(v)) return v;
  if (v === undefined || v === null || v === "") return [];
  return [v];
}

export function objectArg(v: unknown): Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}

const DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::\d{2}(?:\.\d+)?)?)?Z?$/;

/**
 * Seconds from a number (milliseconds when it is that large), a text of 9 to 13 digits (13 digits
 * are milliseconds too) or "YYYY-MM-DD[ HH:MM]" read as UTC; null for anything else.
 */
export function parseToolTime(v: unknown): number | null {
  const fromNumber = (n: number) => Math.round(n > 100_000_000_000 ? n / 1000 : n);
  if (typeof v === "number") return Number.isFinite(v) ? fromNumber(v) : null;
  if (typeof v !== "string") return null;
  const t = v.trim();
  if (/^\d{9,13}$/.test(t)) return fromNumber(Number(t));
  const m = DATE_TIME.exec(t);
  if (!m) return null;
  const [y, mo, d, h, mi] = [m[1], m[2], m[3], m[4] ?? "0", m[5] ?? "0"].map(Number);
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59) return null;
  const ms = Date.UTC(y, mo - 1, d, h, mi);
  const back = new Date(ms);
  if (back.getUTCDate() !== d) return null;
  return ms / 1000;
}

/** "in 5 min", "3 h ago", "in 2 days". */
export function relativeTime(diff: number): string {
  const a = Math.abs(diff);
  let text: string;
  if (a < 5400) text = `${Math.max(1, Math.round(a / 60))} min`;
  else if (a < 172_800) text = `${Math.round(a / 3600)} h`;
  else text = `${Math.round(a / 86400)} days`;
  return diff >= 0 ? `in ${text}` : `${text} ago`;
}

export const colourNames: Readonly<Record<string, string>> = Object.freeze({
  blue: "#5aa9e6",
  green: "#4fc3a1",
  red: "#f06a6a",
  orange: "#ff8a65",
  amber: "#e8b24a",
  yellow: "#f2d04a",
  purple: "#b388ff",
  teal: "#4dd0e1",
  cyan: "#4dd0e1",
  pink: "#e052a0",
  white: "#dce6ee",
  gray: "#7e93a6",
  grey: "#7e93a6",
});

export const lineStyles: Readonly<Record<string, number>> = Object.freeze({ solid: 0, dashed: 1, dotted: 2 });

/** A colour as "#rrggbb" from a name or a hex value, or undefined. */
export function parseColour(v: unknown): string | undefined {
  const t = textArg(v).toLowerCase();
  if (/^#[0-9a-f]{3}$/.test(t)) return `#${t[1]}${t[1]}${t[2]}${t[2]}${t[3]}${t[3]}`;
  if (/^#[0-9a-f]{6}$/.test(t)) return t;
  return Object.prototype.hasOwnProperty.call(colourNames, t) ? colourNames[t] : undefined;
}

/** A timeframe as traders write it: 15m, M15, H4, 4h, D, Daily, W, MN1, 1M (but 1m is a minute). */
export function parseTimeframeArg(v: unknown): Timeframe | null {
  const t = textArg(v);
  if (!t) return null;
  if (t !== "1m" && (/^1?(mn1?|mo|month)$/i.test(t) || t === "1M")) return TF_MN1;
  const turned = /^([mhdw])(\d{1,4})$/i.exec(t);
  if (turned) return parseTimeframe(`${turned[2]}${turned[1].toLowerCase()}`);
  const lower = t.toLowerCase();
  if (lower === "d" || lower === "daily" || lower === "day") return TF_D1;
  if (lower === "w" || lower === "weekly" || lower === "week") return TF_W1;
  return parseTimeframe(t);
}

const CAP = 14_000;

/** A tool's result as the model reads it: text as it is, anything else as JSON, at most 14,000 characters. */
export function capResult(result: unknown): string {
  const text = typeof result === "string" ? result : JSON.stringify(result) ?? "null";
  return text.length > CAP ? `${text.slice(0, CAP)}… (cut short: ask for less at a time)` : text;
}
