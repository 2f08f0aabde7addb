// The drawing kit: the pens, labels, arrow heads, statistics and line renderer every tool paints
// with. The further tools are built from this same object, so its key names stay fixed.

import { setFont } from "./canvas-settings";
import { lineExtension, type Drawing } from "../model";
import type { DrawingEnv, PixelPoint, ToolDef } from "../tools";
import { perChart, recordedShapes, recordStart, type HitShapes } from "./recorded";

export { forgetRecorded, readsNewestBar, recordedShapes, recordStart, type HitRect, type HitShapes } from "./recorded";

/** Hit tolerance in CSS pixels. */
export const TOL = 6;
export const FONT = "'IBM Plex Sans', 'Segoe UI', system-ui, sans-serif";
export const FIB_COLORS: readonly string[] = ["#7e93a6", "#f06a6a", "#e8b24a", "#4fc3a1", "#4dd0e1", "#5aa9e6", "#7e93a6", "#b388ff"];
export const DEFAULT_LINE_COLOR = "#5aa9e6";
export const LINE_FEAT: readonly string[] = ["extend", "ends", "mid", "priceLabels", "stats"];
export const LINE_STATS: readonly string[] = ["price", "percent", "pips", "bars", "time", "distance", "angle"];

export const statNames: Readonly<Record<string, string>> = Object.freeze({
  price: "Price range",
  percent: "Percent change",
  pips: "Change in pips",
  bars: "Bars range",
  time: "Date and time range",
  distance: "Distance",
  angle: "Angle",
  volume: "Volume",
});

// The kit reads tool defaults (options, stats) by type; the catalogue hands in its lookup once,
// which keeps the tool files free of an import cycle through the catalogue.
let lookup: (type: string) => ToolDef | undefined = () => undefined;
export function setToolLookup(fn: (type: string) => ToolDef | undefined): void {
  lookup = fn;
}

export function toolOf(type: string): ToolDef | undefined {
  return lookup(type);
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));

const SOLID: number[] = [];
const DASHES: readonly number[][] = [SOLID, [6, 4], [2, 3]];

function dashOf(d: Drawing): number[] {
  return DASHES[d.style.dash] ?? SOLID;
}

export function pen(env: DrawingEnv, d: Drawing): void {
  const c = env.c;
  c.strokeStyle = d.style.color;
  c.lineWidth = d.style.width;
  c.setLineDash(dashOf(d));
  c.lineJoin = "round";
  c.lineCap = "round";
}

/** The plot a line is stroked over, in CSS px from its top left corner. */
export interface Plot {
  w: number;
  h: number;
}

/**
 * Strokes a-b with the current pen. Given the plot, a line wholly outside it is not stroked, and a
 * dashed one is first cut to it: the canvas lays each dash of the whole length, however far out
 * of sight (a ray or a fan line reaches thousands of pixels past the plot), and on the software
 * canvas each dash costs about as much as a short line. The cut start moves by whole dash periods,
 * so every dash in sight falls where it did (to within the canvas's own single-precision rounding
 * of where dashes fall, a small part of a pixel); both cuts stay beyond the pen's reach of the plot.
 */
export function line(ctx: CanvasRenderingContext2D, a: PixelPoint, b: PixelPoint, plot?: Plot): void {
  ctx.beginPath();
  if (plot && !cutToPlot(ctx, a, b, plot)) return;
  if (plot && cut.moved) {
    ctx.moveTo(cut.ax, cut.ay);
    ctx.lineTo(cut.bx, cut.by);
  } else {
    ctx.moveTo(a.x, a.y);
    ctx.lineTo(b.x, b.y);
  }
  ctx.stroke();
}

// The ends `cutToPlot` found, reused (a frame strokes thousands of lines).
const cut = { moved: false, ax: 0, ay: 0, bx: 0, by: 0 };

/**
 * Whether any of a-b's stroke can show in the plot; for a dashed line reaching outside it, sets
 * `cut` to the part to stroke (`cut.moved`). The plot is grown by more than the pen reaches past
 * a line's ends and sides (round or square caps, anti-aliasing).
 */
