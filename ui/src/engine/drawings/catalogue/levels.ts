// Levels of the Fibonacci tools: the default list, the prices of retracement and extension
// levels (on a linear or a logarithmic scale), their span across the chart and their labels.

import { extensionLevel, retracementLevel, type Drawing, type DrawingLevel } from "../model";
import type { DrawingEnv, PixelPoint } from "../tools";
import { keepSettings, putSettingsBack, setFont } from "./canvas-settings";
import { alpha as alphaOf, FIB_COLORS, FONT, line, opt, TOL, segDist, toolOf } from "./kit";

const EXTRA_RATIOS = [0.236, 0.382, 0.5, 0.618, 0.786, 1.272, 1.414, 1.618, 2, 2.272, 2.414, 2.618, 3, 3.272, 3.414, 3.618, 4, 4.236, 4.272, 4.414, 4.618, 4.764];

/** The tool's own ratios shown, then every further ratio it lacks, hidden; colours by place. */
export function levelsFor(own: readonly number[]): DrawingLevel[] {
  const ratios = [...own, ...EXTRA_RATIOS.filter((r) => !own.includes(r))];
  return ratios.map((v, k) => ({ v, c: FIB_COLORS[k % FIB_COLORS.length]!, on: k < own.length }));
}

/** The shown levels, ascending; all in the line colour when one colour is asked for. */
export function levelsOfWith(d: Drawing, defaults: (type: string) => DrawingLevel[]): DrawingLevel[] {
  const list = (d.style.levels ?? defaults(d.type)).filter((l) => l.on).sort((a, b) => a.v - b.v);
  return d.style.oneColor ? list.map((l) => ({ ...l, c: d.style.color })) : list;
}

/** A levels tool's levels before the user edits them. */
export function defaultLevels(type: string): DrawingLevel[] {
  return levelsFor(toolOf(type)?.levels ?? []);
}

export function levelsOf(d: Drawing): DrawingLevel[] {
  return levelsOfWith(d, defaultLevels);
}

// The shown default levels by type and colour, worked out once: a repainted chart paints its
// level tools every frame, and most keep their tool's levels.
const shownDefaults = new Map<string, readonly DrawingLevel[]>();

/**
 * The levels a tool paints, as `levelsOf` gives them, for reading only: drawings with their
 * tool's levels share one list.
 */
export function shownLevels(d: Drawing): readonly DrawingLevel[] {
  if (d.style.levels !== undefined) return levelsOf(d);
  const key = d.style.oneColor ? `${d.type}\n${d.style.color}` : d.type;
  let list = shownDefaults.get(key);
  if (!list) {
    if (shownDefaults.size >= 500) shownDefaults.clear();
    shownDefaults.set(key, (list = levelsOf(d)));
  }
  return list;
}

const logLevels = (d: Drawing) => opt(d, "logLevels") === true;

/** Level 0 at the second point and 1 at the first (swapped by reverse); geometric on log levels. */
export function retracementPrice(d: Drawing, ratio: number): number {
  return retracementLevel(d, ratio, logLevels(d));
}

/** The move from the first to the second point, laid off from the third. */
export function extensionPrice(d: Drawing, ratio: number): number {
  return extensionLevel(d, ratio, logLevels(d));
}

/** Left and right x of the level lines. */
export function levelSpan(env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[]): [number, number] {
  let left = Infinity;
  let right = -Infinity;
  for (const p of pts) {
    left = Math.min(left, p.x);
    right = Math.max(right, p.x);
  }
  if (right - left < 2) right = left + Math.max(40, 12 * Math.abs(env.x(1) - env.x(0)));
  if (d.style.extendLeft) left = Math.min(left, 0);
  if (d.style.extend) right = Math.max(right, env.w);
  return [left, right];
}

function trimmed(v: number): string {
  return String(Math.round(v * 100) / 100);
}

export function levelLabelText(env: DrawingEnv, d: Drawing, level: DrawingLevel, price: number): string {
  if (d.style.labels === false) return "";
  const ratio = d.style.levelText === false ? "" : d.style.percent ? `${trimmed(level.v * 100)}%` : String(level.v);
  let text = ratio;
  if (d.style.prices !== false) text = ratio ? `${ratio} (${env.fmt(price)})` : env.fmt(price);
  if (level.t) text += `  ${level.t}`;
  return text;
}

/**
 * The level lines with their bands and labels. `bands` says whether bands are filled; `at` gives
 * each level's price.
 */
export function drawLevels(env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[], levels: readonly DrawingLevel[], at: (ratio: number) => number, bands: boolean): void {
  const c = env.c;
  const [left, right] = levelSpan(env, d, pts);
  const size = d.style.labelSize ?? 11;
  const align = d.style.labelAlign ?? "left";
  const where = opt(d, "labelV");
  let prev = NaN;
  // One font and alignment for every label of the drawing: setting them per level costs a parse each.
  setFont(c, `400 ${size}px ${FONT}`);
  c.textAlign = align;
  c.textBaseline = where === "middle" ? "middle" : where === "bottom" ? "top" : "bottom";
  c.lineWidth = d.style.width;
  const lx = align === "left" ? left + 4 : align === "right" ? right - 4 : (left + right) / 2;
  const dy = where === "middle" ? 0 : where === "bottom" ? 3 : -2;
  for (const l of levels) {
    const price = at(l.v);
    const y = Math.round(env.y(price)) + 0.5;
    if (bands && Number.isFinite(prev)) {
      const base = d.style.oneColor ? d.style.color : d.style.fillColor || l.c;
      c.fillStyle = alphaOf(base, d.style.fillAlpha ?? 0.07);
      c.fillRect(left, Math.min(prev, y), right - left, Math.abs(y - prev));
    }
    prev = y;
    c.strokeStyle = l.c;
    line(c, { x: left, y }, { x: right, y }, env);
    const text = levelLabelText(env, d, l, price);
    if (!text) continue;
    c.fillStyle = l.c;
    c.fillText(text, lx, y + dy);
  }
}


export function hitLevels(env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[], levels: readonly DrawingLevel[], at: (ratio: number) => number, x: number, y: number): boolean {
  const [left, right] = levelSpan(env, d, pts);
  if (x < left - TOL || x > right + TOL) return false;
  for (const l of levels) if (Math.abs(Math.round(env.y(at(l.v))) + 0.5 - y) <= TOL) return true;
  return false;
}

/** The faint dashed guide through a Fibonacci tool's points. */
export function drawGuide(env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[]): void {
  const c = env.c;
  keepSettings(c);
  c.setLineDash([4, 4]);
  c.lineWidth = 1;
  c.strokeStyle = alphaOf(d.style.color, 0.6);
  c.beginPath();
  pts.forEach((p, i) => (i === 0 ? c.moveTo(p.x, p.y) : c.lineTo(p.x, p.y)));
  c.stroke();
  putSettingsBack(c);
}

export function nearGuide(pts: readonly PixelPoint[], x: number, y: number): boolean {
  for (let i = 1; i < pts.length; i++) if (segDist(x, y, pts[i - 1]!, pts[i]!) <= TOL) return true;
  return false;
}
