// Forecasting tools: the position forecast with its verdict, the ghost feed of imaginary candles
// along a path, and the bars pattern, a copy of real bars stretched between two points.

import type { Drawing, DrawingPoint } from "../model";
import type { DrawingEnv, PixelPoint, ToolDef } from "../tools";
import { keepSettings, putSettingsBack } from "./canvas-settings";
import { alpha, arrowHead, barOf, formatDuration, hitRecorded, label, labelsShown, opt, pct, pen, recordLine, recordStart, signed, strokePoly } from "./kit";
import { percentChoices, recordBox } from "./shape-kit";
import type { Bars } from "./volume";

// ---------------------------------------------------------------------------------------------
// Position forecast.

/** Whether any bar from `from` to `to` reached `target`: a high at or above it for a rise, a low at or below it for a fall. */
export function targetReached(s: Bars, from: number, to: number, target: number, rise: boolean): boolean {
  for (let k = Math.max(0, from); k <= to && k < s.length; k++) {
    if (rise ? s.high[k]! >= target : s.low[k]! <= target) return true;
  }
  return false;
}

/** The forecast's label: the target and change, the bars and time, and (with a verdict) whether it was reached. */
export function forecastText(env: DrawingEnv, d: Drawing): { text: string; reached: boolean | null } {
  const [A, B] = [d.points[0]!, d.points[1]!];
  const change = pct(A.p, B.p);
  const lines = [`${env.fmt(B.p)}  ${signed(env, B.p - A.p)}${change ? ` (${change})` : ""}`];
  lines.push(`${Math.round(env.idx(B.t) - env.idx(A.t))} bars, ${formatDuration(B.t - A.t)}`);
  let reached: boolean | null = null;
  const b = Math.round(env.idx(B.t));
  if (opt(d, "verdict") === true && b >= 0 && b < env.s.length) {
    reached = targetReached(env.s, Math.round(env.idx(A.t)), b, B.p, B.p >= A.p);
    lines.push(`${reached ? "Reached" : "Missed"}: closed at ${env.fmt(env.s.close[b]!)}`);
  }
  return { text: lines.join("\n"), reached };
}

export const forecast: ToolDef = {
  type: "forecast",
  name: "Position forecast",
  group: "measure",
  clicks: 2,
  bars: "between",
  labels: true,
  options: [
    { key: "tint", label: "Colour by direction", kind: "toggle", def: true, hint: "Green for a forecast up and red for one down, instead of the line colour" },
    { key: "successColor", label: "Success background", kind: "color", def: "#4fc3a1" },
    { key: "failureColor", label: "Failure background", kind: "color", def: "#f06a6a" },
    { key: "verdict", label: "Say whether it was reached", kind: "toggle", def: true },
  ],
  draw: (env, d, pts) => {
    const g = recordStart(env, d);
    if (pts.length < 2) return;
    const [a, b] = [pts[0]!, pts[1]!];
    const rise = d.points[1]!.p >= d.points[0]!.p;
    const colour = opt(d, "tint") === true ? (rise ? env.up : env.down) : d.style.color;
    const cx = (a.x + b.x) / 2;
    const curve: PixelPoint[] = [];
    for (let i = 0; i <= 16; i++) {
      const t = i / 16;
      const u = 1 - t;
      curve.push({ x: u * u * a.x + 2 * u * t * cx + t * t * b.x, y: u * u * a.y + 2 * u * t * a.y + t * t * b.y });
    }
    const c = env.c;
    keepSettings(c);
    c.strokeStyle = colour;
    c.lineWidth = d.style.width;
    c.lineJoin = "round";
    c.lineCap = "round";
    c.setLineDash([6, 4]);
    strokePoly(c, curve);
    c.setLineDash([]);
    arrowHead(c, curve[15]!, b, 9);
    c.beginPath();
    c.arc(a.x, a.y, 3, 0, Math.PI * 2);
    c.fillStyle = colour;
    c.fill();
    recordLine(g, curve);
    if (labelsShown(d)) {
      const { text, reached } = forecastText(env, d);
      const back = reached === null ? colour : String(opt(d, reached ? "successColor" : "failureColor"));
      const above = b.y <= a.y;
      label(env, text, b.x, b.y + (above ? -32 : 32), back, d.style.textColor || env.bg, 0.5, 11);
    }
    putSettingsBack(c);
  },
  hit: hitRecorded,
};

// ---------------------------------------------------------------------------------------------
// Ghost feed.

/** Legs longer than this many bars draw no candles. */
export const GHOST_LEG_MAX = 2_000;

export interface GhostCandle {
  bar: number;
  open: number;
  close: number;
  high: number;
  low: number;
}

