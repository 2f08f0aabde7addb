// What a chart keeps of each drawing it painted, which its frames and hit tests read without the
// tools' code: the geometry the last paint recorded, and whether a drawing reads the newest bar.

import type { Drawing } from "../model";
import type { DrawingEnv, PixelPoint, ToolDef } from "../tools";

export interface HitRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** What a pointer may hit of a drawing as it was last painted. */
export interface HitShapes {
  lines: PixelPoint[][];
  rects: HitRect[];
  /** Further polylines worked out only when a hit test first needs them (most paints are never hit). */
  later?: () => PixelPoint[][];
  /** The last paint's polylines, their arrays and points filled again by the next paint's `recordLine`. */
  spare?: PixelPoint[][];
}

// Kept per chart (its bars) and drawing id: two charts of one symbol share drawings but paint
// them at different places, and a hit must see what its own chart painted.
const recorded = new WeakMap<object, Map<string, HitShapes>>();

export function perChart<T>(table: WeakMap<object, Map<string, T>>, env: DrawingEnv): Map<string, T> {
  let m = table.get(env.s);
  if (!m) table.set(env.s, (m = new Map()));
  return m;
}

/** Starts a drawing's recorded geometry afresh; every paint of it begins with this. */
export function recordStart(env: DrawingEnv, d: Drawing): HitShapes {
  const m = perChart(recorded, env);
  let shapes = m.get(d.id);
  // The drawing's record is emptied, not made anew, as it is painted again every frame; its
  // polylines are kept to be filled again, so a repainted frame makes no new points.
  if (shapes) {
    const spare = (shapes.spare ??= []);
    for (const l of shapes.lines) spare.push(l);
    shapes.lines.length = 0;
    shapes.rects.length = 0;
    shapes.later = undefined;
  } else m.set(d.id, (shapes = { lines: [], rects: [] }));
  return shapes;
}

/** The drawing was left out of this chart's frame: nothing of it is in sight to hit. */
export function forgetRecorded(env: DrawingEnv, d: Drawing): void {
  recorded.get(env.s)?.delete(d.id);
}

/** What a drawing recorded when this chart last painted it. */
export function recordedShapes(env: DrawingEnv, d: Drawing): HitShapes | undefined {
  return recorded.get(env.s)?.get(d.id);
}

/**
 * Whether a drawing's picture reads the newest bar, so a tick on that bar may change it: a tool
 * reading through the newest bar always does; one reading the bars between its points (or a
 * volume statistic, which sums them) does when a point lies on or after the newest bar. `idx`
 * gives a time's fractional bar index, as the chart maps it.
 */
export function readsNewestBar(tool: ToolDef, d: Drawing, idx: (time: number) => number, newest: number): boolean {
  const reads = tool.bars ?? ((d.style.stats ?? tool.stats ?? []).includes("volume") ? "between" : undefined);
  if (!reads || newest < 0) return false;
  if (reads === "toNewest") return true;
  for (const p of d.points) if (Math.round(idx(p.t)) >= newest) return true;
  return false;
}
