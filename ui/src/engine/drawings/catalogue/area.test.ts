// A frame leaves out the drawings whose tool says they paint wholly beside the plot. Every tool is
// painted here into a context that works out how far left and right its paint reaches (paths,
// boxes, arcs, texts, through any turn or move of the canvas): that reach must lie inside the
// area the tool reports, wherever the drawing lies, or a drawing left out would lose pixels.

import { describe, expect, it } from "vitest";
import { defaultDrawingStyle, type Drawing, type DrawingPoint } from "../model";
import type { DrawingEnv, PaintArea, ToolDef } from "../tools";
import { mayPaintIn } from "./area";
import { allTools } from "./catalogue";
import { T0, testEnv, waveBars } from "./test-env";

const N = 3_000;
const TF = 60;
/** The plot shows the bars from this one on, 7 px apart, over its 900 px. */
const FIRST_SHOWN = 2_800;

/** The left and right x a context's paint reached, through its transforms. */
interface Reach {
  left: number;
  right: number;
}

/** A context that paints nothing and widens `reach` by everything it would paint. */
function reachContext(reach: Reach): CanvasRenderingContext2D {
  let m = [1, 0, 0, 1, 0, 0];
  const stack: number[][] = [];
  const state: Record<string, unknown> = { lineWidth: 1, font: "10px sans-serif", textAlign: "start" };
  const see = (x: number, y: number, r = 0) => {
    const px = m[0]! * x + m[2]! * y + m[4]!;
    const half = Math.max(r, Number(state.lineWidth) || 1) * Math.hypot(m[0]!, m[1]!);
    reach.left = Math.min(reach.left, px - half);
    reach.right = Math.max(reach.right, px + half);
  };
  const box = (x: number, y: number, w: number, h: number) => {
    see(x, y);
    see(x + w, y);
    see(x, y + h);
    see(x + w, y + h);
  };
  const fontPx = () => Number(/(\d+(?:\.\d+)?)px/.exec(String(state.font))?.[1] ?? 10);
  const text = (t: string, x: number, y: number) => {
    // Wider than any face sets these characters, either side of the anchor whatever the alignment.
    const w = [...t].length * fontPx() * 1.2;
    see(x - w, y);
    see(x + w, y);
  };
  const mul = (a: number[]) => {
    const [a0, a1, a2, a3, a4, a5] = a as [number, number, number, number, number, number];
    const [b0, b1, b2, b3, b4, b5] = m as [number, number, number, number, number, number];
    m = [b0 * a0 + b2 * a1, b1 * a0 + b3 * a1, b0 * a2 + b2 * a3, b1 * a2 + b3 * a3, b0 * a4 + b2 * a5 + b4, b1 * a4 + b3 * a5 + b5];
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
    moveTo: (x: number, y: number) => see(x, y),
    lineTo: (x: number, y: number) => see(x, y),
    quadraticCurveTo: (a: number, b: number, x: number, y: number) => (see(a, b), see(x, y)),
    bezierCurveTo: (a: number, b: number, c: number, d: number, x: number, y: number) => (see(a, b), see(c, d), see(x, y)),
    arc: (x: number, y: number, r: number) => see(x, y, Math.abs(r)),
    arcTo: (a: number, b: number, x: number, y: number) => (see(a, b), see(x, y)),
    ellipse: (x: number, y: number, rx: number, ry: number) => see(x, y, Math.max(Math.abs(rx), Math.abs(ry))),
    rect: (x: number, y: number, w: number, h: number) => box(x, y, w, h),
    roundRect: (x: number, y: number, w: number, h: number) => box(x, y, w, h),
    fillRect: (x: number, y: number, w: number, h: number) => box(x, y, w, h),
    strokeRect: (x: number, y: number, w: number, h: number) => box(x, y, w, h),
    fillText: (t: string, x: number, y: number) => text(t, x, y),
    strokeText: (t: string, x: number, y: number) => text(t, x, y),
    drawImage: (...a: number[]) => (a.length >= 5 ? box(a[a.length - 4]!, a[a.length - 3]!, a[a.length - 2]!, a[a.length - 1]!) : see(a[1]!, a[2]!)),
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

/** A drawing of the tool with its points from bar `from` on, `step` bars apart, with a caption and every label shown. */
function drawingOf(tool: ToolDef, from: number, step: number, style: Partial<Drawing["style"]> = {}): Drawing {
  const at = (i: number, k: number): DrawingPoint => ({ t: T0 + (from + i) * TF, p: 100 + 4 * Math.sin(k * 1.7) });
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

/** What the tool reports for the drawing and how far its paint reached. */
function paintOf(tool: ToolDef, d: Drawing, selected = true): { area: PaintArea; reach: Reach } {
  const reach = { left: Infinity, right: -Infinity };
  const env = envOf(reachContext(reach), selected);
  const pts = d.points.map((p) => ({ x: env.x(env.idx(p.t)), y: env.y(p.p) }));
  const area = tool.area!(env, d, pts);
  tool.draw(env, d, pts);
  return { area, reach };
}

/** Where a drawing's first point lies (its bar), and how many bars apart its points are. */
const PLACES: [string, number, number][] = [
  ["far left of the plot", 200, 12],
  ["just left of it", FIRST_SHOWN - 150, 8],
  ["over its left edge", FIRST_SHOWN - 30, 9],
  ["inside it", FIRST_SHOWN + 20, 6],
  ["over its right edge", FIRST_SHOWN + 110, 9],
  ["far right of it, past the newest bar", N + 400, 10],
];

const EVERYWHERE = ["ray", "extended", "hline", "hray", "vline", "cross", "avwap", "avprofile", "vprofile", "cyclic", "timecycles", "sine", "pitchfork", "fibfan", "gannfan", "fibtime"];

describe("the area a drawing may paint in", () => {
  it.each(PLACES)("every tool paints inside the area it reports, a drawing %s", (_name, from, step) => {
    for (const tool of allTools) {
      for (const selected of [false, true]) {
        const d = drawingOf(tool, from, step);
        const { area, reach } = paintOf(tool, d, selected);
        expect(tool.area, `${tool.type} reports an area`).toBeDefined();
        if (area === "everywhere" || reach.left > reach.right) continue;
        expect(reach.left, `${tool.type}${selected ? " selected" : ""}: left of its area`).toBeGreaterThanOrEqual(area.left);
        expect(reach.right, `${tool.type}${selected ? " selected" : ""}: right of its area`).toBeLessThanOrEqual(area.right);
        // The selection's handles (4.5 px circles) lie on its points: inside, with room.
        for (const p of d.points) {
          const x = (p.t - T0) / TF;
          const px = (x - FIRST_SHOWN) * 7 + 0.5;
          expect(px - 8 >= area.left && px + 8 <= area.right, `${tool.type}'s handles`).toBe(true);
        }
      }
    }
  });

  it.each([
    ["far left of the plot is left out", 200, false],
    ["over its left edge is painted", FIRST_SHOWN - 30, true],
    ["inside it is painted", FIRST_SHOWN + 20, true],
    ["over its right edge is painted", FIRST_SHOWN + 110, true],
  ] as const)("a drawing %s, but those reaching the plot's edges always are", (_name, from, painted) => {
    for (const tool of allTools) {
      const { area } = paintOf(tool, drawingOf(tool, from, 9));
      const always = area === "everywhere";
      expect(mayPaintIn(area, 900), tool.type).toBe(painted || always);
      if (EVERYWHERE.includes(tool.type)) expect(always, `${tool.type} reaches the plot's edges`).toBe(true);
    }
  });

  it("most tools far left of the plot are left out", () => {
    const left = allTools.filter((t) => !mayPaintIn(paintOf(t, drawingOf(t, 200, 9)).area, 900));
    expect(left.length).toBeGreaterThan(allTools.length / 2);
  });

  it.each([
    ["extended to the right", { extend: true }],
    ["extended to the left", { extendLeft: true }],
    ["with price tags at the plot's edge", { priceLabels: true }],
    ["with its lines extended", { o: { extendLines: true } }],
  ] as [string, Partial<Drawing["style"]>][])("a line %s far left of the plot is painted", (_name, style) => {
    const tool = allTools.find((t) => t.type === (style.o ? "regression" : "trend"))!;
    expect(paintOf(tool, drawingOf(tool, 200, 9, style)).area).toBe("everywhere");
  });
});
