// What the further shape, text, volume and forecasting tools share beyond the kit: boxes recorded
// by two corners, filled polygons, the text bubble of the notes and callouts, and opacity choices.

import { setFont } from "./canvas-settings";
import type { Drawing } from "../model";
import type { DrawingEnv, PixelPoint } from "../tools";
import { fillPoly, fontOf, recordRect, textWidth, wrapLines, type HitRect, type HitShapes } from "./kit";

/** Records the box of two corners in any order. */
export function recordBox(g: HitShapes, x0: number, y0: number, x1: number, y1: number): void {
  recordRect(g, x0, y0, x1 - x0, y1 - y0);
}

/** Fills the polygon through the points with `fill`; nothing for fewer than three. */
export function fillPolygon(c: CanvasRenderingContext2D, pts: readonly PixelPoint[], fill: string): void {
  c.fillStyle = fill;
  fillPoly(c, pts);
}

/**
 * The bubble of the notes and callouts: `text` in rows at (x, y), the box placed by the fractions
 * fx and fy of its size, filled with `back`, the text in the style's text colour or `fore`.
 * Returns the box, which is recorded.
 */
export function textBubble(env: DrawingEnv, g: HitShapes, d: Drawing, text: string, x: number, y: number, fx: number, fy: number, back: string, fore: string): HitRect {
  const c = env.c;
  const size = Math.max(11, Math.min(24, d.style.size || 12));
  const font = fontOf(d, size);
  setFont(c, font);
  const lines = d.style.wrap ? wrapLines(c, text, 220) : text.split("\n");
  let widest = 0;
  for (const l of lines) widest = Math.max(widest, textWidth(c, font, l));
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
