// Freehand, arrow and geometric shapes: highlighter, arrow markers and marks, rotated rectangle,
// path, polyline, circle, arc, curves and sector. Each records what it paints for its hit test.

import { setFont } from "./canvas-settings";
import type { Drawing } from "../model";
import type { DrawingEnv, PixelPoint, ToolDef } from "../tools";
import { alpha, arrowHead, fillOf, fontOf, hitRecorded, type HitShapes, inkOf, opt, pen, recording, recordLine, strokePoly } from "./kit";
import { fillPolygon, percentChoices, recordBox } from "./shape-kit";

const FILL = 0.14;

const headOf = (d: Drawing) => 8 + 2 * d.style.width;

/** The quadratic curve from a to b whose middle passes through c, as `n` + 1 points. */
export function quadThrough(a: PixelPoint, b: PixelPoint, c: PixelPoint, n = 24): PixelPoint[] {
  const cx = 2 * c.x - (a.x + b.x) / 2;
  const cy = 2 * c.y - (a.y + b.y) / 2;
  const out: PixelPoint[] = [];
  for (let i = 0; i <= n; i++) {
    const t = i / n;
    const u = 1 - t;
    out.push({ x: u * u * a.x + 2 * u * t * cx + t * t * b.x, y: u * u * a.y + 2 * u * t * cy + t * t * b.y });
  }
  return out;
}

/** The cubic curve from a to d with controls b and c, as `n` + 1 points. */
export function cubic(a: PixelPoint, b: PixelPoint, c: PixelPoint, d: PixelPoint, n = 32): PixelPoint[] {
  const out: PixelPoint[] = [];
  for (let i = 0; i <= n; i++) {
    const t = i / n;
    const u = 1 - t;
    const k0 = u * u * u;
    const k1 = 3 * u * u * t;
    const k2 = 3 * u * t * t;
    const k3 = t * t * t;
    out.push({ x: k0 * a.x + k1 * b.x + k2 * c.x + k3 * d.x, y: k0 * a.y + k1 * b.y + k2 * c.y + k3 * d.y });
  }
  return out;
}

/** `n` + 1 points on the circle around c of radius r from angle a0 to a1. */
function arcPoints(c: PixelPoint, r: number, a0: number, a1: number, n: number): PixelPoint[] {
  const out: PixelPoint[] = [];
  for (let i = 0; i <= n; i++) {
    const a = a0 + ((a1 - a0) * i) / n;
    out.push({ x: c.x + r * Math.cos(a), y: c.y + r * Math.sin(a) });
  }
  return out;
}

/** Arrow heads at the ends of a stroked path, as the style asks (`rightEnd` by default or not). */
function pathEnds(c: CanvasRenderingContext2D, g: HitShapes, d: Drawing, pts: readonly PixelPoint[], rightByDefault: boolean, from?: [PixelPoint, PixelPoint]): void {
  if (pts.length < 2) return;
  const size = headOf(d);
  c.setLineDash([]);
  const n = pts.length;
  const heads: [PixelPoint, PixelPoint][] = [];
  if (d.style.rightEnd ?? rightByDefault) heads.push([from?.[0] ?? pts[n - 2]!, pts[n - 1]!]);
  if (d.style.leftEnd) heads.push([from?.[1] ?? pts[1]!, pts[0]!]);
  for (const [a, b] of heads) {
    arrowHead(c, a, b, size);
    const back = Math.atan2(a.y - b.y, a.x - b.x);
    for (const turn of [-0.45, 0.45]) recordLine(g, [b, { x: b.x + size * Math.cos(back + turn), y: b.y + size * Math.sin(back + turn) }]);
  }
}

const shape = (t: Omit<ToolDef, "group" | "hit"> & { group?: ToolDef["group"] }): ToolDef => ({ group: "shapes", hit: hitRecorded, ...t });

