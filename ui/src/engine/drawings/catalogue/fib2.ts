// Further Fibonacci tools: channel, time zones, speed resistance fan and arcs, trend-based time,
// circles, spiral, pitchfan and wedge. Each records what it strokes for the hit test.

import type { Drawing, DrawingLevel } from "../model";
import type { DrawingEnv, PixelPoint, ToolDef } from "../tools";
import {
  alpha,
  far,
  fillPoly,
  hitRecorded,
  labelsShown,
  levelText,
  line,
  lineUntilThird,
  pen,
  opt,
  plainText,
  recordLater,
  recordLine,
  recording,
  paneLine,
  penStroke,
  strokePoly,
  type HitShapes,
} from "./kit";
import { shownLevels as levelsOf } from "./levels";
import { keepSettings, putSettingsBack } from "./canvas-settings";

const TAU = Math.PI * 2;

/** Points of an ellipse arc around (cx, cy), `n` of them from angle a0 to a1. */
export function arcPoints(cx: number, cy: number, rx: number, ry: number, a0: number, a1: number, n: number): PixelPoint[] {
  const out: PixelPoint[] = [];
  for (let i = 0; i < n; i++) {
    const a = a0 + ((a1 - a0) * i) / (n - 1);
    out.push({ x: cx + rx * Math.cos(a), y: cy + ry * Math.sin(a) });
  }
  return out;
}

/** The faint dashed 1 px guide through the points, recorded. */
function guide(env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[], rec: HitShapes, faint = true): void {
  const c = env.c;
  keepSettings(c);
  c.setLineDash([4, 4]);
  c.lineWidth = 1;
  c.strokeStyle = faint ? alpha(d.style.color, 0.6) : d.style.color;
  strokePoly(c, pts);
  putSettingsBack(c);
  recordLine(rec, pts);
}

/** An arc of an ellipse in a level's colour, painted as drawn and recorded as `n` points. */
function levelArc(env: DrawingEnv, d: Drawing, colour: string, centre: PixelPoint, rx: number, ry: number, a0: number, a1: number, n: number, rec: HitShapes): void {
  const c = env.c;
  pen(env, d);
  c.strokeStyle = colour;
  c.beginPath();
  // Edited levels may be negative; the canvas refuses a negative radius.
  c.ellipse(centre.x, centre.y, Math.abs(rx), Math.abs(ry), 0, a0, a1, a1 < a0);
  c.stroke();
  const { x, y } = centre;
  recordLater(rec, () => [arcPoints(x, y, Math.abs(rx), Math.abs(ry), a0, a1, n)]);
}

/** Vertical level lines over the pane at the given x of each level, with the texts at the bottom. */
function timeLines(env: DrawingEnv, d: Drawing, levels: readonly DrawingLevel[], xOf: (v: number) => number, rec: HitShapes, bands: boolean): void {
  const c = env.c;
  let prev = NaN;
  levels.forEach((l, i) => {
    const at = xOf(l.v);
    const x = Math.round(at) + 0.5;
    // Every second zone (the second, fourth, ...) is shaded, from the previous level's line to this one.
    if (bands && i % 2 === 1 && Number.isFinite(prev)) {
      const left = Math.max(-2, Math.min(prev, x));
      const right = Math.min(env.w + 2, Math.max(prev, x));
      if (right > left) {
        c.fillStyle = alpha(l.c, d.style.fillAlpha ?? 0.07);
        c.fillRect(left, 0, right - left, env.h);
      }
    }
    prev = x;
    if (x < -2 || x > env.w + 2) return;
    pen(env, d);
    c.strokeStyle = l.c;
    paneLine(env, at, rec);
    if (labelsShown(d)) plainText(c, levelText(d, l), x + 4, env.h - 10, l.c, 11, "left");
  });
}

export const fibchannel: ToolDef = {
  type: "fibchannel",
  name: "Fibonacci channel",
  group: "fib",
  clicks: 3,
  fillable: true,
  labels: true,
  levels: [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.618],
  draw: lineUntilThird((env, d, pts, rec) => {
    const c = env.c;
    const [A, B, C] = [pts[0]!, pts[1]!, pts[2]!];
    const off = C.y - (B.x === A.x ? A.y : A.y + ((C.x - A.x) * (B.y - A.y)) / (B.x - A.x));
    const right = B.x >= A.x ? B : A;
    let prev: [PixelPoint, PixelPoint] | null = null;
    for (const l of levelsOf(d)) {
      const p = { x: A.x, y: A.y + off * l.v };
      const q = { x: B.x, y: B.y + off * l.v };
      if (d.style.fill && prev) {
        c.fillStyle = alpha(l.c, 0.07);
        fillPoly(c, [prev[0], prev[1], q, p]);
      }
      prev = [p, q];
      penStroke(env, d, l.c, [p, q], rec);
      if (labelsShown(d)) plainText(c, levelText(d, l), right.x + 6, right.y + off * l.v, l.c, 11, "left");
    }
  }),
  hit: hitRecorded,
};

