// What a drawing tool is to the chart: how many points its drawings take, how they are seeded,
// painted and hit. The chart view creates and edits drawings through these definitions only.

import type { ContractMath } from "../markets/contract";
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

/**
 * The box of the plot, in CSS px, holding all a drawing paints in it as the chart is now (empty,
 * left past right, when it paints nothing there), with all it paints beside its shape;
 * "everywhere" when it may paint all over the plot wherever its points lie.
 */
export type PaintArea = { left: number; top: number; right: number; bottom: number } | "everywhere";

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
}

export { allTools, toolByType } from "./catalogue/catalogue";
import { toolByType } from "./catalogue/catalogue";

/** The catalogue as `drawingLevels` reads it. */
export const levelTools = {
  name: (type: string) => toolByType(type)?.name,
  levels: (type: string) => toolByType(type)?.levels,
};