export const highlighter = shape({
  type: "highlighter",
  name: "Highlighter",
  clicks: 0,
  options: [
    {
      key: "thick",
      label: "Thickness",
      kind: "select",
      def: 16,
      options: [8, 12, 16, 20, 28, 40].map((v) => ({ value: String(v), label: `${v} px` })),
    },
    { key: "strength", label: "Strength", kind: "select", def: 0.32, options: percentChoices([0.15, 0.25, 0.32, 0.45, 0.6]) },
  ],
  draw: recording(0, (env, d, pts, g) => {
    const c = env.c;
    const thick = Number(opt(d, "thick")) || 16;
    c.strokeStyle = alpha(d.style.color, Number(opt(d, "strength")) || 0.32);
    c.lineWidth = thick;
    c.setLineDash([]);
    c.lineJoin = "round";
    c.lineCap = "round";
    if (pts.length === 1) {
      c.beginPath();
      c.moveTo(pts[0]!.x, pts[0]!.y);
      c.lineTo(pts[0]!.x + 0.01, pts[0]!.y);
      c.stroke();
    } else strokePoly(c, pts);
    recordLine(g, pts);
    // A stroke wider than the hit tolerance is hit where it is painted: lines across its width
    // (at most 10 px apart, the ends run on as the round caps do) are recorded too, worked out
    // from a copy of the points when a hit test first asks.
    const half = thick / 2;
    if (half > 6 && pts.length > 1) {
      const reach = half - 3;
      const path = g.lines[g.lines.length - 1]!;
      g.later = () => {
        const run = [stepBack(path[1]!, path[0]!, reach), ...path, stepBack(path[path.length - 2]!, path[path.length - 1]!, reach)];
        const steps = Math.ceil((2 * reach) / 10);
        const out: PixelPoint[][] = [];
        for (let i = 0; i <= steps; i++) out.push(offsetPath(run, -reach + (2 * reach * i) / steps));
        return out;
      };
    }
  }),
});

/** The point `by` px beyond b on the line from a through b. */
function stepBack(a: PixelPoint, b: PixelPoint, by: number): PixelPoint {
  const len = Math.hypot(b.x - a.x, b.y - a.y) || 1;
  return { x: b.x + ((b.x - a.x) / len) * by, y: b.y + ((b.y - a.y) / len) * by };
}

/** The path moved sideways by `off` px along each segment's normal (for a wide stroke's edges). */
function offsetPath(pts: readonly PixelPoint[], off: number): PixelPoint[] {
  if (pts.length < 2) return pts.map((p) => ({ x: p.x, y: p.y + off }));
  return pts.map((p, i) => {
    const a = pts[Math.max(0, i - 1)]!;
    const b = pts[Math.min(pts.length - 1, i + 1)]!;
    const len = Math.hypot(b.x - a.x, b.y - a.y) || 1;
    return { x: p.x - ((b.y - a.y) / len) * off, y: p.y + ((b.x - a.x) / len) * off };
  });
}

/** The filled arrow from a to b; null under 2 px. */
export function arrowOutline(a: PixelPoint, b: PixelPoint, width: number): PixelPoint[] | null {
  const len = Math.hypot(b.x - a.x, b.y - a.y);
  if (len < 2) return null;
  const ux = (b.x - a.x) / len;
  const uy = (b.y - a.y) / len;
  const nx = -uy;
  const ny = ux;
  const l = Math.min(len / 2, 22 + 3 * width);
  const hw = 0.62 * l;
  const sw = 0.38 * hw;
  const base = { x: b.x - ux * l, y: b.y - uy * l };
  const at = (p: PixelPoint, k: number) => ({ x: p.x + nx * k, y: p.y + ny * k });
  return [at(a, sw), at(base, sw), at(base, hw), b, at(base, -hw), at(base, -sw), at(a, -sw)];
}

