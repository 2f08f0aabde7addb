// The colours one chart paints with, read from its host element's CSS variables, and the
// translucent variants the painters make from them.

export interface ChartTheme {
  bg: string;
  grid: string;
  border: string;
  text: string;
  textStrong: string;
  up: string;
  down: string;
  accent: string;
  onAccent: string;
  line: string;
  cross: string;
  crossTag: string;
  crossText: string;
  warn: string;
  pop: string;
}

/** Each field's CSS variable and the colour used when the variable is empty. */
export const CHART_THEME_VARS: Readonly<Record<keyof ChartTheme, readonly [string, string]>> = Object.freeze({
  bg: ["--chart-bg", "#0c1724"],
  grid: ["--chart-grid", "#132334"],
  border: ["--line", "#20384f"],
  text: ["--text-muted", "#7e93a6"],
  textStrong: ["--text", "#dce6ee"],
  up: ["--up", "#4fc3a1"],
  down: ["--down", "#f06a6a"],
  accent: ["--accent", "#e052a0"],
  onAccent: ["--on-accent", "#ffffff"],
  line: ["--series-line", "#5aa9e6"],
  cross: ["--crosshair", "#e052a0"],
  crossTag: ["--crosshair-tag", "#e052a0"],
  crossText: ["--crosshair-tag-text", "#ffffff"],
  warn: ["--warn", "#e8b24a"],
  pop: ["--pop", "#18304a"],
});

export function defaultChartTheme(): ChartTheme {
  const out = {} as ChartTheme;
  for (const k of Object.keys(CHART_THEME_VARS) as (keyof ChartTheme)[]) out[k] = CHART_THEME_VARS[k][1];
  return out;
}

/** Reads through any `getPropertyValue`, so tests can hand in a plain lookup. */
export function themeFrom(style: { getPropertyValue(name: string): string }): ChartTheme {
  const out = {} as ChartTheme;
  for (const k of Object.keys(CHART_THEME_VARS) as (keyof ChartTheme)[]) {
    const [name, fallback] = CHART_THEME_VARS[k];
    out[k] = style.getPropertyValue(name).trim() || fallback;
  }
  return out;
}

export function readChartTheme(el: Element): ChartTheme {
  return themeFrom(getComputedStyle(el));
}

const rgbaCache = new Map<string, string>();

/**
 * An rgba text of a hexadecimal colour (#rgb or #rrggbb) at an opacity. Painters ask for the
 * same few pairs every frame, so the texts are kept.
 */
export function rgba(hex: string, alpha: number): string {
  const key = hex + "/" + alpha;
  let out = rgbaCache.get(key);
  if (out !== undefined) return out;
  let h = hex.trim().replace(/^#/, "");
  if (h.length === 3 || h.length === 4) h = [...h.slice(0, 3)].map((c) => c + c).join("");
  const v = /^[0-9a-fA-F]{6}/.test(h) ? parseInt(h.slice(0, 6), 16) : 0x7e93a6;
  out = `rgba(${(v >> 16) & 255},${(v >> 8) & 255},${v & 255},${alpha})`;
  if (rgbaCache.size > 4096) rgbaCache.clear();
  rgbaCache.set(key, out);
  return out;
}