function cutToPlot(c: CanvasRenderingContext2D, a: PixelPoint, b: PixelPoint, plot: Plot): boolean {
  cut.moved = false;
  // Most lines lie in the plot: they are stroked as they are, with nothing read of the canvas.
  if (a.x >= 0 && a.x <= plot.w && a.y >= 0 && a.y <= plot.h && b.x >= 0 && b.x <= plot.w && b.y >= 0 && b.y <= plot.h) return true;
  const m = c.lineWidth + 4;
  const left = -m;
  const top = -m;
  const right = plot.w + m;
  const bottom = plot.h + m;
  if (a.x >= left && a.x <= right && a.y >= top && a.y <= bottom && b.x >= left && b.x <= right && b.y >= top && b.y <= bottom) return true;
  // The part of a-b inside the grown plot, from t0 to t1 of its length (Liang and Barsky).
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  let t0 = 0;
  let t1 = 1;
  const edges = [-dx, a.x - left, dx, right - a.x, -dy, a.y - top, dy, bottom - a.y];
  for (let i = 0; i < 8; i += 2) {
    const p = edges[i]!;
    const q = edges[i + 1]!;
    if (p === 0) {
      if (q < 0) return false;
      continue;
    }
    const r = q / p;
    if (p < 0) {
      if (r > t1) return false;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return false;
      if (r < t1) t1 = r;
    }
  }
  if (!(t0 <= t1)) return false;
  const dash = c.getLineDash();
  if (dash.length === 0) return true;
  let period = 0;
  for (const v of dash) period += v;
  const len = Math.hypot(dx, dy);
  if (!(period > 0) || !(len > 0)) return true;
  const from = (Math.floor((t0 * len) / period) * period) / len;
  cut.moved = true;
  cut.ax = a.x + dx * from;
  cut.ay = a.y + dy * from;
  cut.bx = t1 < 1 ? a.x + dx * t1 : b.x;
  cut.by = t1 < 1 ? a.y + dy * t1 : b.y;
  return true;
}

export interface LabelBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

// Widths of texts by canvas and font: a repainted chart measures the same labels every frame,
// and a measurement shapes the text as a paint does. Forgotten when a font finishes loading
// (widths taken in a stand-in face would be wrong) and when too many are kept.
let widths = new WeakMap<CanvasRenderingContext2D, Map<string, number>>();
let widthCount = 0;
const MAX_WIDTHS = 4_000;
if (typeof document !== "undefined") document.fonts?.addEventListener?.("loadingdone", () => (widths = new WeakMap()));

/** The width of `text` on `c`, whose current font is `font`. */
export function textWidth(c: CanvasRenderingContext2D, font: string, text: string): number {
  let kept = widths.get(c);
  if (!kept) widths.set(c, (kept = new Map()));
  const key = `${font}\n${text}`;
  let w = kept.get(key);
  if (w === undefined) {
    if (++widthCount > MAX_WIDTHS) {
      widths = new WeakMap();
      widthCount = 1;
      widths.set(c, (kept = new Map()));
    }
    w = c.measureText(text).width;
    kept.set(key, w);
  }
  return w;
}

const labelFonts = new Map<number, string>();

/**
 * How far beside, above or below the plot a label may be meant to go and still be kept inside it:
 * one farther out belongs to a drawing out of sight and is left out, not pinned to the plot's edge.
 */
export const LABEL_OFF_PLOT = 240;

/**
 * A rounded label box with one row a line of text; kept inside the plot. Returns where it went
 * (where it was meant to go, unpainted, when that is more than `LABEL_OFF_PLOT` beside the plot).
 */