function markText(env: DrawingEnv, d: Drawing, x: number, y: number): void {
  if (!d.style.text) return;
  const c = env.c;
  setFont(c, fontOf(d, d.style.size || 12, 600));
  c.fillStyle = inkOf(d);
  c.textAlign = "center";
  c.textBaseline = "middle";
  c.fillText(d.style.text, x, y);
}

export const arrowmarker = shape({
  type: "arrowmarker",
  name: "Arrow marker",
  clicks: 2,
  hasText: true,
  draw: recording(0, (env, d, pts, g) => {
    if (pts.length < 2) return;
    const [a, b] = [pts[0]!, pts[1]!];
    const outline = arrowOutline(a, b, d.style.width);
    if (!outline) return;
    const c = env.c;
    fillPolygon(c, outline, d.style.color);
    const len = Math.hypot(b.x - a.x, b.y - a.y);
    markText(env, d, a.x - ((b.x - a.x) / len) * 12, a.y - ((b.y - a.y) / len) * 12);
    recordLine(g, [a, b]);
    // The head is wider than the tolerance around A–B; its outline is hit as painted.
    recordLine(g, outline, true);
  }),
});

function arrowMark(type: string, name: string, dir: 1 | -1): ToolDef {
  return shape({
    type,
    name,
    clicks: 1,
    hasText: true,
    draw: recording(0, (env, d, pts, g) => {
      const { x, y } = pts[0]!;
      // dir 1 points up: the body hangs below the tip.
      const at = (dx: number, dy: number) => ({ x: x + dx, y: y + dir * dy });
      const c = env.c;
      fillPolygon(c, [at(0, 0), at(9, 11), at(3.5, 11), at(3.5, 24), at(-3.5, 24), at(-3.5, 11), at(-9, 11)], d.style.color);
      markText(env, d, x, y + dir * 34);
      recordBox(g, x - 9, y, x + 9, y + dir * 24);
    }),
  });
}

export const arrowup = arrowMark("arrowup", "Arrow mark up", 1);
export const arrowdown = arrowMark("arrowdown", "Arrow mark down", -1);

/** The rotated rectangle's corners: A, B, then B and A moved along AB's normal to C's distance. */
export function rotatedCorners(a: PixelPoint, b: PixelPoint, c: PixelPoint): PixelPoint[] {
  const len = Math.hypot(b.x - a.x, b.y - a.y) || 1;
  const nx = -(b.y - a.y) / len;
  const ny = (b.x - a.x) / len;
  const h = (c.x - a.x) * nx + (c.y - a.y) * ny;
  return [a, b, { x: b.x + nx * h, y: b.y + ny * h }, { x: a.x + nx * h, y: a.y + ny * h }];
}

/** Fills (when the style says so) and strokes a closed outline, and records it. */
function closedShape(env: DrawingEnv, d: Drawing, g: HitShapes, outline: readonly PixelPoint[], fill = true): void {
  const c = env.c;
  if (fill && d.style.fill) fillPolygon(c, outline, fillOf(d, FILL));
  pen(env, d);
  strokePoly(c, outline, true);
  recordLine(g, outline, true);
}

/** While a shape lacks points: the line through those it has. */
function openLine(env: DrawingEnv, d: Drawing, g: HitShapes, pts: readonly PixelPoint[]): void {
  pen(env, d);
  strokePoly(env.c, pts);
  recordLine(g, pts);
}

export const rotrect = shape({
  type: "rotrect",
  name: "Rotated rectangle",
  icon: "rect",
  clicks: 3,
  fillable: true,
  draw: recording(0, (env, d, pts, g) => {
    if (pts.length < 3) openLine(env, d, g, pts);
    else closedShape(env, d, g, rotatedCorners(pts[0]!, pts[1]!, pts[2]!));
  }),
});

export const path = shape({
  type: "path",
  name: "Path",
  clicks: -1,
  feat: ["ends"],
  draw: recording(0, (env, d, pts, g) => {
    const c = env.c;
    openLine(env, d, g, pts);
    pathEnds(c, g, d, pts, true);
  }),
});

