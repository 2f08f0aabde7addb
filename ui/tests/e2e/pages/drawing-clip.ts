// Test page of the lines the drawing kit cuts to the plot before stroking: each line, and each
// tool drawn dashed with its points far out of sight, is painted twice on a canvas laid out as a
// chart lays its price plot (moved in from the corner and clipped to it), once cut and once as the
// whole length, and the two pictures are compared pixel by pixel.

import "../../../src/kit/fonts";
import { defaultDrawingStyle, type Drawing } from "../../../src/engine/drawings/model";
import type { PixelPoint } from "../../../src/engine/drawings/tools";
import { allTools } from "../../../src/engine/drawings/catalogue/catalogue";
import { line } from "../../../src/engine/drawings/catalogue/kit";
import { T0, testEnv, waveBars } from "../../../src/engine/drawings/catalogue/test-env";

/** The plot's place on the canvas and its size (the test environment's 900 x 400). */
const LEFT = 30;
const TOP = 20;
const W = 900;
const H = 400;

export interface LineCase {
  a: PixelPoint;
  b: PixelPoint;
  dash: number[];
  offset?: number;
  width?: number;
  cap?: CanvasLineCap;
}

export interface Compared {
  /** Pixels the reference painted (not transparent). */
  painted: number;
  differing: number;
  /** Pixels differing by more than 8 of 255 in a channel. */
  plain: number;
  /** The largest difference of one channel, the colours weighed by their opacity. */
  worst: number;
}

function canvas(): CanvasRenderingContext2D {
  const el = document.createElement("canvas");
  el.width = W + 2 * LEFT;
  el.height = H + 2 * TOP;
  const c = el.getContext("2d", { willReadFrequently: true })!;
  c.translate(LEFT, TOP);
  c.beginPath();
  c.rect(0, 0, W, H);
  c.clip();
  return c;
}

function compare(a: CanvasRenderingContext2D, b: CanvasRenderingContext2D): Compared {
  const x = a.getImageData(0, 0, a.canvas.width, a.canvas.height).data;
  const y = b.getImageData(0, 0, b.canvas.width, b.canvas.height).data;
  let painted = 0;
  let differing = 0;
  let plain = 0;
  let worst = 0;
  for (let i = 0; i < x.length; i += 4) {
    if (x[i + 3]! > 0) painted++;
    // Colours weighed by their opacity: the colour of a nearly clear pixel says next to nothing.
    let d = Math.abs(x[i + 3]! - y[i + 3]!);
    for (let k = 0; k < 3; k++) d = Math.max(d, Math.round(Math.abs(x[i + k]! * x[i + 3]! - y[i + k]! * y[i + 3]!) / 255));
    if (d > 0) differing++;
    if (d > 8) plain++;
    worst = Math.max(worst, d);
  }
  return { painted, differing, plain, worst };
}

function pen(c: CanvasRenderingContext2D, k: LineCase): void {
  c.strokeStyle = "#5aa9e6";
  c.lineWidth = k.width ?? 1.5;
  c.lineCap = k.cap ?? "round";
  c.setLineDash(k.dash);
  c.lineDashOffset = k.offset ?? 0;
}

/** Each line stroked whole and through the kit with the plot given. */
function lines(cases: LineCase[]): Compared[] {
  return cases.map((k) => {
    const whole = canvas();
    pen(whole, k);
    whole.beginPath();
    whole.moveTo(k.a.x, k.a.y);
    whole.lineTo(k.b.x, k.b.y);
    whole.stroke();
    const cut = canvas();
    pen(cut, k);
    line(cut, k.a, k.b, { w: W, h: H });
    return compare(whole, cut);
  });
}

const N = 400;

/**
 * A context on which the kit strokes every line whole: it answers a read of the line dash with an
 * empty list (so no line is cut) that carries the real dash along, and given that list back, as
 * kept settings are put back, it sets the real dash again. The canvas below dashes as before.
 */
function dashBlind(c: CanvasRenderingContext2D): CanvasRenderingContext2D {
  type Carried = number[] & { real?: number[] };
  return new Proxy(c, {
    get: (t, k) => {
      if (k === "getLineDash") return () => Object.assign([], { real: t.getLineDash() });
      if (k === "setLineDash") return (d: Carried) => t.setLineDash(d.real ?? d);
      const v = Reflect.get(t, k, t) as unknown;
      return typeof v === "function" ? (v as (...a: unknown[]) => unknown).bind(t) : v;
    },
    set: (t, k, v) => Reflect.set(t, k, v, t),
  });
}

/**
 * Each tool dashed, its points (prices, bars from the start) spread far beyond the plot as a
 * chart zoomed in on it shows them, painted cut and whole.
 */
function tools(points: [number, number][]): { type: string; compared: Compared }[] {
  const s = waveBars(N);
  const out: { type: string; compared: Compared }[] = [];
  for (const tool of allTools) {
    if (tool.clicks === 0 || tool.picture) continue;
    const count = tool.clicks > 0 ? tool.clicks : 4;
    const d: Drawing = {
      id: `clip-${tool.type}`,
      type: tool.type,
      points: Array.from({ length: count }, (_, i) => ({ t: T0 + points[i % points.length]![0] * 60, p: points[i % points.length]![1] })),
      style: { ...defaultDrawingStyle, dash: 1, extend: true, extendLeft: true },
    };
    const paint = (c: CanvasRenderingContext2D) => {
      const env = testEnv(c, s);
      tool.draw(env, d, d.points.map((p) => ({ x: env.x(env.idx(p.t)), y: env.y(p.p) })));
    };
    const whole = canvas();
    paint(dashBlind(whole));
    const cut = canvas();
    paint(cut);
    out.push({ type: tool.type, compared: compare(whole, cut) });
  }
  return out;
}

declare global {
  interface Window {
    drawingClip: { lines: typeof lines; tools: typeof tools };
  }
}
window.drawingClip = { lines, tools };
