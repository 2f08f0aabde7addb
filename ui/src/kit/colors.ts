// The colour picker's palette and the rules of the page's recent colours.

export const PALETTE: readonly string[][] = [
  ["#5aa9e6", "#4fc3a1", "#f06a6a", "#e8b24a", "#b388ff", "#ff8a65", "#4dd0e1", "#e052a0", "#dce6ee", "#7e93a6"],
  ["#fccbcd", "#ffe0b2", "#fff9c4", "#c8e6c9", "#ace5dc", "#b2ebf2", "#bbd9fb", "#d1c4e9", "#e1bee7", "#f8bbd0"],
  ["#faa1a4", "#ffcc80", "#fff59d", "#a5d6a7", "#70ccbd", "#80deea", "#90bff9", "#b39ddb", "#ce93d8", "#f48fb1"],
  ["#f77c80", "#ffb74d", "#fff176", "#81c784", "#42bda8", "#4dd0e1", "#5b9cf6", "#9575cd", "#ba68c8", "#f06292"],
  ["#f23645", "#ff9800", "#ffeb3b", "#4caf50", "#089981", "#00bcd4", "#2962ff", "#673ab7", "#9c27b0", "#e91e63"],
  ["#b22833", "#c77100", "#f9a825", "#2e7d32", "#056656", "#00838f", "#1848cc", "#4527a0", "#6a1b9a", "#ad1457"],
  ["#801922", "#7a4500", "#a86f00", "#1b5e20", "#00473c", "#005b64", "#0c3299", "#311b92", "#4a148c", "#880e4f"],
  ["#ffffff", "#e0e3eb", "#b2b5be", "#9598a1", "#787b86", "#5d606b", "#434651", "#2a2e39", "#131722", "#000000"],
];

export const RECENT_COLORS_KEY = "zentavira.recent-colors.v1";
const RECENT_MAX = 10;

export function isColorCode(v: unknown): v is string {
  return typeof v === "string" && /^#[0-9a-fA-F]{6}$/.test(v);
}

/** A stored recent list made sound: valid codes only, lower case, no repeats, at most 10. */
export function readRecent(raw: unknown): string[] {
  if (!Array.isArray(raw)) return [];
  const out: string[] = [];
  for (const v of raw) if (isColorCode(v) && !out.includes(v.toLowerCase())) out.push(v.toLowerCase());
  return out.slice(0, RECENT_MAX);
}

export function withRecent(list: readonly string[], code: string): string[] {
  const c = code.toLowerCase();
  return [c, ...list.filter((x) => x !== c)].slice(0, RECENT_MAX);
}

