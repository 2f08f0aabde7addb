// Texts and matching of economic releases: value formats, release-name similarity and the
// filling of ForexFactory's missing "actual" figures from a terminal's calendar.
import type { CalendarEvent } from "../../core/records";
import type { CalendarRow } from "../../engine/markets/types";

export type { CalendarRow };

const MULT_LETTERS = ["", "K", "M", "B", "T"];
const SCALE: Record<string, number> = { K: 1e3, M: 1e6, B: 1e9, T: 1e12 };

export function formatCalendarValue(ev: Pick<CalendarEvent, "digits" | "multiplier" | "unit">, value: number | null): string {
  if (value === null || !Number.isFinite(value)) return "";
  const digits = Math.max(0, Math.min(6, ev.digits));
  return `${value.toFixed(digits)}${MULT_LETTERS[ev.multiplier] ?? ""}${ev.unit === 1 ? "%" : ""}`;
}

/** A leading signed number, optionally scaled by K, M, B or T; NaN without a number. */
export function parseScaledNumber(text: string): number {
  const m = /^\s*([+-]?(?:\d+\.?\d*|\.\d+))\s*([kmbt])?/i.exec(text.replace(/,/g, ""));
  if (!m) return NaN;
  const n = Number(m[1]);
  return m[2] ? n * SCALE[m[2].toUpperCase()]! : n;
}

/** The value written the way the template writes its number: decimals, scale letter and "%". */
export function formatLike(template: string, value: number): string {
  const m = /^\s*[+-]?(\d*)(?:\.(\d+))?\s*([kmbt])?\s*(%)?/i.exec(template.replace(/,/g, ""));
  if (!m || (m[1] === "" && m[2] === undefined)) return "";
  const letter = m[3] ? m[3].toUpperCase() : "";
  const scale = letter ? SCALE[letter]! : 1;
  return `${(value / scale).toFixed(m[2]?.length ?? 0)}${letter}${m[4] ?? ""}`;
}

const SYNONYMS: Record<string, string> = { jobless: "unemployment", speech: "speaks", speak: "speaks", inventories: "stocks", gov: "governor" };
const STOP = new Set(
  "index prelim preliminary flash final revised initial the of change a s p global cips hcob german french italian spanish".split(" "),
);

export function releaseWords(name: string): Set<string> {
  const text = name.toLowerCase().replace(/\b([mqy])\/([mqy])\b/g, "$1$2");
  const out = new Set<string>();
  for (const raw of text.split(/[^\p{L}\p{N}]+/u)) {
    const w = SYNONYMS[raw] ?? raw;
    if (w !== "" && !STOP.has(w)) out.add(w);
  }
  return out;
}

const PERIODS = ["mm", "qq", "yy"];

export function releaseSimilarity(a: string, b: string): number {
  const wa = releaseWords(a);
  const wb = releaseWords(b);
  const period = (w: Set<string>) => PERIODS.find((p) => w.has(p)) ?? null;
  if (period(wa) !== period(wb)) return 0;
  const all = new Set([...wa, ...wb]);
  if (all.size === 0) return 0;
  let shared = 0;
  for (const w of wa) if (wb.has(w)) shared++;
  return shared / all.size;
}

const sign = (x: number): -1 | 0 | 1 => (x > 0 ? 1 : x < 0 ? -1 : 0);

export const MATCH_SECONDS = 300;
export const MATCH_MIN = 0.85;
export const MATCH_LEAD = 0.1;

/** Fills ForexFactory rows' actuals from terminal events (their time already in UTC); changes `rows` in place. */
export function fillActuals(rows: CalendarRow[], events: readonly (CalendarEvent & { utc: number })[]): void {
  const used = new Set<number>();
  for (const row of rows) {
    let best = -1;
    let bestIdx = -1;
    let second = 0;
    events.forEach((ev, i) => {
      if (used.has(i) || ev.actual === null || !Number.isFinite(ev.actual) || ev.currency !== row.currency) return;
      if (Math.abs(ev.utc - row.utc) > MATCH_SECONDS) return;
      const sim = releaseSimilarity(row.name, ev.name);
      if (sim > best) {
        second = Math.max(second, best);
        best = sim;
        bestIdx = i;
      } else if (sim > second) second = sim;
    });
    if (bestIdx < 0 || best < MATCH_MIN || best - Math.max(0, second) < MATCH_LEAD) continue;
    used.add(bestIdx);
    const ev = events[bestIdx]!;
    const plain = ev.actual! * Math.pow(1000, ev.multiplier);
    const text = formatLike(row.forecast, plain) || formatLike(row.previous, plain) || formatCalendarValue(ev, ev.actual);
    row.actual = text;
    const a = parseScaledNumber(text);
    const f = parseScaledNumber(row.forecast);
    row.surprise = Number.isFinite(a) && Number.isFinite(f) ? sign(a - f) : 0;
  }
}

/** How long ago, in words. */
export function agoText(seconds: number): string {
  if (seconds < 90) return "just now";
  if (seconds < 3600) return `${Math.round(seconds / 60)} minutes ago`;
  if (seconds < 2 * 86400) return `${Math.round(seconds / 3600)} hours ago`;
  return `${Math.round(seconds / 86400)} days ago`;
}

export { sign as surpriseSign };
