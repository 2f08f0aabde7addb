// What the further shape, text, volume and forecasting tools share beyond the kit: the hit
// geometry a tool records while it paints (so the hit test sees exactly what was painted), the
// per-drawing cache of computed values, polylines and polygons, plain text, the text bubble of the
// notes and callouts, and the bar of a time.

import type { Drawing } from "../model";
import type { DrawingEnv, PixelPoint } from "../tools";
import { FONT, fontOf, segDist, TOL, wrapLines } from "./kit";

export interface HitRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** What a pointer may hit of one drawing as last painted: polylines and rectangles. */
export interface HitGeometry {
  lines: PixelPoint[][];
  rects: HitRect[];
}

// Per chart (its environment object, kept for the chart's life) and per drawing: two charts that
// show the same drawing each hit it where they painted it.
const recorded = new WeakMap<DrawingEnv, WeakMap<Drawing, HitGeometry>>();

/** Starts a drawing's hit geometry afresh; every paint of a recording tool begins with this. */
export function beginRecord(env: DrawingEnv, d: Drawing): HitGeometry {
  let byDrawing = recorded.get(env);
  if (!byDrawing) {
    byDrawing = new WeakMap();
    recorded.set(env, byDrawing);
  }
  const g: HitGeometry = { lines: [], rects: [] };
  byDrawing.set(d, g);
  return g;
}

export function recordedOf(env: DrawingEnv, d: Drawing): HitGeometry | undefined {
  return recorded.get(env)?.get(d);
}

/** Records a polyline (copied, so later changes of the caller's points do not move it). */
export function recordLine(g: HitGeometry, pts: readonly PixelPoint[], closed = false): void {
  if (pts.length === 0) return;
  const copy = pts.map((p) => ({ x: p.x, y: p.y }));
  if (closed && copy.length > 2) copy.push({ ...copy[0]! });
  g.lines.push(copy);
}

/** Records the box of two corners in any order. */
export function recordBox(g: HitGeometry, x0: number, y0: number, x1: number, y1: number): void {
  g.rects.push({ x: Math.min(x0, x1), y: Math.min(y0, y1), w: Math.abs(x1 - x0), h: Math.abs(y1 - y0) });
}

/** Inside a recorded rectangle grown by 3 px, or within `TOL` of a recorded segment. */
export function hitGeometry(g: HitGeometry | undefined, x: number, y: number): boolean {
  if (!g) return false;
  for (const r of g.rects) if (x >= r.x - 3 && x <= r.x + r.w + 3 && y >= r.y - 3 && y <= r.y + r.h + 3) return true;
  for (const l of g.lines) {
    if (l.length === 1) {
      if (Math.hypot(l[0]!.x - x, l[0]!.y - y) <= TOL) return true;
      continue;
    }
    for (let i = 1; i < l.length; i++) if (segDist(x, y, l[i - 1]!, l[i]!) <= TOL) return true;
  }
  return false;
}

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

/** The shared hit test of the recording tools. */
export function hitRecorded(env: DrawingEnv, d: Drawing, _pts: readonly PixelPoint[], x: number, y: number): boolean {
  return hitGeometry(recordedOf(env, d), x, y);
}

// Computed values: one result per drawing and chart, with the key it was computed for. The chart
// is told apart by its bars (`env.s`), so charts of different timeframes do not evict each other.
const computed = new WeakMap<object, WeakMap<Drawing, { key: string; value: unknown }>>();

/** The value computed for `key`, computing it again only when the key changed. */
export function cached<T>(env: DrawingEnv, d: Drawing, key: string, compute: () => T): T {
  let byDrawing = computed.get(env.s);
  if (!byDrawing) {
    byDrawing = new WeakMap();
    computed.set(env.s, byDrawing);
  }
  const hit = byDrawing.get(d);
  if (hit && hit.key === key) return hit.value as T;
  const value = compute();
  byDrawing.set(d, { key, value });
  return value;
}

/** Strokes the path through the points (closed when asked); nothing for fewer than two. */
export function strokePolyline(c: CanvasRenderingContext2D, pts: readonly PixelPoint[], closed = false): void {
  if (pts.length < 2) return;
  c.beginPath();
  c.moveTo(pts[0]!.x, pts[0]!.y);
  for (let i = 1; i < pts.length; i++) c.lineTo(pts[i]!.x, pts[i]!.y);
  if (closed) c.closePath();
  c.stroke();
}

/** Fills the polygon through the points; nothing for fewer than three. */
export function fillPolygon(c: CanvasRenderingContext2D, pts: readonly PixelPoint[], fill: string): void {
  if (pts.length < 3) return;
  c.beginPath();
  c.moveTo(pts[0]!.x, pts[0]!.y);
  for (let i = 1; i < pts.length; i++) c.lineTo(pts[i]!.x, pts[i]!.y);
  c.closePath();
  c.fillStyle = fill;
  c.fill();
}

/** Text at a point in the plain font (the style's bold and italic do not apply), middle baseline. */
export function plainText(c: CanvasRenderingContext2D, text: string, x: number, y: number, colour: string, size = 11, align: CanvasTextAlign = "center", weight = 500): void {
  c.font = `${weight} ${size}px ${FONT}`;
  c.fillStyle = colour;
  c.textAlign = align;
  c.textBaseline = "middle";
  c.fillText(text, x, y);
}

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
