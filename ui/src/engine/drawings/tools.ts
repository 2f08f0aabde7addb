// What a drawing tool is to the chart: how many points its drawings take, how they are seeded,
// painted and hit. The chart view creates and edits drawings through these definitions only.

import type { ContractMath } from "../markets/contract";
import type { Drawing, DrawingPoint } from "./model";
import { toolInfo } from "./tool-names";

export { toolInfo, toolInfos, type ToolInfo } from "./tool-names";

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
  s: { time: Float64Array; open: Float64Array; high: Float64Array; low: Float64Array; close: Float64Array; volume: Float64Array; length: number };
  pip: number;
  when(time: number): string;
  contract: ContractMath | null;
  bg: string;
  text: string;
  up: string;
  down: string;
  selected: boolean;
}

/** A box in the plot, in its CSS px. */
export interface PixelBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * The box of the plot, in CSS px, holding all a drawing paints in it as the chart is now (empty,
 * left past right, when it paints nothing there), with all it paints beside its shape;
 * "everywhere" when it may paint all over the plot wherever its points lie.
 */
export type PaintArea = { left: number; top: number; right: number; bottom: number } | "everywhere";

/**
 * What of a drawing's area holds however the view moves, found from its points' times and prices
 * and the bars: a frame tells from it with a few multiplications whether the drawing may paint in
 * the plot, before placing any of its points. The box from the bar (fractional index) of its
 * earliest point to that of its latest and from its lowest price to its highest, widened to the
 * bars from `barFrom` to `barTo` its parts over the bars take, with its parts that run on past
 * the plot's left or right side, or its top or bottom, grown by room in CSS px: `pad`, and
 * `perBar` times a bar's width, `perSpread` times the points' spread across and up, `perPlot`
 * times the plot's width and height.
 */
export interface PaintReach {
  from: number;
  to: number;
  low: number;
  high: number;
  barFrom: number;
  barTo: number;
  left: boolean;
  right: boolean;
  up: boolean;
  down: boolean;
  pad: number;
  perBar: number;
  perSpread: number;
  perPlot: number;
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
  /**
   * Which of the chart's bars its figures read: those from its first to its last point, or
   * everything from its first point through the newest bar. A chart paints such a drawing again
   * when a tick changes a bar it reads.
   */
  bars?: "between" | "toNewest";
  seed?(point: DrawingPoint, help: SeedHelp): DrawingPoint[];
  normalize?(drawing: Drawing, handle: number): void;
  onCreate?(env: DrawingEnv, drawing: Drawing): void;
  draw(env: DrawingEnv, drawing: Drawing, pts: PixelPoint[]): void;
  hit(env: DrawingEnv, drawing: Drawing, pts: PixelPoint[], x: number, y: number): boolean;
  /** Where in the plot the drawing may paint (its handles when selected included); a frame leaves it out when that is nowhere. */
  area?(env: DrawingEnv, drawing: Drawing, pts: readonly PixelPoint[]): PaintArea;
  /**
   * `area` from the box the drawing's points span alone (`boxOf` finds it), or null when the tool
   * needs the points themselves: a frame tries it first, as finding that box costs less than
   * placing every point.
   */
  areaOfBox?(env: DrawingEnv, drawing: Drawing, boxOf: (drawing: Drawing) => PixelBox): PaintArea | null;
  /**
   * Fills `out` with a reach holding every area `area` reports for the drawing as it is on these
   * bars, in any view. A chart keeps it while the drawing and the bars stay as they are.
   */
  reach?(env: DrawingEnv, drawing: Drawing, out: PaintReach): void;
}

// The tools' code is a file of its own (the catalogue), loaded once a chart has drawings to paint
// or once the page is idle: most of a window's start has no drawing to paint, and that file is a
// large part of the chart's code. Until it is in, `toolByType` knows no tool; the page names the
// tools from `toolInfo` meanwhile.

let lookup: ((type: string) => ToolDef | undefined) | null = null;
let loading: Promise<void> | null = null;
const listeners = new Set<() => void>();

/** The tool of `type`, or undefined for an unknown type or while the catalogue is not in. */
export function toolByType(type: string): ToolDef | undefined {
  return lookup?.(type);
}

/** Whether the catalogue is in (`toolByType` knows every built tool). */
export function toolsLoaded(): boolean {
  return lookup !== null;
}

/** Loads the catalogue, once; resolves when it is in. */
export function loadTools(): Promise<void> {
  return (loading ??= import("./catalogue/catalogue").then(
    () => {},
    (e: unknown) => {
      // asked for again by the next chart that waits for it
      loading = null;
      throw e;
    },
  ));
}

/** Calls `fn` once the catalogue is in (never when it is in already); returns the call that stops it. */
export function onToolsLoaded(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** The catalogue hands in its lookup as it loads. */
export function provideTools(fn: (type: string) => ToolDef | undefined): void {
  if (lookup) return;
  lookup = fn;
  for (const l of [...listeners]) l();
  listeners.clear();
}

/** The catalogue as `drawingLevels` reads it. */
export const levelTools = {
  name: (type: string) => toolInfo(type)?.name,
  levels: (type: string) => toolInfo(type)?.levels,
};
