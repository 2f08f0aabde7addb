// The drawing record: what a symbol's drawings are made of, how a new one is named and styled,
// on which timeframes it shows, and which prices and lines it offers to price and line alerts.
// Drawings belong to a symbol of a terminal and are anchored to server-clock times and prices,
// so every chart of that symbol shows them, on whatever timeframe.

/** One anchor: a server-clock time in seconds and a price. */
export interface DrawingPoint {
  t: number;
  p: number;
}

/** One level of a levels tool: ratio, colour, shown, and an optional text beside it. */
export interface DrawingLevel {
  v: number;
  c: string;
  on: boolean;
  t?: string;
}

export type VisibilityUnit = "s" | "m" | "h" | "d" | "w" | "M";

/** Per time unit: false hides on every timeframe of that unit, [from, to] shows only there. */
export type DrawingVisibility = Partial<Record<VisibilityUnit, false | [number, number]>>;

export const visibilityUnits: readonly { key: VisibilityUnit; label: string; min: number; max: number }[] = [
  { key: "s", label: "Seconds", min: 1, max: 59 },
  { key: "m", label: "Minutes", min: 1, max: 59 },
  { key: "h", label: "Hours", min: 1, max: 24 },
  { key: "d", label: "Days", min: 1, max: 366 },
  { key: "w", label: "Weeks", min: 1, max: 52 },
  { key: "M", label: "Months", min: 1, max: 12 },
];

/** A plain object of looks; an absent key means its default. */
export interface DrawingStyle {
  color: string;
  width: number;
  dash: 0 | 1 | 2;
  fill: boolean;
  text: string;
  size: number;
  fillColor?: string;
  fillAlpha?: number;
  textColor?: string;
  bold?: boolean;
  italic?: boolean;
  labels?: boolean;
  labelsAlways?: boolean;
  labelSize?: number;
  labelAlign?: "left" | "center" | "right";
  levels?: DrawingLevel[];
  oneColor?: boolean;
  reverse?: boolean;
  trendLine?: boolean;
  prices?: boolean;
  levelText?: boolean;
  percent?: boolean;
  extend?: boolean;
  extendLeft?: boolean;
  leftEnd?: boolean;
  rightEnd?: boolean;
  midPoint?: boolean;
  priceLabels?: boolean;
  stats?: string[];
  statsAlways?: boolean;
  statsPos?: "left" | "center" | "right";
  alignH?: "left" | "center" | "right";
  alignV?: "top" | "middle" | "bottom";
  box?: boolean;
  border?: boolean;
  borderColor?: string;
  wrap?: boolean;
  image?: string;
  lots?: number;
  risk?: number;
  account?: number;
  sizeBy?: "lots" | "risk";
  o?: Record<string, unknown>;
}

export interface Drawing {
  id: string;
  type: string;
  points: DrawingPoint[];
  style: DrawingStyle;
  vis?: DrawingVisibility;
  hidden?: boolean;
  locked?: boolean;
  by?: "ai";
  data?: number[];
}

/** A named look of one tool; its style never carries a text. */
export interface DrawingTemplate {
  name: string;
  style: Partial<DrawingStyle>;
}

export const defaultDrawingStyle: Readonly<DrawingStyle> = Object.freeze({
  color: "#5aa9e6",
  width: 1.5,
  dash: 0,
  fill: true,
  text: "",
  size: 14,
});

const B36 = "0123456789abcdefghijklmnopqrstuvwxyz";

/** The time in milliseconds in base 36, then 6 random base-36 characters. */
export function newDrawingId(now: number = Date.now(), random: () => number = Math.random): string {
  let tail = "";
  for (let i = 0; i < 6; i++) tail += B36[Math.floor(random() * 36) % 36];
  return Math.floor(now).toString(36) + tail;
}

/** A deep copy through JSON, the form drawings are stored and copied in. */
export function cloneDrawing(d: Drawing): Drawing {
  return JSON.parse(JSON.stringify(d)) as Drawing;
}

/** Whether a parsed value has the shape of a drawing (used on clipboard and stored texts). */
export function isDrawing(v: unknown): v is Drawing {
  if (typeof v !== "object" || v === null) return false;
  const d = v as Partial<Drawing>;
  return (
    typeof d.id === "string" &&
    typeof d.type === "string" &&
    Array.isArray(d.points) &&
    d.points.every((p) => typeof p === "object" && p !== null && Number.isFinite(p.t) && Number.isFinite(p.p)) &&
    typeof d.style === "object" &&
    d.style !== null
  );
}

export function isDrawingList(v: unknown): v is Drawing[] {
  return Array.isArray(v) && v.every(isDrawing);
}

