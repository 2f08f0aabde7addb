// Gann tools: the box of price and time levels, the fan of 1/n and n/1 angles, and the square
// with its grid, fans and arcs.

import { setFont } from "./canvas-settings";
import type { Drawing } from "../model";
import type { DrawingEnv, PixelPoint, ToolDef } from "../tools";
import { alpha, barsBetween, far, fillOf, fontOf, hitRecorded, inkOf, labelsShown, line, opt, pen, plainText, recordLine, recording, strokePoly, type HitShapes } from "./kit";
import { shownLevels as levelsOf } from "./levels";

const num3 = (v: number) => String(Math.round(v * 1000) / 1000);

/** A Gann fan level's ratio as written: v/1 from 1 up, else 1/(1 / v). */
export function gannRatio(v: number): string {
  return v >= 1 ? `${num3(v)}/1` : `1/${num3(1 / v)}`;
}

type Box = { left: number; right: number; top: number; bottom: number };

/** The box of two corners, shaded at 0.06 when the drawing is filled. */
function shadedBox(env: DrawingEnv, d: Drawing, L: PixelPoint, U: PixelPoint): Box {
  const left = Math.min(L.x, U.x);
  const right = Math.max(L.x, U.x);
  const top = Math.min(L.y, U.y);
  const bottom = Math.max(L.y, U.y);
  if (d.style.fill) {
    env.c.fillStyle = fillOf(d, 0.06);
    env.c.fillRect(left, top, right - left, bottom - top);
  }
  return { left, right, top, bottom };
}

/** A line across the box at y and one down it at x, in the current pen, recorded. */
function boxCross(c: CanvasRenderingContext2D, box: Box, x: number, y: number, rec: HitShapes): void {
  const across: PixelPoint[] = [{ x: box.left, y }, { x: box.right, y }];
  const down: PixelPoint[] = [{ x, y: box.top }, { x, y: box.bottom }];
  strokePoly(c, across);
  strokePoly(c, down);
  recordLine(rec, across);
  recordLine(rec, down);
}

export const gannbox: ToolDef = {
  type: "gannbox",
  name: "Gann box",
  group: "fib",
  clicks: 2,
  fillable: true,
  labels: true,
  levels: [0, 0.25, 0.382, 0.5, 0.618, 0.75, 1],
  options: [
    { key: "left", label: "Left labels", kind: "toggle", def: true, section: "Price levels" },
    { key: "right", label: "Right labels", kind: "toggle", def: false },
    { key: "top", label: "Top labels", kind: "toggle", def: true, section: "Time levels" },
    { key: "bottom", label: "Bottom labels", kind: "toggle", def: false },
    { key: "angles", label: "Angles", kind: "toggle", def: false, hint: "Lines from the first corner through each level" },
  ],
  draw: recording(2, (env, d, pts, rec) => {
    const c = env.c;
    const [L, U] = d.style.reverse ? [pts[1]!, pts[0]!] : [pts[0]!, pts[1]!];
    const box = shadedBox(env, d, L, U);
    const { left, right, top, bottom } = box;
    const shown = labelsShown(d);
    const angles = opt(d, "angles") === true;
    for (const l of levelsOf(d)) {
      const y = Math.round(L.y + (U.y - L.y) * l.v) + 0.5;
      const x = Math.round(L.x + (U.x - L.x) * l.v) + 0.5;
      pen(env, d);
      c.strokeStyle = l.c;
      boxCross(c, box, x, y, rec);
      if (angles && l.v > 0 && l.v < 1) {
        c.strokeStyle = alpha(l.c, 0.6);
        const toPrice = { x: U.x, y };
        const toTime = { x, y: U.y };
        line(c, L, toPrice, env);
        line(c, L, toTime, env);
        recordLine(rec, [L, toPrice]);
        recordLine(rec, [L, toTime]);
      }
      if (!shown) continue;
      const text = String(l.v);
      if (opt(d, "left") === true) plainText(c, text, left - 5, y, l.c, 10, "right");
      if (opt(d, "right") === true) plainText(c, text, right + 5, y, l.c, 10, "left");
      if (opt(d, "top") === true) plainText(c, text, x, top - 8, l.c, 10);
      if (opt(d, "bottom") === true) plainText(c, text, x, bottom + 9, l.c, 10);
    }
  }),
  hit: hitRecorded,
};

