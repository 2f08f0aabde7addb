// A frame leaves out the drawings whose tool says they paint nothing in the plot. Every tool is
// painted here into a context that works out the box of what it paints inside the plot (paths cut
// to the plot, fills as the polygons they fill, boxes, arcs, texts, through any turn or move of the
// canvas): that box must lie inside the area the tool reports, wherever the drawing lies, or a
// drawing left out would lose pixels.

import { describe, expect, it } from "vitest";
import { defaultDrawingStyle, type Drawing, type DrawingPoint } from "../model";
import type { DrawingEnv, PaintArea, PaintReach, ToolDef } from "../tools";
import { mayPaintIn, reachBox, reachMeetsPlot } from "./area";
import { allTools, toolByType } from "./catalogue";
import { defaultLevels } from "./levels";
import { T0, testEnv, waveBars } from "./test-env";

const N = 3_000;
const TF = 60;
/** The plot shows the bars from this one on, 7 px apart, over its 900 px. */
const FIRST_SHOWN = 2_800;
const W = 900;
const H = 400;

/** The box a context's paint reached inside the plot, through its transforms; empty while left is past right. */
interface Reach {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const emptyReach = (): Reach => ({ left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity });

type Pt = [number, number];

/** Adds the part of a box inside the plot. */
function seeBox(reach: Reach, l: number, t: number, r: number, b: number): void {
  l = Math.max(l, 0);
  t = Math.max(t, 0);
  r = Math.min(r, W);
  b = Math.min(b, H);
  if (!(l <= r && t <= b)) return;
  reach.left = Math.min(reach.left, l);
  reach.top = Math.min(reach.top, t);
  reach.right = Math.max(reach.right, r);
  reach.bottom = Math.max(reach.bottom, b);
}

/** The polygon cut to the plot grown by `grow` px, one side of the plot at a time. */
function cutPolygon(poly: Pt[], grow: number): Pt[] {
  let cur = poly;
  const keeps: ((p: Pt) => number)[] = [(p) => p[0] + grow, (p) => W + grow - p[0], (p) => p[1] + grow, (p) => H + grow - p[1]];
  for (const keep of keeps) {
    const next: Pt[] = [];
    cur.forEach((p, i) => {
      const q = cur[(i + 1) % cur.length]!;
      const [a, b] = [keep(p), keep(q)];
      if (a >= 0) next.push(p);
      if (a >= 0 !== b >= 0) next.push([p[0] + ((q[0] - p[0]) * a) / (a - b), p[1] + ((q[1] - p[1]) * a) / (a - b)]);
    });
    cur = next;
  }
  return cur;
}

function seeCut(reach: Reach, poly: Pt[], grow: number): void {
  const cut = cutPolygon(poly, grow);
  if (cut.length === 0) return;
  const xs = cut.map((p) => p[0]);
  const ys = cut.map((p) => p[1]);
  seeBox(reach, Math.min(...xs) - grow, Math.min(...ys) - grow, Math.max(...xs) + grow, Math.max(...ys) + grow);
}

/** A context that paints nothing and widens `reach` by everything it would paint inside the plot. */
function reachContext(reach: Reach): CanvasRenderingContext2D {
  let m = [1, 0, 0, 1, 0, 0];
  const stack: number[][] = [];
  const state: Record<string, unknown> = { lineWidth: 1, font: "10px sans-serif", textAlign: "start" };
  // The path being built: its runs of points (with whether each was closed) and the boxes of its arcs.
  let runs: { pts: Pt[]; closed: boolean }[] = [];
  let blobs: [number, number, number, number][] = [];
  const at = (x: number, y: number): Pt => [m[0]! * x + m[2]! * y + m[4]!, m[1]! * x + m[3]! * y + m[5]!];
  const scale = () => Math.hypot(m[0]!, m[1]!);
  const half = () => (Math.max(1, Number(state.lineWidth) || 1) / 2 + 1) * scale();
  const run = () => runs[runs.length - 1];
  const to = (x: number, y: number) => {
    if (!run()) runs.push({ pts: [], closed: false });
    run()!.pts.push(at(x, y));
  };
  /** An arc's box: its ends and the quarter turns it sweeps past (the whole circle once turned or skewed). */
  const blob = (x: number, y: number, rx: number, ry: number, a0 = 0, a1 = 2 * Math.PI, ccw = false) => {
    const [cx, cy] = at(x, y);
    if (m[1] !== 0 || m[2] !== 0 || Math.abs(a1 - a0) >= 2 * Math.PI) {
      const r = Math.max(rx, ry) * scale();
      blobs.push([cx - r, cy - r, cx + r, cy + r]);
      return;
    }
    if (ccw) [a0, a1] = [a1, a0];
    while (a1 < a0) a1 += 2 * Math.PI;
    const xs: number[] = [];
    const ys: number[] = [];
    const on = (a: number) => {
      xs.push(cx + m[0]! * rx * Math.cos(a));
      ys.push(cy + m[3]! * ry * Math.sin(a));
    };
    on(a0);
    on(a1);
    for (let q = Math.ceil(a0 / (Math.PI / 2)) * (Math.PI / 2); q < a1; q += Math.PI / 2) on(q);
    blobs.push([Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)]);
  };
  const corners = (x: number, y: number, w: number, h: number): Pt[] => [at(x, y), at(x + w, y), at(x + w, y + h), at(x, y + h)];
  const box = (x: number, y: number, w: number, h: number, grow = 0) => seeCut(reach, corners(x, y, w, h), grow);
  const fontPx = () => Number(/(\d+(?:\.\d+)?)px/.exec(String(state.font))?.[1] ?? 10);
  const text = (t: string, x: number, y: number) => {
    // Wider than any face sets these characters, either side of the anchor whatever the alignment and baseline.
    const w = [...t].length * fontPx() * 1.2;
    box(x - w, y - 2 * fontPx(), 2 * w, 4 * fontPx());
  };
  const mul = (a: number[]) => {
    const [a0, a1, a2, a3, a4, a5] = a as [number, number, number, number, number, number];
    const [b0, b1, b2, b3, b4, b5] = m as [number, number, number, number, number, number];
    m = [b0 * a0 + b2 * a1, b1 * a0 + b3 * a1, b0 * a2 + b2 * a3, b1 * a2 + b3 * a3, b0 * a4 + b2 * a5 + b4, b1 * a4 + b3 * a5 + b5];
  };
  const stroke = () => {
    const g = half();
    for (const r of runs) {
      const pts = r.closed && r.pts.length > 2 ? [...r.pts, r.pts[0]!] : r.pts;
      if (pts.length === 1) seeCut(reach, [pts[0]!], g);
      for (let i = 1; i < pts.length; i++) seeCut(reach, [pts[i - 1]!, pts[i]!], g);
    }
    for (const [l, t, r, b] of blobs) seeBox(reach, l - g, t - g, r + g, b + g);
  };
  const fill = () => {
    for (const r of runs) if (r.pts.length > 0) seeCut(reach, r.pts, 1);
    for (const [l, t, r, b] of blobs) seeBox(reach, l, t, r, b);
  };
  const calls: Record<string, (...a: never[]) => unknown> = {
    save: () => void stack.push(m),
    restore: () => void (m = stack.pop() ?? m),
    setTransform: (...a: number[]) => void (m = a.length >= 6 ? a.slice(0, 6) : [1, 0, 0, 1, 0, 0]),
    resetTransform: () => void (m = [1, 0, 0, 1, 0, 0]),
    transform: (...a: number[]) => mul(a),
    translate: (x: number, y: number) => mul([1, 0, 0, 1, x, y]),
    scale: (x: number, y: number) => mul([x, 0, 0, y, 0, 0]),
    rotate: (a: number) => mul([Math.cos(a), Math.sin(a), -Math.sin(a), Math.cos(a), 0, 0]),
    beginPath: () => {
      runs = [];
      blobs = [];
    },
    closePath: () => {
      const r = run();
      if (r) {
        r.closed = true;
        runs.push({ pts: [r.pts[0]!], closed: false });
      }
    },
    moveTo: (x: number, y: number) => void runs.push({ pts: [at(x, y)], closed: false }),
    lineTo: (x: number, y: number) => to(x, y),
    // A curve lies inside the polygon of its control points: the run takes them all.
    quadraticCurveTo: (a: number, b: number, x: number, y: number) => (to(a, b), to(x, y)),
    bezierCurveTo: (a: number, b: number, c: number, d: number, x: number, y: number) => (to(a, b), to(c, d), to(x, y)),
    arc: (x: number, y: number, r: number, a0?: number, a1?: number, ccw?: boolean) => blob(x, y, Math.abs(r), Math.abs(r), a0, a1, ccw),
    arcTo: (a: number, b: number, x: number, y: number) => (to(a, b), to(x, y)),
    ellipse: (x: number, y: number, rx: number, ry: number, turn: number, a0?: number, a1?: number, ccw?: boolean) =>
      turn ? blob(x, y, Math.max(Math.abs(rx), Math.abs(ry)), Math.max(Math.abs(rx), Math.abs(ry))) : blob(x, y, Math.abs(rx), Math.abs(ry), a0, a1, ccw),
    rect: (x: number, y: number, w: number, h: number) => void runs.push({ pts: corners(x, y, w, h), closed: true }),
    roundRect: (x: number, y: number, w: number, h: number) => void runs.push({ pts: corners(x, y, w, h), closed: true }),
    stroke,
    fill,
    fillRect: (x: number, y: number, w: number, h: number) => box(x, y, w, h),
    strokeRect: (x: number, y: number, w: number, h: number) => box(x, y, w, h, half()),
    fillText: (t: string, x: number, y: number) => text(t, x, y),
    strokeText: (t: string, x: number, y: number) => text(t, x, y),
    drawImage: (...a: number[]) => (a.length >= 5 ? box(a[a.length - 4]!, a[a.length - 3]!, a[a.length - 2]!, a[a.length - 1]!) : box(a[1]!, a[2]!, 0, 0)),
    measureText: (t: string) => ({ width: [...t].length * fontPx() * 0.6, actualBoundingBoxAscent: fontPx() * 0.8, actualBoundingBoxDescent: fontPx() * 0.2 }),
    getLineDash: () => [],
    getTransform: () => ({ a: m[0], b: m[1], c: m[2], d: m[3], e: m[4], f: m[5] }),
    createLinearGradient: () => ({ addColorStop: () => undefined }),
    createRadialGradient: () => ({ addColorStop: () => undefined }),
    createPattern: () => ({}),
    isPointInPath: () => false,
  };
  return new Proxy(state, {
    get: (t, k: string) => (k in calls ? calls[k] : k in t ? t[k] : () => undefined),
    set: (t, k: string, v) => {
      t[k] = v;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
}

const bars = waveBars(N);

function envOf(c: CanvasRenderingContext2D, selected: boolean): DrawingEnv {
  return testEnv(c, bars, { idx: (t) => (t - T0) / TF, x: (i) => (i - FIRST_SHOWN) * 7 + 0.5, selected });
}

/**
 * A drawing of the tool with its points from bar `from` on, `step` bars apart, their prices moved
 * by `shift`, with a caption and every label shown.
 */
function drawingOf(tool: ToolDef, from: number, step: number, style: Partial<Drawing["style"]> = {}, shift = 0): Drawing {
  const at = (i: number, k: number): DrawingPoint => ({ t: T0 + (from + i) * TF, p: 100 + shift + 4 * Math.sin(k * 1.7) });
  let points: DrawingPoint[];
  if (tool.seed) points = tool.seed(at(0, 0), { shift: (t, n) => t + n * TF, span: 30, visibleBars: 128 });
  else {
    const count = tool.clicks > 0 ? tool.clicks : tool.clicks === 0 ? 12 : 5;
    points = Array.from({ length: count }, (_, k) => at(k * step, k));
  }
  const text = tool.type === "sticker" ? "🚀" : "A caption of a drawing\nover two lines";
  return {
    id: `d-${tool.type}`,
    type: tool.type,
    points,
    style: { ...defaultDrawingStyle, text, labelsAlways: true, statsAlways: true, ...(tool.statKeys ? { stats: [...tool.statKeys] } : {}), ...style },
  };
}

/** What the tool reports for the drawing and what its paint reached in the plot. */
function paintOf(tool: ToolDef, d: Drawing, selected = true, view: Partial<DrawingEnv> = {}): { area: PaintArea; reach: Reach } {
  const reach = emptyReach();
  const env = { ...envOf(reachContext(reach), selected), ...view };
  // Made as the chart makes it (the bars pattern copies its bars then).
  if (tool.onCreate && !d.data) tool.onCreate(env, d);
  const pts = d.points.map((p) => ({ x: env.x(env.idx(p.t)), y: env.y(p.p) }));
  const area = tool.area!(env, d, pts);
  tool.draw(env, d, pts);
  // The selection's handles (4.5 px circles, 1.5 px pen) on its points, as the chart paints them.
  if (selected) for (const p of pts) seeBox(reach, p.x - 6, p.y - 6, p.x + 6, p.y + 6);
  return { area, reach };
}

const painted = (r: Reach) => r.left <= r.right;

/** Where a drawing's first point lies (its bar), and how many bars apart its points are. */
const PLACES: [string, number, number][] = [
  ["far left of the plot", 200, 12],
  ["just left of it", FIRST_SHOWN - 150, 8],
  ["over its left edge", FIRST_SHOWN - 30, 9],
  ["inside it", FIRST_SHOWN + 20, 6],
  ["over its right edge", FIRST_SHOWN + 110, 9],
  ["far right of it, past the newest bar", N + 400, 10],
];

/** How far a drawing's prices lie from those the plot shows (100 at its middle, 12 px a unit, 400 px high). */
const HEIGHTS: [string, number][] = [
  ["at its height", 0],
  ["over its top edge", 20],
  ["far above it", 60],
  ["over its bottom edge", -20],
  ["far below it", -60],
];

/** Styles that run a drawing's lines, boxes and labels on past its points, with a fill and every option that paints more. */
const REACHING_STYLE: Partial<Drawing["style"]> = {
  extend: true,
  extendLeft: true,
  priceLabels: true,
  fill: true,
  o: { extendLines: true, up: true, b1: true, b3: true, grid: true, full: true, valueArea: true, bg: true, prices: true, upright: true },
};

function withFarLevels(tool: ToolDef): Partial<Drawing["style"]> {
  return tool.levels ? { levels: [...defaultLevels(tool.type), { v: 6, c: "#fff", on: true, t: "far" }, { v: -2.5, c: "#fff", on: true }] } : {};
}

describe("the area a drawing may paint in", () => {
  it.each(PLACES)("every tool paints in the plot only inside the area it reports, a drawing %s", (_name, from, step) => {
    for (const tool of allTools) {
      expect(tool.area, `${tool.type} reports an area`).toBeDefined();
      for (const [height, shift] of HEIGHTS) {
        for (const style of [{}, REACHING_STYLE, withFarLevels(tool)]) {
          for (const selected of [false, true]) {
            const d = drawingOf(tool, from, step, style, shift);
            const { area, reach } = paintOf(tool, d, selected);
            if (!painted(reach)) continue;
            const what = `${tool.type} ${height}${selected ? " selected" : ""} ${JSON.stringify(style).slice(0, 60)}`;
            expect(mayPaintIn(area, W, H), `${what}: paints in the plot`).toBe(true);
            if (area === "everywhere") continue;
            expect(reach.left, `${what}: left of its area`).toBeGreaterThanOrEqual(area.left);
            expect(reach.right, `${what}: right of its area`).toBeLessThanOrEqual(area.right);
            expect(reach.top, `${what}: above its area`).toBeGreaterThanOrEqual(area.top);
            expect(reach.bottom, `${what}: below its area`).toBeLessThanOrEqual(area.bottom);
          }
        }
      }
    }
  });

  it.each([
    ["far left of the plot", 200, 0],
    ["far right of it, past the newest bar", N + 2_000, 0],
    ["far above it", FIRST_SHOWN + 20, 400],
    ["far below it", FIRST_SHOWN + 20, -400],
  ] as const)("a drawing %s is left out unless it paints in the plot", (_name, from, shift) => {
    for (const tool of allTools) {
      for (const style of [{}, REACHING_STYLE]) {
        const { area, reach } = paintOf(tool, drawingOf(tool, from, 9, style, shift), false);
        expect(mayPaintIn(area, W, H), `${tool.type} ${JSON.stringify(style).slice(0, 40)}`).toBe(painted(reach));
      }
    }
  });

  it.each([
    ["over its left edge", FIRST_SHOWN - 30, 0],
    ["inside it", FIRST_SHOWN + 20, 0],
    ["over its right edge", FIRST_SHOWN + 110, 0],
    ["over its top edge", FIRST_SHOWN + 20, 20],
    ["over its bottom edge", FIRST_SHOWN + 20, -20],
  ] as const)("a drawing %s is painted", (_name, from, shift) => {
    for (const tool of allTools) expect(mayPaintIn(paintOf(tool, drawingOf(tool, from, 9, {}, shift)).area, W, H), tool.type).toBe(true);
  });

  it("no tool reads or sets anything of the canvas while working out its area", () => {
    // A frame puts the canvas's settings back only after the drawings it paints, not after those
    // it leaves out: what an area changed would reach the next drawing.
    const touched: string[] = [];
    const canvas = new Proxy({} as Record<string, unknown>, {
      get: (_t, k) => {
        touched.push(`read ${String(k)}`);
        return () => undefined;
      },
      set: (_t, k) => {
        touched.push(`set ${String(k)}`);
        return true;
      },
    }) as unknown as CanvasRenderingContext2D;
    for (const tool of allTools) {
      for (const [place, from, step] of PLACES) {
        for (const style of [{}, REACHING_STYLE, withFarLevels(tool)]) {
          const d = drawingOf(tool, from, step, style);
          if (tool.onCreate && !d.data) tool.onCreate(envOf(reachContext(emptyReach()), false), d);
          const env = envOf(canvas, false);
          touched.length = 0;
          tool.area!(env, d, d.points.map((p) => ({ x: env.x(env.idx(p.t)), y: env.y(p.p) })));
          expect(touched, `${tool.type} ${place} ${JSON.stringify(style).slice(0, 40)}`).toEqual([]);
        }
      }
    }
  });

  it.each(PLACES)("the area from the box of a drawing's points alone is the area from its points, a drawing %s", (_name, from, step) => {
    for (const tool of allTools) {
      for (const [height, shift] of HEIGHTS) {
        for (const style of [{}, REACHING_STYLE, withFarLevels(tool)]) {
          for (const selected of [false, true]) {
            const d = drawingOf(tool, from, step, style, shift);
            const env = envOf(reachContext(emptyReach()), selected);
            if (tool.onCreate && !d.data) tool.onCreate(env, d);
            // The box as the chart finds it: the places of the first and last times and of the lowest and highest prices.
            const ts = d.points.map((p) => p.t);
            const ps = d.points.map((p) => p.p);
            const xs = [Math.min(...ts), Math.max(...ts)].map((t) => env.x(env.idx(t)));
            const ys = [Math.min(...ps), Math.max(...ps)].map((p) => env.y(p));
            const box = { left: Math.min(...xs), right: Math.max(...xs), top: Math.min(...ys), bottom: Math.max(...ys) };
            const quick = tool.areaOfBox!(env, d, () => box);
            if (quick === null) continue;
            const pts = d.points.map((p) => ({ x: env.x(env.idx(p.t)), y: env.y(p.p) }));
            expect(quick, `${tool.type} ${height}${selected ? " selected" : ""} ${JSON.stringify(style).slice(0, 60)}`).toEqual(tool.area!(env, d, pts));
          }
        }
      }
    }
  });

  it.each([
    // Lines running on to the plot's edges, parts at the bars' prices, lines over the whole plot.
    ...["ray", "extended", "hline", "channel", "regression", "avwap", "avprofile", "pitchfork", "fibfan"].map((t) => [t, "needs its points"] as const),
    ...["rect", "ellipse", "brush", "text", "triangle", "long", "daterange"].map((t) => [t, "tells from the box"] as const),
    ["cyclic", "paints everywhere"] as const,
  ])("%s %s", (type, what) => {
    const tool = toolByType(type)!;
    const env = envOf(reachContext(emptyReach()), false);
    const quick = tool.areaOfBox!(env, drawingOf(tool, FIRST_SHOWN, 9), () => ({ left: 10, top: 10, right: 20, bottom: 20 }));
    if (what === "needs its points") expect(quick).toBeNull();
    else if (what === "paints everywhere") expect(quick).toBe("everywhere");
    else expect(mayPaintIn(quick!, W, H)).toBe(true);
  });

  it("most tools far left of the plot are left out", () => {
    const left = allTools.filter((t) => !mayPaintIn(paintOf(t, drawingOf(t, 200, 9)).area, W, H));
    expect(left.length).toBeGreaterThan(allTools.length / 2);
  });
});

/** A point `bar` bars from the plot's first and `price` units from its middle (100). */
const pt = (bar: number, price: number): DrawingPoint => ({ t: T0 + (FIRST_SHOWN + bar) * TF, p: 100 + price });

/**
 * The plot shows prices from 83.3 to 116.7 and bars 0 to 128 of it; a line runs on 2,600 px past
 * its second point (`far`). A second view shows prices 150 units higher, far above the bars.
 */
const HIGHER: Partial<DrawingEnv> = { y: (p) => 200 - (p - 250) * 12 };

describe("which drawings a frame paints", () => {
  it.each([
    // tool, where, its points, style, the view, in view
    ["trend", "inside the plot", [pt(10, 0), pt(40, 5)], {}, {}, true],
    ["trend", "far left of it", [pt(-900, 0), pt(-880, 5)], {}, {}, false],
    ["trend", "above it", [pt(10, 200), pt(40, 205)], {}, {}, false],
    ["trend", "below it", [pt(10, -200), pt(40, -205)], {}, {}, false],
    ["trend", "left of it, extended on through it", [pt(-300, 0), pt(-280, 0.1)], { extend: true }, {}, true],
    ["trend", "left of it, extended on over it", [pt(-300, 0), pt(-280, 3)], { extend: true }, {}, false],
    ["ray", "left of it, reaching in", [pt(-300, -10), pt(-200, -9)], {}, {}, true],
    ["ray", "left of it, passing above it", [pt(-300, 0), pt(-280, 3)], {}, {}, false],
    ["ray", "left of it, passing below it", [pt(-300, 0), pt(-280, -3)], {}, {}, false],
    ["ray", "left of it, pointing away from it", [pt(-300, 0), pt(-320, 0)], {}, {}, false],
    ["ray", "far left, running out short of it", [pt(-900, 0), pt(-880, 0)], {}, {}, false],
    ["ray", "right of it, pointing back through it", [pt(400, 0), pt(380, 0)], {}, {}, true],
    ["extended", "left of it, passing below it", [pt(-300, 0), pt(-280, -3)], {}, {}, false],
    ["extended", "right of it, reaching back in", [pt(300, 0), pt(320, 0.05)], {}, {}, true],
    ["hline", "far left, at a price in view", [pt(-900, 5)], {}, {}, true],
    ["hline", "far left, above it", [pt(-900, 40)], {}, {}, false],
    ["hline", "inside, below it", [pt(10, -40)], {}, {}, false],
    ["hray", "far left, at a price in view", [pt(-900, 5)], {}, {}, true],
    ["hray", "far left, above it", [pt(-900, 40)], {}, {}, false],
    ["vline", "inside, at a price far above it", [pt(10, 90)], {}, {}, true],
    ["vline", "far left", [pt(-900, 0)], {}, {}, false],
    ["cross", "far left, at a price in view", [pt(-900, 0)], {}, {}, true],
    ["cross", "inside, at a price far above it", [pt(10, 90)], {}, {}, true],
    ["cross", "far left and far above", [pt(-900, 90)], {}, {}, false],
    ["fibfan", "left of it, its fan reaching in", [pt(-300, -30), pt(-280, -28.25)], {}, {}, true],
    ["fibfan", "left of it, its fan over it", [pt(-300, 20), pt(-280, 23)], {}, {}, false],
    ["fibfan", "far above it, a level below 0 turning a ray back down through it", [pt(-30, 167), pt(-20, 187)], { text: "", levels: [{ v: 0.5, c: "#fff", on: true }, { v: -1, c: "#fff", on: true }] }, {}, true],
    ["fibfan", "far above it, its levels above 0", [pt(-30, 167), pt(-20, 187)], { text: "", levels: [{ v: 0.5, c: "#fff", on: true }, { v: 1, c: "#fff", on: true }] }, {}, false],
    ["gannfan", "left of it, its fan under it", [pt(-300, -150), pt(-280, -153)], {}, {}, false],
    ["pitchfork", "left of it, reaching in", [pt(-300, 0), pt(-280, 1), pt(-280, -1)], {}, {}, true],
    ["pitchfork", "left of it, over it", [pt(-300, 20), pt(-280, 23), pt(-280, 22)], {}, {}, false],
    // Its median climbs on the prices and falls on a log scale, steeply: run on, it falls through the plot.
    ["pitchfork", "far above a log scale, falling through it", [pt(-10, 0), pt(-9, -80), pt(-9, 90)], { text: "" }, { y: (p) => -1_500 - Math.log(p / 100) * 30 }, true],
    // Schiff's median starts at the first point's time: from there it runs on to the right, into the plot.
    ["schiff", "far left, its median running on into it", [pt(-300, 0), pt(-280, 1), pt(-300, -1)], { text: "" }, {}, true],
    ["fibtime", "left of it, its zones reaching in", [pt(-300, 0), pt(-280, 0)], {}, {}, true],
    ["fibtime", "far left, its zones short of it", [pt(-2_000, 0), pt(-1_990, 0)], {}, {}, false],
    ["sine", "far left, at its height", [pt(-900, 2), pt(-890, -2)], {}, {}, true],
    ["sine", "far left, above it", [pt(-900, 40), pt(-890, 30)], {}, {}, false],
    ["timecycles", "far left, below it", [pt(-900, -40), pt(-890, -40)], {}, {}, false],
    ["cyclic", "far left", [pt(-900, 0), pt(-890, 0)], {}, {}, true],
    ["rect", "far left, extended right at a height in view", [pt(-900, 2), pt(-880, -2)], { extend: true }, {}, true],
    ["rect", "far left, extended right above it", [pt(-900, 200), pt(-880, 190)], { extend: true }, {}, false],
    ["regression", "points above it, on bars in view", [pt(10, 40), pt(60, 40)], {}, {}, true],
    ["regression", "on bars in view, the view higher", [pt(10, 0), pt(60, 0)], {}, HIGHER, false],
    // Fitted over a whole wave of the bars from a trough, the lines are level; over half of one, they climb.
    ["regression", "left of it, over the bars there", [pt(-304, 0), pt(-260, 0)], {}, {}, false],
    ["regression", "left of it, its lines extended on through it", [pt(-304, 0), pt(-260, 0)], { o: { extendLines: true } }, {}, true],
    ["regression", "left of it, its lines extended on above it", [pt(-304, 0), pt(-282, 0)], { o: { extendLines: true } }, {}, false],
    ["avwap", "anchored far back, its line in view", [pt(-900, 0)], {}, {}, true],
    ["avwap", "anchored far back, the view higher", [pt(-900, 150)], {}, HIGHER, false],
    ["vprofile", "over bars in view, its points above it", [pt(10, 40), pt(60, 40)], {}, {}, true],
    ["vprofile", "far left", [pt(-900, 0), pt(-880, 0)], {}, {}, false],
  ] as [string, string, DrawingPoint[], Partial<Drawing["style"]>, Partial<DrawingEnv>, boolean][])("%s %s", (type, _where, points, style, view, inView) => {
    const tool = toolByType(type)!;
    const d: Drawing = { id: "d", type, points, style: { ...defaultDrawingStyle, ...style } };
    const { area, reach } = paintOf(tool, d, false, view);
    expect(painted(reach), "paints in the plot").toBe(inView);
    expect(mayPaintIn(area, W, H), "is painted").toBe(inView);
    // What the chart keeps of it leaves it to its area.
    const kept = {} as PaintReach;
    tool.reach!(envOf(reachContext(emptyReach()), false), d, kept);
    if (inView) expect(reachMeetsPlot(kept, { ...envOf(reachContext(emptyReach()), false), ...view }), "meets the plot").toBe(true);
  });
});

/**
 * Views of the same bars beside the one `envOf` gives: bars closer and farther apart, scrolled
 * either way, prices higher, squeezed and stretched, a smaller plot.
 */
const VIEWS: [string, Partial<DrawingEnv>][] = [
  ["as it is", {}],
  ["bars 2 px apart", { x: (i) => (i - FIRST_SHOWN) * 2 + 0.5 }],
  ["bars 40 px apart", { x: (i) => (i - FIRST_SHOWN) * 40 + 0.5 }],
  ["scrolled 300 bars back", { x: (i) => (i - FIRST_SHOWN + 300) * 7 + 0.5 }],
  ["scrolled past the newest bar", { x: (i) => (i - N + 60) * 7 + 0.5 }],
  ["prices 60 higher", { y: (p) => 200 - (p - 160) * 12 }],
  ["prices squeezed", { y: (p) => 200 - (p - 100) * 1.5 }],
  ["prices stretched", { y: (p) => 200 - (p - 100) * 30 }],
  ["prices stretched far", { y: (p) => 200 - (p - 100) * 80 }],
  ["scrolled to the first bar", { x: (i) => (i + 20) * 7 + 0.5 }],
  ["a smaller plot", { w: 500, h: 250 }],
  ["a log scale", { y: (p) => 200 - Math.log(Math.max(p, 1e-12) / 100) * 1_200 }],
  ["a log scale from near 0", { y: (p) => 200 - Math.log(Math.max(p, 1e-12) / 40) * 300 }],
];

/**
 * Styles beside those of the area's tests: no caption (the least room beside the points), lines
 * not run on or run on one way, price tags on a line, a caption of many short lines.
 */
function reachStyles(tool: ToolDef): Partial<Drawing["style"]>[] {
  const bare = { text: "", o: { extendLines: false } };
  const sides = [{ extend: true }, { extendLeft: true }, { o: { extendLines: true } }].map((s) => ({ ...bare, ...s }));
  return [{}, REACHING_STYLE, withFarLevels(tool), bare, ...sides, { ...bare, priceLabels: true }, { ...withFarLevels(tool), ...bare }, { text: "-\n".repeat(80) }];
}

function reachOf(tool: ToolDef, d: Drawing): PaintReach {
  const r = {} as PaintReach;
  tool.reach!(envOf(reachContext(emptyReach()), false), d, r);
  return r;
}

describe("the reach a chart keeps of a drawing", () => {
  it.each([...PLACES, ["before the first bar", -60, 12], ["far before it", -20_000, 9]] as const)("holds the area its tool reports in every view, a drawing %s", (_name, from, step) => {
    for (const tool of allTools) {
      expect(tool.reach, `${tool.type} reports a reach`).toBeDefined();
      for (const [height, shift] of HEIGHTS) {
        for (const style of reachStyles(tool)) {
          const d = drawingOf(tool, from, step, style, shift);
          if (tool.onCreate && !d.data) tool.onCreate(envOf(reachContext(emptyReach()), false), d);
          // Found once, in the first view, as a chart finds it.
          const reach = reachOf(tool, d);
          for (const [view, over] of VIEWS) {
            const env = { ...envOf(reachContext(emptyReach()), false), ...over };
            const area = tool.area!(env, d, d.points.map((p) => ({ x: env.x(env.idx(p.t)), y: env.y(p.p) })));
            if (!mayPaintIn(area, env.w, env.h)) continue;
            const what = `${tool.type} ${height}, ${view}, ${JSON.stringify(style).slice(0, 60)}`;
            expect(reachMeetsPlot(reach, env), `${what}: meets the plot`).toBe(true);
            if (area === "everywhere") continue;
            const box = reachBox(reach, env, { left: 0, top: 0, right: 0, bottom: 0 });
            expect(box.left, `${what}: left of its reach`).toBeLessThanOrEqual(area.left);
            expect(box.right, `${what}: right of its reach`).toBeGreaterThanOrEqual(area.right);
            expect(box.top, `${what}: above its reach`).toBeLessThanOrEqual(area.top);
            expect(box.bottom, `${what}: below its reach`).toBeGreaterThanOrEqual(area.bottom);
          }
        }
      }
    }
  });

  // Lines across the plot, and lines running on past their points both ways.
  const ACROSS = ["cross", "hline", "hray", "timecycles", "sine", "cyclic", "extended"];
  // Lines running on one way: these drawings' points climb to the right; their rays, fans and the
  // pitchfork's median (forks' medians run on by default) run on up and to the right, the pitch
  // fan's rays and the other forks' medians down as well.
  const RIGHT_UP = ["ray", "fibfan", "gannfan", "pitchfork"];
  const RIGHT_DOWN = ["pitchfan", "schiff", "modschiff", "insidefork"];
  it.each([
    // The anchored tools reach through the newest bar.
    ["far left of the plot", -20_000, 0, [...ACROSS, ...RIGHT_UP, ...RIGHT_DOWN, "avprofile", "avwap"]],
    // The tools over the bars take points past the newest bar to it, which lies by the plot here.
    ["far right of it, past the newest bar", N + 20_000, 0, [...ACROSS, "avprofile", "avwap", "regression", "vprofile"]],
    // Parts over the plot's height, at the bars' prices, or off the points by what they set.
    ["far above it", FIRST_SHOWN + 20, 4_000, ["cross", "cyclic", "extended", ...RIGHT_DOWN, "vline", "channel", "fib", "fibext", "fibchannel", "fibtime", "fibtrendtime", "regression", "vprofile", "avprofile", "avwap", "barspattern"]],
  ] as const)("leaves out a drawing %s but for tools that may reach the plot from anywhere there", (_name, from, shift, reaching) => {
    const meeting = allTools.filter((tool) => {
      const d = drawingOf(tool, from, 9, {}, shift);
      if (tool.onCreate && !d.data) tool.onCreate(envOf(reachContext(emptyReach()), false), d);
      return reachMeetsPlot(reachOf(tool, d), envOf(reachContext(emptyReach()), false));
    });
    expect(meeting.map((t) => t.type).sort()).toEqual([...reaching].sort());
  });

  it("meets the plot when its points cannot be placed", () => {
    const tool = toolByType("rect")!;
    const reach = reachOf(tool, { id: "d", type: "rect", points: [pt(10, 0), { t: NaN, p: 100 }], style: { ...defaultDrawingStyle } });
    expect(reachMeetsPlot(reach, envOf(reachContext(emptyReach()), false))).toBe(true);
  });
});
