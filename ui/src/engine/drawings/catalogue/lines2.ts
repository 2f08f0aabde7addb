// Further line tools: the info line, the trend angle, the regression channel and the flat-top and
// disjoint channels.

import type { Drawing } from "../model";
import type { DrawingEnv, PixelPoint, ToolDef, ToolOption } from "../tools";
import {
  alpha,
  arrowHead,
  barOf,
  computed,
  drawLine,
  far,
  fillOf,
  fillPoly,
  fontOf,
  hitLine,
  hitRecorded,
  inkOf,
  label,
  line,
  LINE_FEAT,
  LINE_STATS,
  lineUntilThird,
  lineEnds,
  opt,
  pen,
  penStroke,
  recordLine,
  recording,
  type HitShapes,
} from "./kit";
import { regressionOfBars, type RegressionFit } from "./regression";
import { keepSettings, putSettingsBack, setFont } from "./canvas-settings";

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));

export const infoline: ToolDef = {
  type: "infoline",
  name: "Info line",
  group: "lines",
  clicks: 2,
  caption: true,
  feat: [...LINE_FEAT],
  statKeys: [...LINE_STATS],
  stats: [...LINE_STATS],
  statsAlways: true,
  draw: drawLine,
  hit: hitLine,
};

export const angle: ToolDef = {
  type: "angle",
  name: "Trend angle",
  group: "lines",
  clicks: 2,
  ink: true,
  feat: [...LINE_FEAT],
  statKeys: ["price", "percent", "pips", "bars"],
  draw: (env, d, pts) => {
    drawLine(env, d, pts);
    if (pts.length < 2) return;
    const [a, b] = [pts[0]!, pts[1]!];
    const r = clamp(0.4 * Math.hypot(b.x - a.x, b.y - a.y), 18, 46);
    const c = env.c;
    keepSettings(c);
    c.strokeStyle = d.style.color;
    c.lineWidth = 1;
    c.setLineDash([3, 3]);
    line(c, a, { x: a.x + r + 14, y: a.y }, env);
    c.setLineDash([]);
    // From the horizontal to the line the short way: canvas angles grow clockwise on screen.
    const to = Math.atan2(b.y - a.y, b.x - a.x);
    c.beginPath();
    c.arc(a.x, a.y, r, 0, to, to < 0);
    c.stroke();
    const deg = (Math.atan2(a.y - b.y, b.x - a.x) * 180) / Math.PI;
    setFont(c, fontOf(d, 12, 600));
    c.fillStyle = inkOf(d);
    c.textAlign = "left";
    c.textBaseline = "middle";
    c.fillText(`${deg.toFixed(1)}°`, a.x + r + 18, deg >= 0 ? a.y - 10 : a.y + 10);
    putSettingsBack(c);
  },
  hit: hitLine,
};

const SOURCES = [
  ["close", "Close"],
  ["open", "Open"],
  ["high", "High"],
  ["low", "Low"],
  ["hl2", "(H + L) / 2"],
  ["hlc3", "(H + L + C) / 3"],
  ["ohlc4", "(O + H + L + C) / 4"],
] as const;

const regressionOptions: ToolOption[] = [
  { key: "upDev", label: "Upper deviation", kind: "number", def: 2, min: 0, max: 10, tab: "inputs" },
  { key: "downDev", label: "Lower deviation", kind: "number", def: 2, min: 0, max: 10, tab: "inputs" },
  { key: "useUp", label: "Use the upper deviation", kind: "toggle", def: true, tab: "inputs" },
  { key: "useDown", label: "Use the lower deviation", kind: "toggle", def: true, tab: "inputs" },
  { key: "source", label: "Source", kind: "select", def: "close", options: SOURCES.map(([value, l]) => ({ value, label: l })), tab: "inputs" },
  { key: "upColor", label: "Upper line", kind: "color", def: "#4fc3a1" },
  { key: "downColor", label: "Lower line", kind: "color", def: "#f06a6a" },
  { key: "extendLines", label: "Extend lines", kind: "toggle", def: false },
  { key: "pearson", label: "Pearson's R", kind: "toggle", def: true },
];

/** The channel's fit for the drawing's bars, or null when it spans fewer than three bars. */
export function regressionFor(env: DrawingEnv, d: Drawing): { u: number; v: number; fit: RegressionFit } | null {
  if (d.points.length < 2 || env.s.length === 0) return null;
  const i = barOf(env, d.points[0]!.t);
  const j = barOf(env, d.points[1]!.t);
  const [u, v] = i <= j ? [i, j] : [j, i];
  if (v - u < 2) return null;
  const source = String(opt(d, "source"));
  // The first and last bars' times join the key: the same bar numbers on another timeframe or
  // after older history arrived are other bars.
  const key = `${u},${v},${source},${env.s.close[v]},${env.s.time[u]},${env.s.time[v]}`;
  const fit = computed(env, d, key, () => regressionOfBars(env.s, u, v, source));
  return { u, v, fit };
}

export const regression: ToolDef = {
  type: "regression",
  name: "Regression trend",
  group: "lines",
  clicks: 2,
  bars: "between",
  fillable: true,
  ink: true,
  options: regressionOptions,
  draw: recording(2, (env, d, pts, rec) => {
    const reg = regressionFor(env, d);
    // Over fewer than three bars there is nothing to fit: a plain line between the points.
    if (!reg) penStroke(env, d, d.style.color, [pts[0]!, pts[1]!], rec);
    else drawChannel(env, d, reg, rec);
  }),
  hit: hitRecorded,
};