/** The unit and count of a timeframe of that many seconds. */
export function timeframeUnit(seconds: number): { unit: VisibilityUnit; count: number } {
  if (seconds < 60) return { unit: "s", count: seconds };
  if (seconds < 3_600) return { unit: "m", count: Math.round(seconds / 60) };
  if (seconds < 86_400) return { unit: "h", count: Math.round(seconds / 3_600) };
  if (seconds < 604_800) return { unit: "d", count: Math.round(seconds / 86_400) };
  if (seconds < 2_419_200) return { unit: "w", count: Math.round(seconds / 604_800) };
  return { unit: "M", count: Math.max(1, Math.round(seconds / 2_592_000)) };
}

/** Whether something with this visibility shows on a timeframe of that many seconds. */
export function visibleOnTimeframe(target: { vis?: DrawingVisibility }, seconds: number): boolean {
  if (!target.vis) return true;
  const { unit, count } = timeframeUnit(seconds);
  const entry = target.vis[unit];
  if (entry === undefined) return true;
  if (entry === false) return false;
  return entry[0] <= count && count <= entry[1];
}

/** (left, right): whether a line runs on past its first and past its second point. */
export function lineExtension(d: Drawing): [boolean, boolean] {
  const left = d.style.extendLeft ?? d.type === "extended";
  const right = d.style.extend ?? (d.type === "ray" || d.type === "extended");
  return [left, right];
}

export interface AlertLine {
  t1: number;
  p1: number;
  t2: number;
  p2: number;
  reach: "both" | "ray" | "segment";
}

const LINE_ALERT_TYPES = new Set(["trend", "ray", "extended", "arrow", "infoline", "angle"]);

/** The sloped line a drawing offers to line alerts, or null. */
export function alertLine(d: Drawing): AlertLine | null {
  if (!LINE_ALERT_TYPES.has(d.type) || d.points.length < 2) return null;
  let [a, b] = [d.points[0]!, d.points[1]!];
  if (a.t === b.t) return null;
  const [left, right] = lineExtension(d);
  // A line that runs on only to the left is a ray from its second point back through its first.
  if (left && !right) [a, b] = [b, a];
  const reach = left && right ? "both" : left || right ? "ray" : "segment";
  return { t1: a.t, p1: a.p, t2: b.t, p2: b.p, reach };
}

export interface DrawingLevelPrice {
  price: number;
  label: string;
}

/** What `drawingLevels` needs of the tool catalogue. */
export interface LevelTools {
  name(type: string): string | undefined;
  /** The tool's default level ratios, for a drawing that has not edited its levels. */
  levels(type: string): readonly number[] | undefined;
}

const PRICE_TYPES = new Set(["hline", "hray", "cross", "pricelabel"]);

function shownRatios(d: Drawing, tools: LevelTools): number[] {
  const own = d.style.levels;
  const ratios = own ? own.filter((l) => l.on).map((l) => l.v) : [...(tools.levels(d.type) ?? [])];
  return ratios.sort((x, y) => x - y);
}

/** A retracement level: 0 at the second point and 1 at the first (swapped by reverse); geometric on log levels. */
export function retracementLevel(d: Drawing, ratio: number, log: boolean): number {
  const a = d.points[0]!.p;
  const b = d.points[1]!.p;
  const [from, to] = d.style.reverse ? [a, b] : [b, a];
  if (log && from > 0 && to > 0) return from * Math.pow(to / from, ratio);
  return from + (to - from) * ratio;
}

/** An extension level: the move from the first to the second point, laid off from the third. */
export function extensionLevel(d: Drawing, ratio: number, log: boolean): number {
  const a = d.points[0]!.p;
  const b = d.points[1]!.p;
  const c = d.points[2]!.p;
  if (log && a > 0 && b > 0 && c > 0) return c * Math.pow(d.style.reverse ? a / b : b / a, ratio);
  return d.style.reverse ? c - (b - a) * ratio : c + (b - a) * ratio;
}

/**
 * The price of a Fibonacci level, as the chart paints it: retracement from the second point back
 * to the first, extension from the third; on log levels when the drawing asks for them.
 */
export function fibLevelPrice(d: Drawing, ratio: number): number {
  const log = d.style.o?.logLevels === true;
  return d.type === "fibext" ? extensionLevel(d, ratio, log) : retracementLevel(d, ratio, log);
}

/** The prices a drawing offers to price alerts, each with its label. */
export function drawingLevels(d: Drawing, tools: LevelTools): DrawingLevelPrice[] {
  if (PRICE_TYPES.has(d.type) && d.points.length > 0) {
    return [{ price: d.points[0]!.p, label: d.style.text || tools.name(d.type) || d.type }];
  }
  if ((d.type === "long" || d.type === "short") && d.points.length >= 4) {
    return [
      { price: d.points[2]!.p, label: "Target" },
      { price: d.points[3]!.p, label: "Stop" },
    ];
  }
  if ((d.type === "fib" && d.points.length >= 2) || (d.type === "fibext" && d.points.length >= 3)) {
    return shownRatios(d, tools).map((r) => ({ price: fibLevelPrice(d, r), label: `Fib ${r}` }));
  }
  return [];
}