export const fibtime: ToolDef = {
  type: "fibtime",
  name: "Fibonacci time zones",
  group: "fib",
  clicks: 2,
  labels: true,
  levels: [0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89],
  options: [{ key: "bg", label: "Background", kind: "toggle", def: false, hint: "Shades the zones between the lines" }],
  draw: recording(2, (env, d, pts, rec) => {
    const [A, B] = [pts[0]!, pts[1]!];
    if (d.style.trendLine !== false) guide(env, d, [A, B], rec);
    timeLines(env, d, levelsOf(d), (v) => A.x + (B.x - A.x) * v, rec, opt(d, "bg") === true);
  }),
  hit: hitRecorded,
};

export const fibfan: ToolDef = {
  type: "fibfan",
  name: "Fibonacci speed resistance fan",
  group: "fib",
  clicks: 2,
  fillable: true,
  labels: true,
  levels: [0.236, 0.382, 0.5, 0.618, 0.786, 1],
  options: [{ key: "grid", label: "Grid", kind: "toggle", def: false, hint: "A line across and a line down at each level" }],
  draw: recording(2, (env, d, pts, rec) => {
    const c = env.c;
    const [L, U] = d.style.reverse ? [pts[1]!, pts[0]!] : [pts[0]!, pts[1]!];
    const levels = levelsOf(d);
    if (opt(d, "grid") === true) {
      for (const l of levels) {
        c.lineWidth = 1;
        c.setLineDash([]);
        c.strokeStyle = alpha(l.c, 0.45);
        const y = L.y + (U.y - L.y) * l.v;
        const x = L.x + (U.x - L.x) * l.v;
        line(c, { x: L.x, y }, { x: U.x, y }, env);
        line(c, { x, y: L.y }, { x, y: U.y }, env);
        recordLine(rec, [{ x: L.x, y }, { x: U.x, y }]);
        recordLine(rec, [{ x, y: L.y }, { x, y: U.y }]);
      }
    }
    let prevEnd: PixelPoint | null = null;
    for (const l of levels) {
      const byPrice = { x: U.x, y: L.y + (U.y - L.y) * l.v };
      const byTime = { x: L.x + (U.x - L.x) * l.v, y: U.y };
      const priceEnd = far(L, byPrice, env);
      if (d.style.fill && prevEnd) {
        c.fillStyle = alpha(l.c, 0.05);
        fillPoly(c, [L, prevEnd, priceEnd]);
      }
      prevEnd = priceEnd;
      const throughs = l.v === 1 ? [U] : [byPrice, byTime];
      for (const t of throughs) {
        penStroke(env, d, l.c, [L, far(L, t, env)], rec);
        if (labelsShown(d)) plainText(c, levelText(d, l), t.x + 4, t.y, l.c, 10, "left");
      }
    }
  }),
  hit: hitRecorded,
};

export const fibtrendtime: ToolDef = {
  type: "fibtrendtime",
  name: "Trend-based Fibonacci time",
  group: "fib",
  clicks: 3,
  icon: "fibtime",
  labels: true,
  levels: [0, 0.382, 0.618, 1, 1.382, 1.618, 2, 2.618, 3],
  draw: recording(2, (env, d, pts, rec) => {
    guide(env, d, pts, rec);
    if (pts.length >= 3) {
      const [A, B, C] = [pts[0]!, pts[1]!, pts[2]!];
      timeLines(env, d, levelsOf(d), (v) => C.x + (B.x - A.x) * v, rec, false);
    }
  }),
  hit: hitRecorded,
};

export const fibcircles: ToolDef = {
  type: "fibcircles",
  name: "Fibonacci circles",
  group: "fib",
  clicks: 2,
  labels: true,
  levels: [0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.618, 2.618],
  draw: recording(2, (env, d, pts, rec) => {
    const c = env.c;
    const [A, B] = [pts[0]!, pts[1]!];
    let rx = Math.abs(B.x - A.x);
    let ry = Math.abs(B.y - A.y);
    // A flat or upright pair would give a line, not a circle: both radii become the distance.
    if (rx < 3 || ry < 3) rx = ry = Math.hypot(B.x - A.x, B.y - A.y);
    guide(env, d, [A, B], rec);
    for (const l of levelsOf(d)) {
      levelArc(env, d, l.c, A, rx * l.v, ry * l.v, 0, TAU, 49, rec);
      if (labelsShown(d)) plainText(c, levelText(d, l), A.x, A.y - ry * l.v - 7, l.c, 10);
    }
  }),
  hit: hitRecorded,
};