export const polyline = shape({
  type: "polyline",
  name: "Polyline",
  clicks: -1,
  fillable: true,
  draw: recording(0, (env, d, pts, g) => {
    if (pts.length > 2) closedShape(env, d, g, pts);
    else openLine(env, d, g, pts);
  }),
});

export const circle = shape({
  type: "circle",
  name: "Circle",
  icon: "ellipse",
  clicks: 2,
  fillable: true,
  caption: true,
  draw: recording(0, (env, d, pts, g) => {
    if (pts.length < 2) return;
    const [a, b] = [pts[0]!, pts[1]!];
    const r = Math.hypot(b.x - a.x, b.y - a.y);
    const c = env.c;
    c.beginPath();
    c.arc(a.x, a.y, r, 0, Math.PI * 2);
    if (d.style.fill) {
      c.fillStyle = fillOf(d, FILL);
      c.fill();
    }
    pen(env, d);
    c.stroke();
    recordLine(g, arcPoints(a, r, 0, Math.PI * 2, 48));
  }),
});

export const arc = shape({
  type: "arc",
  name: "Arc",
  icon: "curve",
  clicks: 3,
  fillable: true,
  draw: recording(0, (env, d, pts, g) => {
    if (pts.length < 3) openLine(env, d, g, pts);
    else {
      const curve = quadThrough(pts[0]!, pts[1]!, pts[2]!);
      if (d.style.fill) fillPolygon(env.c, curve, fillOf(d, FILL));
      openLine(env, d, g, curve);
    }
  }),
});

export const curve = shape({
  type: "curve",
  name: "Curve",
  icon: "curve",
  clicks: 3,
  feat: ["ends"],
  draw: recording(0, (env, d, pts, g) => {
    const line = pts.length < 3 ? pts.slice() : quadThrough(pts[0]!, pts[1]!, pts[2]!);
    openLine(env, d, g, line);
    // Heads point along the curve: from the neighbouring sample at each end.
    pathEnds(env.c, g, d, line, false);
  }),
});

export const dcurve = shape({
  type: "dcurve",
  name: "Double curve",
  icon: "curve",
  clicks: 4,
  feat: ["ends"],
  draw: recording(0, (env, d, pts, g) => {
    if (pts.length < 4) {
      openLine(env, d, g, pts);
      pathEnds(env.c, g, d, pts, false);
    } else {
      const [a, b, c3, dd] = [pts[0]!, pts[1]!, pts[2]!, pts[3]!];
      openLine(env, d, g, cubic(a, b, c3, dd));
      pathEnds(env.c, g, d, [a, dd], false, [c3, b]);
    }
  }),
});

/** The pie slice around a of radius |ab| from b's direction to c's, the shorter way round. */
export function sectorOutline(a: PixelPoint, b: PixelPoint, c: PixelPoint, n = 24): PixelPoint[] {
  const r = Math.hypot(b.x - a.x, b.y - a.y);
  const a0 = Math.atan2(b.y - a.y, b.x - a.x);
  let sweep = Math.atan2(c.y - a.y, c.x - a.x) - a0;
  while (sweep > Math.PI) sweep -= 2 * Math.PI;
  while (sweep < -Math.PI) sweep += 2 * Math.PI;
  return [a, ...arcPoints(a, r, a0, a0 + sweep, n)];
}

export const sector = shape({
  type: "sector",
  name: "Sector",
  group: "measure",
  clicks: 3,
  fillable: true,
  draw: recording(0, (env, d, pts, g) => {
    if (pts.length < 3) openLine(env, d, g, pts.slice(0, 2));
    else closedShape(env, d, g, sectorOutline(pts[0]!, pts[1]!, pts[2]!));
  }),
});

export const figureTools: readonly ToolDef[] = [highlighter, arrowmarker, arrowup, arrowdown, rotrect, path, polyline, circle, arc, curve, dcurve, sector];
