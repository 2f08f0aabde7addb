// Shapes: rectangle, ellipse, triangle and the freehand brush.

import type { Drawing } from "../model";
import type { DrawingEnv, PixelPoint, ToolDef } from "../tools";
import { keepSettings, putSettingsBack } from "./canvas-settings";
import { arrowHead, fillOf, inBox, line, midPen, nearPath, opt, pen, TOL } from "./kit";
import { midOptions } from "./lines";

/** The rectangle's box, its sides moved out by the extensions as level lines are. */
function rectBox(env: DrawingEnv, d: Drawing, a: PixelPoint, b: PixelPoint): [number, number, number, number] {
  let l = Math.min(a.x, b.x);
  let r = Math.max(a.x, b.x);
  if (d.style.extendLeft) l = Math.min(l, 0);
  if (d.style.extend) r = Math.max(r, env.w);
  return [l, Math.min(a.y, b.y), r, Math.max(a.y, b.y)];
}

export const rect: ToolDef = {
  type: "rect",
  name: "Rectangle",
  group: "shapes",
  clicks: 2,
  caption: true,
  box: true,
  fillable: true,
  feat: ["extend"],
  options: midOptions(false),
  draw: (env, d, pts) => {
    if (pts.length < 2) return;
    const c = env.c;
    const [l, t, r, b] = rectBox(env, d, pts[0]!, pts[1]!);
    keepSettings(c);
    if (d.style.fill) {
      c.fillStyle = fillOf(d, 0.14);
      c.fillRect(l, t, r - l, b - t);
    }
    pen(env, d);
    c.strokeRect(l, t, r - l, b - t);
    if (opt(d, "midLine") === true) {
      midPen(env, d);
      line(c, { x: l, y: (t + b) / 2 }, { x: r, y: (t + b) / 2 }, env);
    }
    putSettingsBack(c);
  },
  hit: (env, d, pts, x, y) => {
    if (pts.length < 2) return false;
    const [l, t, r, b] = rectBox(env, d, pts[0]!, pts[1]!);
    return inBox(x, y, l, t, r, b);
  },
};

export const ellipse: ToolDef = {
  type: "ellipse",
  name: "Ellipse",
  group: "shapes",
  clicks: 2,
  caption: true,
  fillable: true,
  draw: (env, d, pts) => {
    if (pts.length < 2) return;
    const c = env.c;
    const [a, b] = [pts[0]!, pts[1]!];
    keepSettings(c);
    c.beginPath();
    c.ellipse((a.x + b.x) / 2, (a.y + b.y) / 2, Math.abs(b.x - a.x) / 2, Math.abs(b.y - a.y) / 2, 0, 0, Math.PI * 2);
    if (d.style.fill) {
      c.fillStyle = fillOf(d, 0.14);
      c.fill();
    }
    pen(env, d);
    c.stroke();
    putSettingsBack(c);
  },
  hit: (_env, _d, pts, x, y) => {
    if (pts.length < 2) return false;
    const [a, b] = [pts[0]!, pts[1]!];
    const rx = Math.abs(b.x - a.x) / 2 + TOL;
    const ry = Math.abs(b.y - a.y) / 2 + TOL;
    const dx = (x - (a.x + b.x) / 2) / rx;
    const dy = (y - (a.y + b.y) / 2) / ry;
    return dx * dx + dy * dy <= 1;
  },
};

export const triangle: ToolDef = {
  type: "triangle",
  name: "Triangle",
  group: "shapes",
  clicks: 3,
  fillable: true,
  draw: (env, d, pts) => {
    const c = env.c;
    const closed = pts.length >= 3;
    keepSettings(c);
    c.beginPath();
    pts.slice(0, 3).forEach((p, i) => (i === 0 ? c.moveTo(p.x, p.y) : c.lineTo(p.x, p.y)));
    if (closed) c.closePath();
    if (closed && d.style.fill) {
      c.fillStyle = fillOf(d, 0.14);
      c.fill();
    }
    pen(env, d);
    c.stroke();
    putSettingsBack(c);
  },
  hit: (_env, _d, pts, x, y) => nearPath(pts.slice(0, 3), x, y, pts.length >= 3),
};

function brushPath(c: CanvasRenderingContext2D, pts: readonly PixelPoint[], smooth: boolean): void {
  c.beginPath();
  c.moveTo(pts[0]!.x, pts[0]!.y);
  if (smooth && pts.length > 2) {
    for (let i = 1; i < pts.length - 1; i++) {
      const p = pts[i]!;
      const n = pts[i + 1]!;
      c.quadraticCurveTo(p.x, p.y, (p.x + n.x) / 2, (p.y + n.y) / 2);
    }
    c.lineTo(pts[pts.length - 1]!.x, pts[pts.length - 1]!.y);
  } else for (let i = 1; i < pts.length; i++) c.lineTo(pts[i]!.x, pts[i]!.y);
}

export const brush: ToolDef = {
  type: "brush",
  name: "Brush",
  group: "shapes",
  clicks: 0,
  feat: ["ends"],
  options: [
    { key: "bg", label: "Background", kind: "toggle", def: false, hint: "Fills the shape the stroke encloses" },
    { key: "smooth", label: "Smooth the stroke", kind: "toggle", def: true },
  ],
  draw: (env, d, pts) => {
    if (pts.length === 0) return;
    const c = env.c;
    const smooth = opt(d, "smooth") === true;
    keepSettings(c);
    if (opt(d, "bg") === true && pts.length > 2) {
      brushPath(c, pts, smooth);
      c.closePath();
      c.fillStyle = fillOf(d, 0.14);
      c.fill();
    }
    pen(env, d);
    brushPath(c, pts, smooth);
    c.stroke();
    if (pts.length > 1) {
      c.setLineDash([]);
      const size = 8 + 2 * d.style.width;
      const n = pts.length;
      if (d.style.rightEnd) arrowHead(c, pts[n >= 4 ? n - 4 : 0]!, pts[n - 1]!, size);
      if (d.style.leftEnd) arrowHead(c, pts[n >= 4 ? 3 : n - 1]!, pts[0]!, size);
    }
    putSettingsBack(c);
  },
  hit: (_env, _d, pts, x, y) => nearPath(pts, x, y),
};