export const gannfan: ToolDef = {
  type: "gannfan",
  name: "Gann fan",
  group: "fib",
  clicks: 2,
  icon: "fibfan",
  labels: true,
  levels: [0.125, 0.25, 0.333, 0.5, 1, 2, 3, 4, 8],
  draw: recording(2, (env, d, pts, rec) => {
    const c = env.c;
    const [A, B] = [pts[0]!, pts[1]!];
    const dx = B.x - A.x;
    const dy = B.y - A.y;
    const edited = d.style.levels !== undefined;
    for (const l of levelsOf(d)) {
      if (!(l.v > 0)) continue;
      const through = l.v >= 1 ? { x: A.x + dx / l.v, y: A.y + dy } : { x: A.x + dx, y: A.y + dy * l.v };
      pen(env, d);
      const colour = l.v === 1 && !edited ? d.style.color : l.c;
      c.strokeStyle = colour;
      const end = far(A, through, env);
      line(c, A, end, env);
      recordLine(rec, [A, end]);
      if (labelsShown(d)) plainText(c, l.t ? `${gannRatio(l.v)}  ${l.t}` : gannRatio(l.v), through.x + 5, through.y, colour, 10, "left");
    }
  }),
  hit: hitRecorded,
};

export const gannsquare: ToolDef = {
  type: "gannsquare",
  name: "Gann square",
  group: "fib",
  clicks: 2,
  icon: "gannbox",
  fillable: true,
  ink: true,
  options: [
    { key: "grid", label: "Levels", kind: "toggle", def: true },
    { key: "fans", label: "Fans", kind: "toggle", def: true },
    { key: "arcs", label: "Arcs", kind: "toggle", def: true },
    { key: "reverse", label: "Reverse", kind: "toggle", def: false },
    { key: "ratio", label: "Price/bar ratio", kind: "toggle", def: false, hint: "Writes how much price there is to one bar of the square" },
  ],
  draw: recording(2, (env, d, pts, rec) => {
    const c = env.c;
    const [L, U] = opt(d, "reverse") === true ? [pts[1]!, pts[0]!] : [pts[0]!, pts[1]!];
    const dx = U.x - L.x;
    const dy = U.y - L.y;
    const box = shadedBox(env, d, L, U);
    const { left, right, top, bottom } = box;
    c.lineWidth = 1;
    c.setLineDash([]);
    const grid = opt(d, "grid") === true;
    for (let k = 0; k <= 5; k++) {
      const outer = k === 0 || k === 5;
      if (!outer && !grid) continue;
      c.strokeStyle = outer ? d.style.color : alpha(d.style.color, 0.45);
      const x = L.x + (dx * k) / 5;
      const y = L.y + (dy * k) / 5;
      boxCross(c, box, x, y, rec);
    }
    if (opt(d, "fans") === true) {
      pen(env, d);
      c.setLineDash([]);
      for (const to of [U, { x: U.x, y: L.y + dy / 2 }, { x: L.x + dx / 2, y: U.y }]) {
        line(c, L, to, env);
        recordLine(rec, [L, to]);
      }
    }
    if (opt(d, "ratio") === true && d.points.length >= 2) {
      const [A, B] = [d.points[0]!, d.points[1]!];
      const bars = Math.abs(barsBetween(env, A.t, B.t)) || 1;
      setFont(c, fontOf(d, 11));
      c.fillStyle = inkOf(d);
      c.textAlign = "left";
      // Inside the box, in its lower-left corner.
      c.textBaseline = "bottom";
      c.fillText(`${env.fmt(Math.abs(B.p - A.p) / bars)} per bar, ${bars} bars`, left + 4, bottom - 4);
    }
    if (opt(d, "arcs") === true) {
      c.lineWidth = 1;
      c.setLineDash([]);
      c.strokeStyle = alpha(d.style.color, 0.7);
      for (let k = 1; k <= 5; k++) {
        const arc: PixelPoint[] = [];
        for (let i = 0; i < 17; i++) {
          const a = ((Math.PI / 2) * i) / 16;
          arc.push({ x: L.x + ((dx * k) / 5) * Math.cos(a), y: L.y + ((dy * k) / 5) * Math.sin(a) });
        }
        strokePoly(c, arc);
        recordLine(rec, arc);
      }
    }
  }),
  hit: hitRecorded,
};