/** The imaginary candles along the path: one per bar of each leg, the last closing on the leg's end. */
export function ghostCandles(points: readonly DrawingPoint[], idx: (t: number) => number, range: number, pip: number, variance: number): GhostCandle[] {
  const out: GhostCandle[] = [];
  if (points.length < 2) return out;
  let step = 0;
  for (let k = 1; k < points.length; k++) step = Math.max(step, Math.abs(points[k]!.p - points[k - 1]!.p));
  const f = variance / 50;
  let c = points[0]!.p;
  for (let k = 1; k < points.length; k++) {
    const from = points[k - 1]!;
    const to = points[k]!;
    const a = Math.round(idx(from.t));
    const b = Math.round(idx(to.t));
    const p = Math.abs(b - a);
    if (p === 0 || p > GHOST_LEG_MAX) continue;
    const dir = Math.sign(b - a);
    const y = range > 0 ? range * pip : step / Math.max(6, p);
    for (let j = 1; j <= p; j++) {
      const g = a + j * dir;
      const base = from.p + ((to.p - from.p) * j) / p;
      const z = 0.5 * Math.sin(12.9898 * g + 78.233 * k) + 0.5 * Math.sin(4.1414 * g);
      const close = j === p ? to.p : base + z * y * f;
      const reach = Math.abs(Math.sin(7.77 * g)) * y * (0.4 + 0.6 * f) + 0.3 * Math.abs(close - c);
      out.push({ bar: g, open: c, close, high: Math.max(c, close) + reach, low: Math.min(c, close) - reach });
      c = close;
    }
  }
  return out;
}

export const ghostfeed: ToolDef = {
  type: "ghostfeed",
  name: "Ghost feed",
  group: "measure",
  clicks: -1,
  options: [
    { key: "range", label: "Average high to low, in pips", kind: "number", def: 0, min: 0, hint: "0 sizes the candles from the line drawn", tab: "inputs" },
    { key: "variance", label: "Variance, %", kind: "number", def: 50, min: 0, max: 100, tab: "inputs" },
    { key: "upColor", label: "Rising candles", kind: "color", def: "#4fc3a1" },
    { key: "downColor", label: "Falling candles", kind: "color", def: "#f06a6a" },
    { key: "strength", label: "Strength", kind: "select", def: 0.55, options: percentChoices([0.25, 0.4, 0.55, 0.75, 1]) },
  ],
  draw: (env, d, pts) => {
    const g = recordStart(env, d);
    if (pts.length < 2) return;
    const c = env.c;
    const o = Math.max(0.5, env.x(1) - env.x(0));
    const body = Math.max(1, 0.66 * o);
    const strength = Number(opt(d, "strength")) || 0.55;
    const up = alpha(String(opt(d, "upColor")), strength);
    const down = alpha(String(opt(d, "downColor")), strength);
    const candles = ghostCandles(d.points, env.idx, Number(opt(d, "range")) || 0, env.pip, Number(opt(d, "variance")) || 0);
    keepSettings(c);
    c.setLineDash([]);
    c.lineWidth = 1;
    for (const k of candles) {
      const x = env.x(k.bar);
      const colour = k.close >= k.open ? up : down;
      const yHigh = env.y(k.high);
      const yLow = env.y(k.low);
      c.strokeStyle = colour;
      c.beginPath();
      c.moveTo(Math.round(x) + 0.5, yHigh);
      c.lineTo(Math.round(x) + 0.5, yLow);
      c.stroke();
      const y0 = env.y(Math.max(k.open, k.close));
      const y1 = env.y(Math.min(k.open, k.close));
      c.fillStyle = colour;
      c.fillRect(x - body / 2, y0, body, Math.max(1, y1 - y0));
      // The candles are hit where they are painted, not only along the path.
      recordLine(g, [{ x, y: yHigh }, { x, y: yLow }]);
    }
    c.strokeStyle = alpha(d.style.color, 0.5);
    c.setLineDash([3, 4]);
    strokePoly(c, pts);
    putSettingsBack(c);
    recordLine(g, pts);
  },
  hit: hitRecorded,
};

// ---------------------------------------------------------------------------------------------
// Bars pattern.

/** At most this many bars are copied into a pattern. */
export const PATTERN_MAX_BARS = 500;

/** The copy of bars a..b (at most 500 from a): open of a, close of the last, then o, h, l, c of each. */
export function copyBars(s: Bars, a: number, b: number): number[] {
  const last = Math.min(b, a + PATTERN_MAX_BARS - 1, s.length - 1);
  const out = [s.open[a]!, s.close[last]!];
  for (let k = a; k <= last; k++) out.push(s.open[k]!, s.high[k]!, s.low[k]!, s.close[k]!);
  return out;
}