export function label(env: DrawingEnv, text: string, x: number, y: number, back: string, fore: string, anchor = 0.5, size = 11): LabelBox {
  const c = env.c;
  let font = labelFonts.get(size);
  if (font === undefined) labelFonts.set(size, (font = `500 ${size}px ${FONT}`));
  setFont(c, font);
  if (x < -LABEL_OFF_PLOT || x > env.w + LABEL_OFF_PLOT || y < -LABEL_OFF_PLOT || y > env.h + LABEL_OFF_PLOT) {
    // The canvas is left as a painted label leaves it: what the tool paints next looks the same.
    c.setLineDash([]);
    c.beginPath();
    c.fillStyle = fore;
    c.textAlign = "left";
    c.textBaseline = "middle";
    return { x, y, w: 0, h: 0 };
  }
  const lines = text.split("\n");
  let widest = 0;
  for (const l of lines) widest = Math.max(widest, textWidth(c, font, l));
  const bw = widest + 12;
  const row = size + 4;
  const bh = lines.length * row + 6;
  const left = Math.max(2, Math.min(x - bw * anchor, env.w - bw - 2));
  const top = Math.max(2, Math.min(y - bh / 2, env.h - bh - 2));
  c.setLineDash([]);
  c.fillStyle = back;
  c.beginPath();
  c.roundRect(left, top, bw, bh, 4);
  c.fill();
  c.fillStyle = fore;
  c.textAlign = "left";
  c.textBaseline = "middle";
  for (let i = 0; i < lines.length; i++) c.fillText(lines[i]!, left + 6, top + 3 + row * (i + 0.5));
  return { x: left, y: top, w: bw, h: bh };
}

// The few colours and opacities of a chart's drawings, each worked out once, not every frame.
const alphas = new Map<string, Map<number, string>>();

/** A "#rgb" or "#rrggbb" colour with an opacity; anything else is returned as it is. */
export function alpha(colour: string, a: number): string {
  let byAlpha = alphas.get(colour);
  if (!byAlpha) {
    if (alphas.size > 500) alphas.clear();
    alphas.set(colour, (byAlpha = new Map()));
  }
  let out = byAlpha.get(a);
  if (out === undefined) byAlpha.set(a, (out = rgba(colour, a)));
  return out;
}

