// Line tools: trend line, ray, extended line, arrow, horizontal and vertical lines, cross and
// parallel channel.

import type { Drawing } from "../model";
import type { DrawingEnv, PixelPoint, ToolDef, ToolOption } from "../tools";
import { keepSettings, putSettingsBack } from "./canvas-settings";
import { drawLine, fillOf, hitLine, label, line, LINE_FEAT, LINE_STATS, lineEnds, midPen, opt, pen, segDist, TOL } from "./kit";

const lineTool = (type: string, name: string): ToolDef => ({
  type,
  name,
  group: "lines",
  clicks: 2,
  caption: true,
  feat: [...LINE_FEAT],
  statKeys: [...LINE_STATS],
  draw: drawLine,
  hit: hitLine,
});

export const trend = lineTool("trend", "Trend line");
export const ray = lineTool("ray", "Ray");
export const extended = lineTool("extended", "Extended line");
export const arrow = lineTool("arrow", "Arrow");

const timeLabel: ToolOption = { key: "timeLabel", label: "Time label", kind: "toggle", def: true };

function horizontal(env: DrawingEnv, d: Drawing, y: number, from: number): void {
  const c = env.c;
  keepSettings(c);
  pen(env, d);
  const yy = Math.round(y) + 0.5;
  line(c, { x: from, y: yy }, { x: env.w, y: yy }, env);
  putSettingsBack(c);
}

function vertical(env: DrawingEnv, d: Drawing, p: PixelPoint): void {
  const c = env.c;
  keepSettings(c);
  pen(env, d);
  const xx = Math.round(p.x) + 0.5;
  line(c, { x: xx, y: 0 }, { x: xx, y: env.h }, env);
  if (opt(d, "timeLabel") === true) label(env, env.when(d.points[0]!.t), p.x, env.h - 11, d.style.color, env.bg, 0.5, 10);
  putSettingsBack(c);
}

export const hline: ToolDef = {
  type: "hline",
  name: "Horizontal line",
  group: "lines",
  clicks: 1,
  caption: true,
  labels: true,
  draw: (env, d, pts) => horizontal(env, d, pts[0]!.y, 0),
  hit: (_env, _d, pts, _x, y) => Math.abs(pts[0]!.y - y) <= TOL,
};

export const hray: ToolDef = {
  type: "hray",
  name: "Horizontal ray",
  group: "lines",
  clicks: 1,
  caption: true,
  labels: true,
  draw: (env, d, pts) => horizontal(env, d, pts[0]!.y, pts[0]!.x),
  hit: (_env, _d, pts, x, y) => Math.abs(pts[0]!.y - y) <= TOL && x >= pts[0]!.x - TOL,
};

export const vline: ToolDef = {
  type: "vline",
  name: "Vertical line",
  group: "lines",
  clicks: 1,
  caption: true,
  options: [timeLabel, { key: "upright", label: "Text runs up the line", kind: "toggle", def: false }],
  draw: (env, d, pts) => vertical(env, d, pts[0]!),
  hit: (_env, _d, pts, x) => Math.abs(pts[0]!.x - x) <= TOL,
};

export const cross: ToolDef = {
  type: "cross",
  name: "Cross line",
  group: "lines",
  clicks: 1,
  labels: true,
  options: [timeLabel],
  draw: (env, d, pts) => {
    horizontal(env, d, pts[0]!.y, 0);
    vertical(env, d, pts[0]!);
  },
  hit: (_env, _d, pts, x, y) => Math.abs(pts[0]!.y - y) <= TOL || Math.abs(pts[0]!.x - x) <= TOL,
};

/** The middle-line options a channel and a rectangle share; only the default of midLine differs. */
export function midOptions(on: boolean): ToolOption[] {
  return [
    { key: "midLine", label: "Middle line", kind: "toggle", def: on },
    { key: "midColor", label: "Middle line colour", kind: "color", def: "" },
    {
      key: "midStyle",
      label: "Middle line style",
      kind: "select",
      def: 1,
      options: [
        { value: "0", label: "Solid" },
        { value: "1", label: "Dashed" },
        { value: "2", label: "Dotted" },
      ],
    },
    { key: "midWidth", label: "Middle line width", kind: "select", def: 1, options: ["1", "1.5", "2", "3"].map((v) => ({ value: v, label: `${v} px` })) },
  ];
}

/** The channel's two lines (the second only with a third point), ends already extended. */
function channelLines(env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[]): { e1: PixelPoint; e2: PixelPoint; off: number } | null {
  if (pts.length < 2) return null;
  const [a, b] = [pts[0]!, pts[1]!];
  const [e1, e2] = lineEnds(env, d, a, b);
  if (pts.length < 3) return { e1, e2, off: 0 };
  const c = pts[2]!;
  const yAt = b.x === a.x ? a.y : a.y + ((c.x - a.x) * (b.y - a.y)) / (b.x - a.x);
  return { e1, e2, off: c.y - yAt };
}

export const channel: ToolDef = {
  type: "channel",
  name: "Parallel channel",
  group: "lines",
  clicks: 3,
  caption: true,
  fillable: true,
  feat: ["extend"],
  options: midOptions(true),
  draw: (env, d, pts) => {
    const g = channelLines(env, d, pts);
    if (!g) return;
    const c = env.c;
    const { e1, e2, off } = g;
    const f1 = { x: e1.x, y: e1.y + off };
    const f2 = { x: e2.x, y: e2.y + off };
    keepSettings(c);
    if (pts.length >= 3 && d.style.fill) {
      c.fillStyle = fillOf(d, 0.1);
      c.beginPath();
      c.moveTo(e1.x, e1.y);
      c.lineTo(e2.x, e2.y);
      c.lineTo(f2.x, f2.y);
      c.lineTo(f1.x, f1.y);
      c.closePath();
      c.fill();
    }
    pen(env, d);
    line(c, e1, e2, env);
    if (pts.length >= 3) {
      line(c, f1, f2, env);
      if (opt(d, "midLine") === true) {
        midPen(env, d);
        line(c, { x: e1.x, y: e1.y + off / 2 }, { x: e2.x, y: e2.y + off / 2 }, env);
      }
    }
    putSettingsBack(c);
  },
  hit: (env, d, pts, x, y) => {
    const g = channelLines(env, d, pts);
    if (!g) return false;
    const { e1, e2, off } = g;
    if (segDist(x, y, e1, e2) <= TOL) return true;
    if (pts.length < 3) return false;
    if (segDist(x, y, { x: e1.x, y: e1.y + off }, { x: e2.x, y: e2.y + off }) <= TOL) return true;
    // The middle line is painted as a line of the channel, so it is hit as one.
    return opt(d, "midLine") === true && segDist(x, y, { x: e1.x, y: e1.y + off / 2 }, { x: e2.x, y: e2.y + off / 2 }) <= TOL;
  },
};