function drawChannel(env: DrawingEnv, d: Drawing, reg: { u: number; v: number; fit: RegressionFit }, rec: HitShapes): void {
  const c = env.c;
  const { u, v, fit } = reg;
  const up = opt(d, "useUp") === true ? Number(opt(d, "upDev")) || 0 : 0;
  const down = opt(d, "useDown") === true ? -(Number(opt(d, "downDev")) || 0) : 0;
  const extend = opt(d, "extendLines") === true;
  const ends = (off: number): [PixelPoint, PixelPoint] => {
    const at = (bar: number) => ({ x: env.x(bar), y: env.y(fit.base + fit.slope * (bar - u) + off * fit.dev) });
    const a = at(u);
    const b = at(v);
    return [a, extend ? far(a, b, env) : b];
  };
  const centre = ends(0);
  const upper = ends(up);
  const lower = ends(down);
  const upColor = String(opt(d, "upColor")) || d.style.color;
  const downColor = String(opt(d, "downColor")) || d.style.color;
  if (d.style.fill) {
    const a = d.style.fillAlpha ?? 0.1;
    if (up !== 0) {
      c.fillStyle = alpha(upColor, a);
      fillPoly(c, [upper[0], upper[1], centre[1], centre[0]]);
    }
    if (down !== 0) {
      c.fillStyle = alpha(downColor, a);
      fillPoly(c, [centre[0], centre[1], lower[1], lower[0]]);
    }
  }
  // Equal offsets are drawn once: the centre wins over a side switched off or set to 0.
  pen(env, d);
  if (up !== 0) {
    c.strokeStyle = upColor;
    line(c, upper[0], upper[1], env);
    recordLine(rec, upper);
  }
  if (down !== 0 && down !== up) {
    c.strokeStyle = downColor;
    line(c, lower[0], lower[1], env);
    recordLine(rec, lower);
  }
  c.strokeStyle = d.style.color;
  c.setLineDash([5, 4]);
  line(c, centre[0], centre[1], env);
  recordLine(rec, centre);
  if (opt(d, "pearson") === true) {
    setFont(c, fontOf(d, 11));
    c.fillStyle = inkOf(d);
    c.textAlign = "left";
    c.textBaseline = "top";
    c.fillText(fit.r.toFixed(4), lower[0].x + 2, lower[0].y + 4);
  }
}

const pricesOption: ToolOption = { key: "prices", label: "Prices", kind: "toggle", def: false, hint: "The price at each end of the two lines" };

/** The two lines of a flat-top or disjoint channel: the first through A and B, the second through G and H. */
function secondLine(type: string, pts: readonly PixelPoint[]): [PixelPoint, PixelPoint] {
  const [a, b, c] = [pts[0]!, pts[1]!, pts[2]!];
  if (type === "flattop") return [{ x: a.x, y: c.y }, { x: b.x, y: c.y }];
  return [{ x: a.x, y: c.y + (b.y - a.y) }, { x: b.x, y: c.y }];
}

function twoLineChannel(type: "flattop" | "disjoint", name: string): ToolDef {
  return {
    type,
    name,
    group: "lines",
    clicks: 3,
    icon: "channel",
    fillable: true,
    caption: true,
    feat: ["extend", "ends"],
    options: [pricesOption],
    draw: lineUntilThird((env, d, pts, rec) => {
      const c = env.c;
      const [a, b] = [pts[0]!, pts[1]!];
      pen(env, d);
      const [g, h] = secondLine(type, pts);
      const [e1, e2] = lineEnds(env, d, a, b);
      const [f1, f2] = lineEnds(env, d, g, h);
      if (d.style.fill) {
        c.fillStyle = fillOf(d, 0.1);
        fillPoly(c, [e1, e2, f2, f1]);
      }
      line(c, e1, e2, env);
      line(c, f1, f2, env);
      recordLine(rec, [e1, e2]);
      recordLine(rec, [f1, f2]);
      const head = 8 + 2 * d.style.width;
      c.setLineDash([]);
      const heads: [PixelPoint, PixelPoint][] = [];
      if (d.style.rightEnd) heads.push([a, b], [g, h]);
      if (d.style.leftEnd) heads.push([b, a], [h, g]);
      for (const [from, to] of heads) {
        arrowHead(c, from, to, head);
        // The head's two strokes are painted, so they are hit as well.
        const back = Math.atan2(from.y - to.y, from.x - to.x);
        for (const turn of [-0.45, 0.45]) recordLine(rec, [to, { x: to.x + head * Math.cos(back + turn), y: to.y + head * Math.sin(back + turn) }]);
      }
      if (opt(d, "prices") === true) {
        // Prices read off the pixel heights with the scale's pixels per price unit at A's price.
        const A = d.points[0]!;
        const perUnit = env.y(A.p + 1) - env.y(A.p);
        const priceAt = (y: number) => (perUnit === 0 ? A.p : A.p + (y - a.y) / perUnit);
        for (const p of [a, b, g, h]) label(env, env.fmt(priceAt(p.y)), p.x, p.y - 12, d.style.color, d.style.textColor || env.bg, 0.5, 10);
      }
    }),
    hit: hitRecorded,
  };
}

export const flattop = twoLineChannel("flattop", "Flat top or bottom");
export const disjoint = twoLineChannel("disjoint", "Disjoint channel");