function rgba(colour: string, a: number): string {
  let hex = colour.startsWith("#") ? colour.slice(1) : "";
  if (hex.length === 3) hex = hex.replace(/./g, (ch) => ch + ch);
  if (!/^[0-9a-fA-F]{6}$/.test(hex)) return colour;
  const n = parseInt(hex, 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${a})`;
}

export function fillOf(d: Drawing, a: number): string {
  return alpha(d.style.fillColor || d.style.color, d.style.fillAlpha ?? a);
}

/** Distance from (x, y) to the segment a-b, the projection clamped to the segment. */
export function segDist(x: number, y: number, a: PixelPoint, b: PixelPoint): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0, 1);
  return Math.hypot(a.x + t * dx - x, a.y + t * dy - y);
}

/** The point beyond b on the ray from a through b, far enough to leave any plot. */
export function far(a: PixelPoint, b: PixelPoint, env: DrawingEnv): PixelPoint {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len = Math.hypot(dx, dy) || 1;
  const k = (2 * (env.w + env.h)) / len;
  return { x: b.x + dx * k, y: b.y + dy * k };
}

export function arrowHead(ctx: CanvasRenderingContext2D, from: PixelPoint, to: PixelPoint, size = 9): void {
  const back = Math.atan2(from.y - to.y, from.x - to.x);
  ctx.beginPath();
  ctx.moveTo(to.x + size * Math.cos(back - 0.45), to.y + size * Math.sin(back - 0.45));
  ctx.lineTo(to.x, to.y);
  ctx.lineTo(to.x + size * Math.cos(back + 0.45), to.y + size * Math.sin(back + 0.45));
  ctx.stroke();
}

export function signed(env: DrawingEnv, v: number): string {
  return (v >= 0 ? "+" : "-") + env.fmt(Math.abs(v));
}

export function pct(a: number, b: number): string {
  return a === 0 ? "" : `${(((b - a) / a) * 100).toFixed(2)}%`;
}

export function formatDuration(seconds: number): string {
  const r = Math.round(Math.abs(seconds));
  const d = Math.floor(r / 86_400);
  const h = Math.floor((r % 86_400) / 3_600);
  const m = Math.floor((r % 3_600) / 60);
  if (d > 0) return h > 0 ? `${d}d ${h}h` : `${d}d`;
  if (h > 0) return m > 0 ? `${h}h ${m}m` : `${h}h`;
  return `${m}m`;
}

// Made when first used: a page's first formatter sets up the browser's locale data, tens of
// milliseconds that the first chart should not wait for.
let oneDecimalFormat: Intl.NumberFormat | null = null;
let wholeFormat: Intl.NumberFormat | null = null;

/** A number with one decimal and thousands separators. */
export function oneDecimal(v: number): string {
  oneDecimalFormat ??= new Intl.NumberFormat("en-US", { minimumFractionDigits: 1, maximumFractionDigits: 1, useGrouping: true });
  return oneDecimalFormat.format(v);
}

// Each tool's option defaults by key, read many times a paint.
const optionDefaults = new WeakMap<ToolDef, Map<string, unknown>>();

/** The value of one of the tool's own options: the style's, else the option's default, else false. */
export function opt(d: Drawing, key: string): unknown {
  const own = d.style.o?.[key];
  if (own !== undefined) return own;
  const tool = lookup(d.type);
  if (!tool) return false;
  let defs = optionDefaults.get(tool);
  if (!defs) {
    defs = new Map();
    for (const o of tool.options ?? []) if (!defs.has(o.key)) defs.set(o.key, o.def);
    optionDefaults.set(tool, defs);
  }
  const def = defs.get(key);
  return def !== undefined ? def : false;
}

export function inkOf(d: Drawing): string {
  return d.style.textColor || d.style.color;
}

export function fontOf(d: Drawing, size: number = d.style.size || 12, weight = 500): string {
  return `${d.style.italic ? "italic " : ""}${d.style.bold ? 700 : weight} ${size}px ${FONT}`;
}

/** A segment's ends after the style's extensions. */
export function lineEnds(env: DrawingEnv, d: Drawing, a: PixelPoint, b: PixelPoint): [PixelPoint, PixelPoint] {
  const [left, right] = lineExtension(d);
  return [left ? far(b, a, env) : a, right ? far(a, b, env) : b];
}

export function statsOf(d: Drawing): readonly string[] {
  return d.style.stats ?? lookup(d.type)?.stats ?? [];
}

export function statsShown(env: DrawingEnv, d: Drawing): boolean {
  return env.selected || (d.style.statsAlways ?? lookup(d.type)?.statsAlways ?? false);
}

/** The statistics between points i and j, a line a group, lines without content left out. */
export function statText(env: DrawingEnv, d: Drawing, keys: readonly string[], pts: readonly PixelPoint[], i = 0, j = 1): string {
  const A = d.points[i];
  const B = d.points[j];
  const pa = pts[i];
  const pb = pts[j];
  if (!A || !B || !pa || !pb) return "";
  const has = (k: string) => keys.includes(k);
  const out: string[] = [];
  const first: string[] = [];
  if (has("price")) first.push(signed(env, B.p - A.p));
  if (has("percent")) {
    const p = pct(A.p, B.p);
    if (p) first.push(`(${p})`);
  }
  if (has("pips") && env.pip > 0) first.push(`${oneDecimal((B.p - A.p) / env.pip)} pips`);
  if (first.length) out.push(first.join(" "));
  const second: string[] = [];
  if (has("bars")) second.push(`${Math.round(env.idx(B.t) - env.idx(A.t))} bars`);
  if (has("time")) second.push(formatDuration(B.t - A.t));
  if (has("distance")) second.push(`${Math.round(Math.hypot(pb.x - pa.x, pb.y - pa.y))} px`);
  if (second.length) out.push(second.join(", "));
  if (has("angle")) out.push(`${((Math.atan2(pa.y - pb.y, pb.x - pa.x) * 180) / Math.PI).toFixed(1)}°`);
  if (has("volume") && env.s.length > 0) {
    const ia = env.idx(A.t);
    const ib = env.idx(B.t);
    const from = clamp(Math.round(Math.min(ia, ib)), 0, env.s.length - 1);
    const to = clamp(Math.round(Math.max(ia, ib)), 0, env.s.length - 1);
    let sum = 0;
    for (let k = from; k <= to; k++) sum += env.s.volume[k] || 0;
    wholeFormat ??= new Intl.NumberFormat("en-US", { maximumFractionDigits: 0, useGrouping: true });
    out.push(`Vol ${wholeFormat.format(Math.round(sum))}`);
  }
  return out.join("\n");
}

/** Splits at line breaks, then breaks lines wider than `width` at spaces, in the current font. */
export function wrapLines(ctx: CanvasRenderingContext2D, text: string, width: number): string[] {
  const out: string[] = [];
  for (const para of text.split("\n")) {
    if (!(width > 0) || ctx.measureText(para).width <= width) {
      out.push(para);
      continue;
    }
    let cur = "";
    for (const word of para.split(" ")) {
      const next = cur ? `${cur} ${word}` : word;
      if (cur && ctx.measureText(next).width > width) {
        out.push(cur);
        cur = word;
      } else cur = next;
    }
    out.push(cur);
  }
  return out;
}

/** The line tools' renderer: the (extended) segment, arrow heads, middle point, price tags, statistics. */
export function drawLine(env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[]): void {
  if (pts.length < 2) return;
  const c = env.c;
  const a = pts[0]!;
  const b = pts[1]!;
  const [e1, e2] = lineEnds(env, d, a, b);
  // No save and restore of the whole state for the commonest drawing: the dash is put back by hand.
  pen(env, d);
  line(c, e1, e2, env);
  if (d.style.dash) c.setLineDash(SOLID);
  const head = 8 + 2 * d.style.width;
  if (d.style.rightEnd ?? d.type === "arrow") arrowHead(c, a, b, head);
  if (d.style.leftEnd) arrowHead(c, b, a, head);
  if (d.style.midPoint) {
    c.beginPath();
    c.arc((a.x + b.x) / 2, (a.y + b.y) / 2, 3.5, 0, Math.PI * 2);
    c.fillStyle = env.bg;
    c.fill();
    c.stroke();
  }
  if (d.style.priceLabels) {
    for (let i = 0; i < 2; i++) label(env, env.fmt(d.points[i]!.p), env.w - 4, pts[i]!.y, d.style.color, env.bg, 1, 10);
  }
  drawLineStats(env, d, pts);
}

function drawLineStats(env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[]): void {
  const keys = statsOf(d);
  if (!keys.length || d.points.length < 2 || !statsShown(env, d)) return;
  const text = statText(env, d, keys, pts);
  if (!text) return;
  const a = pts[0]!;
  const b = pts[1]!;
  const rows = text.split("\n").length;
  const pos = d.style.statsPos ?? "right";
  if (pos === "left") label(env, text, a.x - 10, a.y, d.style.color, env.bg, 1, 11);
  else if (pos === "center") label(env, text, (a.x + b.x) / 2, (a.y + b.y) / 2 + 14 + 8 * rows, d.style.color, env.bg, 0.5, 11);
  else label(env, text, b.x + 10, b.y, d.style.color, env.bg, 0, 11);
}

/** Whether (x, y) is within tolerance of an arrow head's two strokes. */
export function nearArrowHead(from: PixelPoint, to: PixelPoint, size: number, x: number, y: number): boolean {
  const back = Math.atan2(from.y - to.y, from.x - to.x);
  for (const turn of [-0.45, 0.45]) {
    const tip = { x: to.x + size * Math.cos(back + turn), y: to.y + size * Math.sin(back + turn) };
    if (segDist(x, y, to, tip) <= TOL) return true;
  }
  return false;
}

export function hitLine(env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[], x: number, y: number): boolean {
  if (pts.length < 2) return pts.length === 1 && Math.hypot(pts[0]!.x - x, pts[0]!.y - y) <= TOL;
  const [a, b] = [pts[0]!, pts[1]!];
  const [e1, e2] = lineEnds(env, d, a, b);
  if (segDist(x, y, e1, e2) <= TOL) return true;
  // A wide arrow head reaches further from the line than the tolerance; it is hit as painted.
  const head = 8 + 2 * d.style.width;
  if ((d.style.rightEnd ?? d.type === "arrow") && nearArrowHead(a, b, head, x, y)) return true;
  return !!d.style.leftEnd && nearArrowHead(b, a, head, x, y);
}

/** Within tolerance of any segment of the path (closed: also its last side). */
export function nearPath(pts: readonly PixelPoint[], x: number, y: number, closed = false): boolean {
  if (pts.length === 1) return Math.hypot(pts[0]!.x - x, pts[0]!.y - y) <= TOL;
  for (let i = 1; i < pts.length; i++) if (segDist(x, y, pts[i - 1]!, pts[i]!) <= TOL) return true;
  return closed && pts.length > 2 && segDist(x, y, pts[pts.length - 1]!, pts[0]!) <= TOL;
}

/** Inside the box of two corners grown by `grow` px. */
export function inBox(x: number, y: number, l: number, t: number, r: number, b: number, grow = TOL): boolean {
  return x >= Math.min(l, r) - grow && x <= Math.max(l, r) + grow && y >= Math.min(t, b) - grow && y <= Math.max(t, b) + grow;
}

/** The pen of a channel's or rectangle's middle line: its own colour, width and dash. */
export function midPen(env: DrawingEnv, d: Drawing): void {
  const c = env.c;
  const style = Number(opt(d, "midStyle"));
  c.strokeStyle = (opt(d, "midColor") as string) || d.style.color;
  c.lineWidth = Number(opt(d, "midWidth")) || 1;
  c.setLineDash(style === 1 ? [6, 4] : style === 2 ? [2, 3] : []);
}

// -------------------------------------------------------------------------------------------
// Pieces the further tools share: the geometry a paint records for hit tests, the per-drawing
// cache of computed values, and plain polylines, fills and texts.

/** Records a polyline (copied: the points handed in may be reused by the caller); `closed` adds its last side. */
export function recordLine(shapes: HitShapes, pts: readonly PixelPoint[], closed = false): void {
  const n = pts.length;
  if (n === 0) return;
  const size = closed && n > 2 ? n + 1 : n;
  const copy = shapes.spare?.pop() ?? [];
  for (let i = 0; i < size; i++) {
    const p = pts[i < n ? i : 0]!;
    const q = copy[i];
    if (q) {
      q.x = p.x;
      q.y = p.y;
    } else copy.push({ x: p.x, y: p.y });
  }
  copy.length = size;
  shapes.lines.push(copy);
}

/**
 * Records polylines worked out only when a hit test first needs them, after any recorded so: a
 * curve is painted every frame, and most paints are never hit.
 */
export function recordLater(shapes: HitShapes, make: () => PixelPoint[][]): void {
  const before = shapes.later;
  shapes.later = before ? () => [...before(), ...make()] : make;
}

export function recordRect(shapes: HitShapes, x: number, y: number, w: number, h: number): void {
  shapes.rects.push({ x: Math.min(x, x + w), y: Math.min(y, y + h), w: Math.abs(w), h: Math.abs(h) });
}

/** Inside a recorded rectangle grown by 3 px, or near a recorded polyline. */
export function hitShapes(shapes: HitShapes | undefined, x: number, y: number): boolean {
  if (!shapes) return false;
  if (shapes.later) {
    for (const l of shapes.later()) shapes.lines.push(l);
    shapes.later = undefined;
  }
  for (const r of shapes.rects) if (x >= r.x - 3 && x <= r.x + r.w + 3 && y >= r.y - 3 && y <= r.y + r.h + 3) return true;
  for (const l of shapes.lines) if (nearPath(l, x, y)) return true;
  return false;
}

/** The recorded geometry's hit test. */
export function hitRecorded(env: DrawingEnv, d: Drawing, _pts: readonly PixelPoint[], x: number, y: number): boolean {
  return hitShapes(recordedShapes(env, d), x, y);
}

const computedValues = new WeakMap<object, Map<string, { key: string; value: unknown }>>();

/** A drawing's computed result, made again only when its key changes. */
export function computed<T>(env: DrawingEnv, d: Drawing, key: string, make: () => T): T {
  const m = perChart(computedValues, env);
  const hold = m.get(d.id);
  if (hold && hold.key === key) return hold.value as T;
  const value = make();
  m.set(d.id, { key, value });
  return value;
}

/** Strokes a polyline with the current pen; nothing for fewer than two points. */
export function strokePoly(c: CanvasRenderingContext2D, pts: readonly PixelPoint[], closed = false): void {
  if (pts.length < 2) return;
  c.beginPath();
  c.moveTo(pts[0]!.x, pts[0]!.y);
  for (let i = 1; i < pts.length; i++) c.lineTo(pts[i]!.x, pts[i]!.y);
  if (closed) c.closePath();
  c.stroke();
}

/** Fills a polygon with the current fill; nothing for fewer than three points. */
export function fillPoly(c: CanvasRenderingContext2D, pts: readonly PixelPoint[]): void {
  if (pts.length < 3) return;
  c.beginPath();
  c.moveTo(pts[0]!.x, pts[0]!.y);
  for (let i = 1; i < pts.length; i++) c.lineTo(pts[i]!.x, pts[i]!.y);
  c.closePath();
  c.fill();
}

// The tools' own fonts by weight and size, each string made once.
const plainFonts = new Map<number, string>();

/** Text at a point in the tools' own face: bold and italic of the style do not apply. */
export function plainText(c: CanvasRenderingContext2D, text: string, x: number, y: number, colour: string, size = 11, align: CanvasTextAlign = "center", weight = 500): void {
  const key = weight * 10_000 + size;
  let font = plainFonts.get(key);
  if (font === undefined) plainFonts.set(key, (font = `${weight} ${size}px ${FONT}`));
  setFont(c, font);
  c.textAlign = align;
  c.textBaseline = "middle";
  c.fillStyle = colour;
  c.fillText(text, x, y);
}

export function labelsShown(d: Drawing): boolean {
  return d.style.labels !== false;
}

/** A level's ratio (as a percentage with `percent`), then its own text after two spaces. */
export function levelText(d: Drawing, level: { v: number; t?: string }): string {
  const ratio = d.style.percent ? `${Math.round(level.v * 10_000) / 100}%` : String(level.v);
  return level.t ? `${ratio}  ${level.t}` : ratio;
}

/** The bar a time falls on, kept within the chart's bars. */
export function barOf(env: DrawingEnv, time: number): number {
  return clamp(Math.round(env.idx(time)), 0, Math.max(0, env.s.length - 1));
}

export function barsBetween(env: DrawingEnv, a: number, b: number): number {
  return Math.round(env.idx(b) - env.idx(a));
}

export type RecordedPaint = (env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[], rec: HitShapes) => void;

/**
 * A tool's paint that records what it strokes: the recorded geometry starts afresh and nothing is
 * painted before the drawing has `least` points. The chart puts the canvas settings back after
 * each drawing; a paint that turns or moves the canvas does so inside its own save and restore.
 */
export function recording(least: number, paint: RecordedPaint): ToolDef["draw"] {
  return (env, d, pts) => {
    const rec = recordStart(env, d);
    if (pts.length < least) return;
    paint(env, d, pts, rec);
  };
}

/** A stroke with the drawing's pen in the given colour, recorded. */
export function penStroke(env: DrawingEnv, d: Drawing, colour: string, pts: readonly PixelPoint[], rec: HitShapes): void {
  pen(env, d);
  env.c.strokeStyle = colour;
  if (pts.length === 2) line(env.c, pts[0]!, pts[1]!, env);
  else strokePoly(env.c, pts);
  recordLine(rec, pts);
}

/** A line over the pane's height at the rounded x, in the current pen, recorded. */
export function paneLine(env: DrawingEnv, x: number, rec: HitShapes): void {
  const xx = Math.round(x) + 0.5;
  const l = [{ x: xx, y: 0 }, { x: xx, y: env.h }];
  strokePoly(env.c, l);
  recordLine(rec, l);
}

/** A three-point tool's paint: a line from the first to the second point until the third exists. */
export function lineUntilThird(paint: RecordedPaint): ToolDef["draw"] {
  return recording(2, (env, d, pts, rec) => {
    if (pts.length < 3) penStroke(env, d, d.style.color, [pts[0]!, pts[1]!], rec);
    else paint(env, d, pts, rec);
  });
}
