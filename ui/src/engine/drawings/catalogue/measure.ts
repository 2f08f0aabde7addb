// Measuring tools: date and price range, price range and date range, each a shaded box with its
// statistics.

import type { Drawing } from "../model";
import type { DrawingEnv, PixelPoint, ToolDef } from "../tools";
import { keepSettings, putSettingsBack } from "./canvas-settings";
import { alpha, arrowHead, inBox, label, line, statsOf, statsShown, statText } from "./kit";

function measurePen(env: DrawingEnv, d: Drawing, colour: string): void {
  const c = env.c;
  c.strokeStyle = colour;
  c.lineWidth = d.style.width;
  c.setLineDash([]);
  c.lineJoin = "round";
  c.lineCap = "round";
}

function arrowLine(c: CanvasRenderingContext2D, a: PixelPoint, b: PixelPoint): void {
  line(c, a, b);
  if (a.x !== b.x || a.y !== b.y) arrowHead(c, a, b, 7);
}

/** The statistics box of a measuring tool at (x, y), in the tool's colour. */
function measureStats(env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[], colour: string, x: number, y: number): void {
  const keys = statsOf(d);
  if (!keys.length || !statsShown(env, d)) return;
  const text = statText(env, d, keys, pts);
  if (!text) return;
  const size = Math.max(10, Math.min(16, d.style.labelSize ?? 11));
  label(env, text, x, y, colour, d.style.textColor || env.bg, 0.5, size);
}

export const measure: ToolDef = {
  type: "measure",
  name: "Date and price range",
  group: "measure",
  clicks: 2,
  fillable: true,
  feat: ["stats"],
  statKeys: ["price", "percent", "pips", "bars", "time", "volume"],
  stats: ["price", "percent", "bars", "time"],
  statsAlways: true,
  options: [{ key: "border", label: "Border", kind: "toggle", def: false }],
  draw: (env, d, pts) => {
    if (pts.length < 2) return;
    const c = env.c;
    const [a, b] = [pts[0]!, pts[1]!];
    const colour = d.points[1]!.p >= d.points[0]!.p ? env.up : env.down;
    const [l, t, r, bt] = [Math.min(a.x, b.x), Math.min(a.y, b.y), Math.max(a.x, b.x), Math.max(a.y, b.y)];
    keepSettings(c);
    c.fillStyle = alpha(colour, 0.12);
    c.fillRect(l, t, r - l, bt - t);
    measurePen(env, d, colour);
    if (d.style.o?.border === true) c.strokeRect(l, t, r - l, bt - t);
    const mx = (a.x + b.x) / 2;
    const my = (a.y + b.y) / 2;
    arrowLine(c, { x: mx, y: a.y }, { x: mx, y: b.y });
    arrowLine(c, { x: a.x, y: my }, { x: b.x, y: my });
    measureStats(env, d, pts, colour, mx, b.y < a.y ? b.y - 24 : b.y + 24);
    putSettingsBack(c);
  },
  hit: (_env, _d, pts, x, y) => pts.length >= 2 && inBox(x, y, pts[0]!.x, pts[0]!.y, pts[1]!.x, pts[1]!.y),
};

function priceBox(env: DrawingEnv, d: Drawing, a: PixelPoint, b: PixelPoint): [number, number, number, number] {
  let l = Math.min(a.x, b.x);
  let r = Math.max(a.x, b.x);
  if (d.style.extendLeft) l = Math.min(l, 0);
  if (d.style.extend) r = Math.max(r, env.w);
  return [l, Math.min(a.y, b.y), r, Math.max(a.y, b.y)];
}

export const pricerange: ToolDef = {
  type: "pricerange",
  name: "Price range",
  group: "measure",
  clicks: 2,
  fillable: true,
  feat: ["stats", "extend"],
  statKeys: ["price", "percent", "pips"],
  stats: ["price", "percent"],
  statsAlways: true,
  draw: (env, d, pts) => {
    if (pts.length < 2) return;
    const c = env.c;
    const [a, b] = [pts[0]!, pts[1]!];
    const colour = d.style.color;
    const [l, t, r, bt] = priceBox(env, d, a, b);
    keepSettings(c);
    c.fillStyle = alpha(colour, 0.12);
    c.fillRect(l, t, r - l, bt - t);
    measurePen(env, d, colour);
    line(c, { x: l, y: a.y }, { x: r, y: a.y }, env);
    line(c, { x: l, y: b.y }, { x: r, y: b.y }, env);
    const mx = (a.x + b.x) / 2;
    arrowLine(c, { x: mx, y: a.y }, { x: mx, y: b.y });
    measureStats(env, d, pts, colour, mx, b.y < a.y ? b.y - 14 : b.y + 14);
    putSettingsBack(c);
  },
  hit: (env, d, pts, x, y) => {
    if (pts.length < 2) return false;
    const [l, t, r, b] = priceBox(env, d, pts[0]!, pts[1]!);
    return inBox(x, y, l, t, r, b);
  },
};

export const daterange: ToolDef = {
  type: "daterange",
  name: "Date range",
  group: "measure",
  clicks: 2,
  fillable: true,
  feat: ["stats"],
  statKeys: ["bars", "time", "volume"],
  stats: ["bars", "time"],
  statsAlways: true,
  options: [
    { key: "up", label: "Extend to the top", kind: "toggle", def: false },
    { key: "down", label: "Extend to the bottom", kind: "toggle", def: false },
  ],
  draw: (env, d, pts) => {
    if (pts.length < 2) return;
    const c = env.c;
    const [a, b] = [pts[0]!, pts[1]!];
    const colour = d.style.color;
    const top = d.style.o?.up === true ? 0 : Math.min(a.y, b.y);
    const bottom = d.style.o?.down === true ? env.h : Math.max(a.y, b.y);
    const [l, r] = [Math.min(a.x, b.x), Math.max(a.x, b.x)];
    keepSettings(c);
    c.fillStyle = alpha(colour, 0.12);
    c.fillRect(l, top, r - l, bottom - top);
    measurePen(env, d, colour);
    line(c, { x: a.x, y: top }, { x: a.x, y: bottom }, env);
    line(c, { x: b.x, y: top }, { x: b.x, y: bottom }, env);
    const my = (a.y + b.y) / 2;
    arrowLine(c, { x: a.x, y: my }, { x: b.x, y: my });
    measureStats(env, d, pts, colour, (a.x + b.x) / 2, Math.max(a.y, b.y) + 14);
    putSettingsBack(c);
  },
  // The box as painted: a range run on to the top or bottom is hit there too.
  hit: (env, d, pts, x, y) => {
    if (pts.length < 2) return false;
    const [a, b] = [pts[0]!, pts[1]!];
    const top = d.style.o?.up === true ? 0 : Math.min(a.y, b.y);
    const bottom = d.style.o?.down === true ? env.h : Math.max(a.y, b.y);
    return inBox(x, y, a.x, top, b.x, bottom);
  },
};