export const fibarcs: ToolDef = {
  type: "fibarcs",
  name: "Fibonacci speed resistance arcs",
  group: "fib",
  clicks: 2,
  labels: true,
  levels: [0.236, 0.382, 0.5, 0.618, 0.786, 1],
  options: [{ key: "full", label: "Full circles", kind: "toggle", def: false }],
  draw: recording(2, (env, d, pts, rec) => {
    const c = env.c;
    const [A, B] = [pts[0]!, pts[1]!];
    const r = Math.hypot(B.x - A.x, B.y - A.y);
    const dir = Math.atan2(A.y - B.y, A.x - B.x);
    const full = opt(d, "full") === true;
    const half = full ? Math.PI : Math.PI / 2;
    guide(env, d, [A, B], rec, false);
    for (const l of levelsOf(d)) {
      // A full circle is recorded all round, not only the half the arcs take.
      levelArc(env, d, l.c, B, r * l.v, r * l.v, dir - half, dir + half, full ? 49 : 25, rec);
      if (labelsShown(d)) plainText(c, levelText(d, l), B.x + r * l.v * Math.cos(dir) + 4, B.y + r * l.v * Math.sin(dir) - 8, l.c, 10, "left");
    }
  }),
  hit: hitRecorded,
};

const PHI = 1.618033988749895;

/** The spiral's points around A, starting in B's direction, until it leaves any plot. */
export function spiralPoints(A: PixelPoint, B: PixelPoint, ccw: boolean, w: number, h: number): PixelPoint[] {
  const r = Math.hypot(B.x - A.x, B.y - A.y);
  if (r < 2) return [];
  const a0 = Math.atan2(B.y - A.y, B.x - A.x);
  const out: PixelPoint[] = [];
  for (let k = -64; k <= 160; k++) {
    const t = (k * Math.PI) / 32;
    const rad = r * Math.pow(PHI, t / (Math.PI / 2));
    if (rad > 2 * (w + h)) break;
    const a = ccw ? a0 - t : a0 + t;
    out.push({ x: A.x + rad * Math.cos(a), y: A.y + rad * Math.sin(a) });
  }
  return out;
}

export const fibspiral: ToolDef = {
  type: "fibspiral",
  name: "Fibonacci spiral",
  group: "fib",
  clicks: 2,
  options: [{ key: "ccw", label: "Counterclockwise", kind: "toggle", def: false }],
  draw: recording(2, (env, d, pts, rec) => {
    const [A, B] = [pts[0]!, pts[1]!];
    const spiral = spiralPoints(A, B, opt(d, "ccw") === true, env.w, env.h);
    if (spiral.length === 0) return;
    pen(env, d);
    strokePoly(env.c, spiral);
    recordLine(rec, spiral);
    guide(env, d, [A, B], rec, false);
  }),
  hit: hitRecorded,
};

export const pitchfan: ToolDef = {
  type: "pitchfan",
  name: "Pitchfan",
  group: "fib",
  clicks: 3,
  icon: "fibfan",
  labels: true,
  levels: [0, 0.25, 0.382, 0.5, 0.618, 0.75, 1],
  draw: lineUntilThird((env, d, pts, rec) => {
    const c = env.c;
    const [A, B, C] = [pts[0]!, pts[1]!, pts[2]!];
    for (const l of levelsOf(d)) {
      const p = { x: B.x + (C.x - B.x) * l.v, y: B.y + (C.y - B.y) * l.v };
      pen(env, d);
      c.setLineDash([]);
      c.strokeStyle = l.c;
      const end = far(A, p, env);
      line(c, A, end, env);
      recordLine(rec, [A, end]);
      if (labelsShown(d)) plainText(c, levelText(d, l), p.x + 5, p.y, l.c, 10, "left");
    }
    pen(env, d);
    c.setLineDash([4, 4]);
    line(c, B, C, env);
    recordLine(rec, [B, C]);
  }),
  hit: hitRecorded,
};

export const fibwedge: ToolDef = {
  type: "fibwedge",
  name: "Fibonacci wedge",
  group: "fib",
  clicks: 3,
  icon: "fibarcs",
  labels: true,
  levels: [0.236, 0.382, 0.5, 0.618, 0.786, 1],
  draw: recording(2, (env, d, pts, rec) => {
    const c = env.c;
    const [A, B] = [pts[0]!, pts[1]!];
    penStroke(env, d, d.style.color, [A, B], rec);
    if (pts.length >= 3) {
      const C = pts[2]!;
      const r = Math.hypot(B.x - A.x, B.y - A.y);
      const from = Math.atan2(B.y - A.y, B.x - A.x);
      let turn = Math.atan2(C.y - A.y, C.x - A.x) - from;
      // The shorter way round, between -π and π.
      while (turn > Math.PI) turn -= TAU;
      while (turn <= -Math.PI) turn += TAU;
      const to = from + turn;
      penStroke(env, d, d.style.color, [A, { x: A.x + r * Math.cos(to), y: A.y + r * Math.sin(to) }], rec);
      for (const l of levelsOf(d)) {
        const rad = r * l.v;
        levelArc(env, d, l.c, A, rad, rad, from, to, 25, rec);
        if (labelsShown(d)) plainText(c, levelText(d, l), A.x + rad * Math.cos(from) + 4, A.y + rad * Math.sin(from) - 8, l.c, 10, "left");
      }
    }
  }),
  hit: hitRecorded,
};
