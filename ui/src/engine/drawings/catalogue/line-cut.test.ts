// The kit's line given the plot: which part of a line it strokes, read off a context that records
// the path instead of painting (the pixels themselves are compared in Chromium by a page test).

import { describe, expect, it } from "vitest";
import type { PixelPoint } from "../tools";
import { line } from "./kit";

interface Stroked {
  from: PixelPoint;
  to: PixelPoint;
}

function recorder(dash: number[], width = 1.5): { c: CanvasRenderingContext2D; strokes: Stroked[] } {
  const strokes: Stroked[] = [];
  let from: PixelPoint = { x: NaN, y: NaN };
  let to: PixelPoint = { x: NaN, y: NaN };
  const c = {
    lineWidth: width,
    getLineDash: () => dash.slice(),
    beginPath: () => undefined,
    moveTo: (x: number, y: number) => void (from = { x, y }),
    lineTo: (x: number, y: number) => void (to = { x, y }),
    stroke: () => void strokes.push({ from, to }),
  };
  return { c: c as unknown as CanvasRenderingContext2D, strokes };
}

const PLOT = { w: 900, h: 400 };
const dist = (p: PixelPoint, q: PixelPoint) => Math.hypot(q.x - p.x, q.y - p.y);

describe("a line cut to the plot", () => {
  const cases: { name: string; a: PixelPoint; b: PixelPoint; dash: number[]; width?: number; expect: "whole" | "none" | "cut" }[] = [
    { name: "a line inside the plot", a: { x: 10, y: 10 }, b: { x: 800, y: 390 }, dash: [6, 4], expect: "whole" },
    { name: "a solid ray far past the plot", a: { x: 100, y: 100 }, b: { x: 9_000, y: 5_000 }, dash: [], expect: "whole" },
    { name: "a solid line wholly out of sight", a: { x: -500, y: -20 }, b: { x: 2_000, y: -30 }, dash: [], expect: "none" },
    { name: "a dashed line wholly out of sight", a: { x: 950, y: -900 }, b: { x: 4_000, y: 300 }, dash: [6, 4], expect: "none" },
    { name: "a wide dashed line whose pen reaches into sight", a: { x: -300, y: -5 }, b: { x: 1_300, y: -5 }, dash: [6, 4], width: 4, expect: "cut" },
    { name: "a dashed ray from a point in sight", a: { x: 100, y: 100 }, b: { x: 9_000, y: 5_000 }, dash: [6, 4], expect: "cut" },
    { name: "a dotted line in from far left", a: { x: -12_345.5, y: 390 }, b: { x: 450, y: 120 }, dash: [2, 3], expect: "cut" },
    { name: "an odd dash list through the plot from far right", a: { x: 8_000, y: 100 }, b: { x: -6_000, y: 310 }, dash: [7, 3, 2, 7, 3, 2], expect: "cut" },
  ];

  it.each(cases)("$name", (k) => {
    const { c, strokes } = recorder(k.dash, k.width);
    line(c, k.a, k.b, PLOT);
    if (k.expect === "none") return expect(strokes).toEqual([]);
    expect(strokes.length).toBe(1);
    const s = strokes[0]!;
    if (k.expect === "whole") return expect(s).toEqual({ from: k.a, to: k.b });
    // On the line, in its direction, no longer than it.
    const len = dist(k.a, k.b);
    const start = dist(k.a, s.from);
    const end = dist(k.a, s.to);
    expect(dist(k.a, s.from) + dist(s.from, k.b)).toBeCloseTo(len, 6);
    expect(dist(k.a, s.to) + dist(s.to, k.b)).toBeCloseTo(len, 6);
    expect(end).toBeGreaterThan(start);
    // The start moved by whole dash periods, so the dashes after it fall where they did.
    const period = k.dash.reduce((x, y) => x + y, 0);
    expect(Math.abs(start / period - Math.round(start / period))).toBeLessThan(1e-6);
    // Both ends stay out of sight (beyond the pen's reach) unless they were the line's own.
    const reach = (k.width ?? 1.5) / 2 + 1;
    const outside = (p: PixelPoint) => p.x < -reach || p.x > PLOT.w + reach || p.y < -reach || p.y > PLOT.h + reach;
    if (start > 0) expect(outside(s.from)).toBe(true);
    if (end < len - 1e-9) expect(outside(s.to)).toBe(true);
    // And every point of the line in sight is kept.
    for (let d = 0; d <= len; d += 0.5) {
      const p = { x: k.a.x + ((k.b.x - k.a.x) * d) / len, y: k.a.y + ((k.b.y - k.a.y) * d) / len };
      if (p.x >= 0 && p.x <= PLOT.w && p.y >= 0 && p.y <= PLOT.h) {
        expect(d).toBeGreaterThanOrEqual(start);
        expect(d).toBeLessThanOrEqual(end);
      }
    }
  });
});
