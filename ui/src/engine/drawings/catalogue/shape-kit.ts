// What the further shape, text, volume and forecasting tools share beyond the kit: the hit
// geometry a tool records while it paints (so the hit test sees exactly what was painted), the
// per-drawing cache of computed values, polylines and polygons, plain text, the text bubble of the
// notes and callouts, and the bar of a time.

import type { Drawing } from "../model";
import type { DrawingEnv, PixelPoint } from "../tools";
import {
  computed,
  fillPoly,
  fontOf,
  hitRecorded,
  hitShapes,
  plainText,
  recordedShapes,
  recordLine as recordPolyline,
  recordRect,
  recordStart,
  strokePoly,
  wrapLines,
  type HitRect,
  type HitShapes,
} from "./kit";

export type { HitRect };
/** What a pointer may hit of one drawing as last painted: polylines and rectangles. */
export type HitGeometry = HitShapes;

/** Starts a drawing's hit geometry afresh; every paint of a recording tool begins with this. */
export const beginRecord = (env: DrawingEnv, d: Drawing): HitGeometry => recordStart(env, d);

export const recordedOf = (env: DrawingEnv, d: Drawing): HitGeometry | undefined => recordedShapes(env, d);

/** Records a polyline (copied, so later changes of the caller's points do not move it). */
export function recordLine(g: HitGeometry, pts: readonly PixelPoint[], closed = false): void {
  recordPolyline(g, closed && pts.length > 2 ? [...pts, pts[0]!] : pts);
}

/** Records the box of two corners in any order. */
export function recordBox(g: HitGeometry, x0: number, y0: number, x1: number, y1: number): void {
  recordRect(g, x0, y0, x1 - x0, y1 - y0);
}

export const hitGeometry = hitShapes;

/** A tool's paint wrapped as its `draw`: the hit geometry starts afresh and the canvas state is kept. */
export function recording(paint: (env: DrawingEnv, d: Drawing, pts: PixelPoint[], g: HitGeometry) => void): (env: DrawingEnv, d: Drawing, pts: PixelPoint[]) => void {
  return (env, d, pts) => {
    const g = beginRecord(env, d);
    env.c.save();
    try {
      paint(env, d, pts, g);
    } finally {
      env.c.restore();
    }
  };
}

/** The value computed for `key`, computing it again only when the key changed. */
export const cached = computed;

export const strokePolyline = strokePoly;

/** Fills the polygon through the points with `fill`; nothing for fewer than three. */
export function fillPolygon(c: CanvasRenderingContext2D, pts: readonly PixelPoint[], fill: string): void {
  c.fillStyle = fill;
  fillPoly(c, pts);
}

export { plainText, hitRecorded };

export function labelsShown(d: Drawing): boolean {
  return d.style.labels !== false;
}

/** The bar of a time: its rounded index kept among the bars (-1 without bars). */
export function barOf(env: DrawingEnv, time: number): number {
  const n = env.s.length;
  if (n === 0) return -1;
  return Math.max(0, Math.min(n - 1, Math.round(env.idx(time))));
}

/**
 * The bubble of the notes and callouts: `text` in rows at (x, y), the box placed by the fractions
 * fx and fy of its size, filled with `back`, the text in the style's text colour or `fore`.
 * Returns the box, which is recorded.
 */
export function textBubble(env: DrawingEnv, g: HitGeometry, d: Drawing, text: string, x: number, y: number, fx: number, fy: number, back: string, fore: string): HitRect {
  const c = env.c;
  const size = Math.max(11, Math.min(24, d.style.size || 12));
  c.font = fontOf(d, size);
  const lines = d.style.wrap ? wrapLines(c, text, 220) : text.split("\n");
  let widest = 0;
  for (const l of lines) widest = Math.max(widest, c.measureText(l).width);
  const row = size + 4;
  const w = widest + 16;
  const h = lines.length * row + 8;
  const left = x - w * fx;
  const top = y - h * fy;
  c.setLineDash([]);
  c.beginPath();
  c.roundRect(left, top, w, h, 5);
  c.fillStyle = back;
  c.fill();
  if (d.style.border) {
    c.lineWidth = 1;
    c.strokeStyle = d.style.borderColor || env.text;
    c.stroke();
  }
  c.fillStyle = d.style.textColor || fore;
  c.textAlign = "left";
  c.textBaseline = "middle";
  for (let i = 0; i < lines.length; i++) c.fillText(lines[i]!, left + 8, top + 4 + row * (i + 0.5));
  const box = { x: left, y: top, w, h };
  g.rects.push(box);
  return box;
}

/** Choices of an opacity select, each labelled as a whole percentage. */
export const percentChoices = (values: readonly number[]) => values.map((v) => ({ value: String(v), label: `${Math.round(v * 100)}%` }));