const MODES = [
  { value: "bars", label: "Candles" },
  { value: "hl", label: "High-low bars" },
  { value: "close", label: "Line: close" },
  { value: "open", label: "Line: open" },
  { value: "high", label: "Line: high" },
  { value: "low", label: "Line: low" },
  { value: "hl2", label: "Line: (H + L) / 2" },
];

export const barspattern: ToolDef = {
  type: "barspattern",
  name: "Bars pattern",
  group: "measure",
  clicks: 2,
  options: [
    { key: "mode", label: "Mode", kind: "select", def: "bars", options: MODES },
    { key: "mirrored", label: "Mirrored", kind: "toggle", def: false, hint: "Upside down" },
    { key: "flipped", label: "Flipped", kind: "toggle", def: false, hint: "Back to front" },
  ],
  onCreate: (env, d) => {
    if (env.s.length === 0 || d.points.length < 2) return;
    d.points.sort((x, y) => x.t - y.t);
    const a = barOf(env, d.points[0]!.t);
    const b = Math.max(a, barOf(env, d.points[1]!.t));
    d.data = copyBars(env.s, a, b);
    d.points[0]!.p = d.data[0]!;
    d.points[1]!.p = d.data[1]!;
  },
  draw: (env, d, pts) => {
    const g = recordStart(env, d);
    const c = env.c;
    const data = d.data ?? [];
    keepSettings(c);
    if (data.length < 6 || pts.length < 2 || d.points.length < 2) {
      c.strokeStyle = d.style.color;
      c.lineWidth = d.style.width;
      c.setLineDash([]);
      strokePoly(c, pts.slice(0, 2));
      recordLine(g, pts.slice(0, 2));
      putSettingsBack(c);
      return;
    }
    const [first, second] = [d.points[0]!, d.points[1]!];
    const n = Math.floor((data.length - 2) / 4);
    const openA = data[0]!;
    const closeB = data[1]!;
    const scale = closeB !== openA ? (second.p - first.p) / (closeB - openA) : 1;
    const sign = opt(d, "mirrored") === true ? -1 : 1;
    const priceOf = (q: number) => first.p + sign * (q - openA) * scale;
    const i0 = env.idx(first.t);
    const step = n > 1 ? (env.idx(second.t) - i0) / (n - 1) : 0;
    const body = n > 1 ? Math.max(1, 0.66 * Math.abs(env.x(i0 + step) - env.x(i0))) : 3;
    const flipped = opt(d, "flipped") === true;
    const mode = String(opt(d, "mode"));
    const xs: number[] = [];
    let top = Infinity;
    let bottom = -Infinity;
    const line: PixelPoint[] = [];
    for (let i = 0; i < n; i++) {
      const k = flipped ? n - 1 - i : i;
      const o = data[2 + 4 * k]!;
      const h = data[3 + 4 * k]!;
      const l = data[4 + 4 * k]!;
      const cl = data[5 + 4 * k]!;
      const x = env.x(i0 + i * step);
      xs.push(x);
      const yh = env.y(priceOf(h));
      const yl = env.y(priceOf(l));
      top = Math.min(top, yh, yl);
      bottom = Math.max(bottom, yh, yl);
      if (mode === "bars" || mode === "hl") {
        const yo = env.y(priceOf(flipped ? cl : o));
        const yc = env.y(priceOf(flipped ? o : cl));
        const rising = yc < yo;
        const colour = alpha(d.style.color, rising ? 0.7 : 0.38);
        c.strokeStyle = colour;
        c.lineWidth = 1;
        c.setLineDash([]);
        c.beginPath();
        c.moveTo(Math.round(x) + 0.5, yh);
        c.lineTo(Math.round(x) + 0.5, yl);
        c.stroke();
        if (mode === "bars") {
          c.fillStyle = colour;
          c.fillRect(x - body / 2, Math.min(yo, yc), body, Math.max(1, Math.abs(yc - yo)));
        }
      } else {
        const v = mode === "open" ? o : mode === "high" ? h : mode === "low" ? l : mode === "hl2" ? (h + l) / 2 : cl;
        line.push({ x, y: env.y(priceOf(v)) });
      }
    }
    if (line.length) {
      pen(env, d);
      strokePoly(c, line);
    }
    putSettingsBack(c);
    const left = Math.min(...xs) - body;
    const right = Math.max(...xs) + body;
    recordBox(g, left, top, right, bottom);
  },
  hit: hitRecorded,
};

export const forecastTools: readonly ToolDef[] = [forecast, ghostfeed, barspattern];
