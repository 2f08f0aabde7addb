// What a drawing tool is to the chart: how many points its drawings take, how they are seeded,
// painted and hit. The chart view creates and edits drawings through these definitions only.

import type { Drawing, DrawingPoint } from "./model";

export type ToolGroup = "lines" | "fib" | "patterns" | "shapes" | "measure" | "text";

export interface ToolOption {
  key: string;
  label: string;
  kind: "toggle" | "number" | "color" | "select" | "text";
  def: unknown;
  options?: { value: string; label: string }[];
  min?: number;
  max?: number;
  hint?: string;
  tab?: "inputs";
  section?: string;
}

/** A point on the price pane in CSS pixels. */
export interface PixelPoint {
  x: number;
  y: number;
}

/** What the chart gives a tool to paint and hit-test with. */
export interface DrawingEnv {
  c: CanvasRenderingContext2D;
  w: number;
  h: number;
  fmt(price: number): string;
  y(price: number): number;
  idx(time: number): number;
  x(index: number): number;
  s: { time: Float64Array; open: Float64Array; high: Float64Array; low: Float64Array; close: Float64Array; length: number };
  pip: number;
  when(time: number): string;
  contract: unknown;
  bg: string;
  text: string;
  up: string;
  down: string;
  selected: boolean;
}

/** What the chart gives a tool's `seed`. */
export interface SeedHelp {
  shift(time: number, n: number): number;
  span: number;
  visibleBars: number;
}

export interface ToolDef {
  type: string;
  name: string;
  group: ToolGroup;
  icon?: string;
  /** 0 freehand, n a fixed number of points, -1 open-ended until finished. */
  clicks: number;
  caption?: boolean;
  hasText?: boolean;
  ink?: boolean;
  labels?: boolean;
  fillable?: boolean;
  extendable?: boolean;
  levels?: number[];
  box?: boolean;
  feat?: string[];
  statKeys?: string[];
  stats?: string[];
  statsAlways?: boolean;
  options?: ToolOption[];
  position?: "long" | "short";
  picture?: boolean;
  seed?(point: DrawingPoint, help: SeedHelp): DrawingPoint[];
  normalize?(drawing: Drawing, handle: number): void;
  onCreate?(env: DrawingEnv, drawing: Drawing): void;
  draw(env: DrawingEnv, drawing: Drawing, pts: PixelPoint[]): void;
  hit(env: DrawingEnv, drawing: Drawing, pts: PixelPoint[], x: number, y: number): boolean;
}

const HIT_PX = 6;

const DASHES: readonly number[][] = [[], [6, 4], [2, 3]];

/** Strokes one path in the drawing's line style; leaves the context solid again. */
function stroke(env: DrawingEnv, d: Drawing, path: (c: CanvasRenderingContext2D) => void): void {
  const c = env.c;
  const dash = DASHES[d.style.dash] ?? DASHES[0]!;
  c.strokeStyle = d.style.color;
  c.lineWidth = d.style.width;
  if (dash.length) c.setLineDash(dash);
  c.beginPath();
  path(c);
  c.stroke();
  if (dash.length) c.setLineDash(DASHES[0]!);
}

/** Distance from (x, y) to the segment a-b in pixels. */
export function segmentDistance(a: PixelPoint, b: PixelPoint, x: number, y: number): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((x - a.x) * dx + (y - a.y) * dy) / len2));
  return Math.hypot(a.x + t * dx - x, a.y + t * dy - y);
}

function polyline(c: CanvasRenderingContext2D, pts: PixelPoint[]): void {
  pts.forEach((p, i) => (i === 0 ? c.moveTo(p.x, p.y) : c.lineTo(p.x, p.y)));
}

function nearPolyline(pts: PixelPoint[], x: number, y: number): boolean {
  for (let i = 1; i < pts.length; i++) if (segmentDistance(pts[i - 1]!, pts[i]!, x, y) <= HIT_PX) return true;
  return false;
}

const trend: ToolDef = {
  type: "trend",
  name: "Trend line",
  group: "lines",
  clicks: 2,
  extendable: true,
  draw: (env, d, pts) => stroke(env, d, (c) => polyline(c, pts)),
  hit: (_env, _d, pts, x, y) => nearPolyline(pts, x, y),
};

const hline: ToolDef = {
  type: "hline",
  name: "Horizontal line",
  group: "lines",
  clicks: 1,
  draw: (env, d, pts) =>
    stroke(env, d, (c) => {
      const y = Math.round(pts[0]!.y) + 0.5;
      c.moveTo(0, y);
      c.lineTo(env.w, y);
    }),
  hit: (_env, _d, pts, _x, y) => Math.abs(pts[0]!.y - y) <= HIT_PX,
};

const path: ToolDef = {
  type: "path",
  name: "Path",
  group: "shapes",
  clicks: -1,
  draw: (env, d, pts) => stroke(env, d, (c) => polyline(c, pts)),
  hit: (_env, _d, pts, x, y) => nearPolyline(pts, x, y),
};

/** The catalogue, in the order tools are listed. */
export const allTools: readonly ToolDef[] = [trend, hline, path];

const byType = new Map(allTools.map((t) => [t.type, t]));

export function toolByType(type: string): ToolDef | undefined {
  return byType.get(type);
}

/** The catalogue as `drawingLevels` reads it. */
export const levelTools = {
  name: (type: string) => byType.get(type)?.name,
  levels: (type: string) => byType.get(type)?.levels,
};
