// A chart keeps its drawings' pixels between frames and paints them again on a tick only when a
// drawing reads the newest bar (`readsNewestBar`). Every tool is painted here into a recording
// context before and after a tick on the newest bar: whenever the painting changes, the tool must
// say that it reads that bar, or a live chart would show it stale.

import { describe, expect, it } from "vitest";
import { defaultDrawingStyle, type Drawing, type DrawingPoint } from "../model";
import type { DrawingEnv, ToolDef } from "../tools";
import { allTools } from "./catalogue";
import { readsNewestBar } from "./kit";
import type { Bars } from "./volume";
import { T0, testEnv } from "./test-env";

const N = 120;
const TF = 60;

function wandering(): Bars {
  let seed = 11;
  const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  const s = { time: new Float64Array(N), open: new Float64Array(N), high: new Float64Array(N), low: new Float64Array(N), close: new Float64Array(N), volume: new Float64Array(N), length: N };
  let p = 100;
  for (let i = 0; i < N; i++) {
    const o = p;
    p += (rnd() - 0.5) * 2;
    s.time[i] = T0 + i * TF;
    s.open[i] = o;
    s.close[i] = p;
    s.high[i] = Math.max(o, p) + rnd();
    s.low[i] = Math.min(o, p) - rnd();
    s.volume[i] = 100 + Math.round(rnd() * 900);
  }
  return s;
}

const num = (v: unknown) => (typeof v === "number" ? String(Math.round(v * 1_000) / 1_000) : typeof v === "string" ? v : typeof v);

/** A context that paints nothing and writes down every call and every setting, numbers rounded. */
function recorder(log: string[]): CanvasRenderingContext2D {
  const state: Record<string, unknown> = {
    measureText: (t: string) => ({ width: t.length * 6, actualBoundingBoxAscent: 8, actualBoundingBoxDescent: 2 }),
    getLineDash: () => [],
    createLinearGradient: () => ({ addColorStop: (...a: unknown[]) => log.push(`stop ${a.map(num).join(" ")}`) }),
    createRadialGradient: () => ({ addColorStop: (...a: unknown[]) => log.push(`stop ${a.map(num).join(" ")}`) }),
    createPattern: () => ({}),
    isPointInPath: () => false,
  };
  return new Proxy(state, {
    get: (t, k: string) => {
      if (k in t) {
        const v = t[k];
        if (typeof v !== "function") return v;
        return (...a: unknown[]) => {
          log.push(`${k} ${a.map(num).join(" ")}`);
          return (v as (...x: unknown[]) => unknown)(...a);
        };
      }
      return (...a: unknown[]) => void log.push(`${k} ${a.map(num).join(" ")}`);
    },
    set: (t, k: string, v) => {
      log.push(`${k}=${num(v)}`);
      t[k] = v;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
}

const envOf = (s: Bars, log: string[]): DrawingEnv => testEnv(recorder(log), s, { idx: (t) => (t - T0) / TF, selected: true });

/**
 * Where the drawing's points lie, as the bars back from the newest its first and last point take,
 * and tools the tick must be seen to change there (a forecast past the newest bar has no verdict yet).
 */
const PLACES: [string, number, number, string[]][] = [
  ["ending on the newest bar", 40, 0, ["avwap", "avprofile", "regression", "vprofile", "forecast", "measure", "daterange"]],
  ["ending before it", 60, 20, ["avwap", "avprofile"]],
  ["reaching past it", 30, -6, ["avwap", "avprofile", "regression", "vprofile", "measure", "daterange"]],
];

function drawingOf(tool: ToolDef, first: number, last: number): Drawing {
  const newest = N - 1;
  const at = (back: number, k: number): DrawingPoint => ({ t: T0 + (newest - back) * TF, p: 100 + 4 * Math.sin(k * 1.7) });
  let points: DrawingPoint[];
  if (tool.seed) {
    points = tool.seed(at(first, 0), { shift: (t, n) => t + n * TF, span: 30, visibleBars: N });
    // A seeded drawing keeps its shape; its last point is moved to where the case wants it.
    const end = points[points.length - 1]!;
    if (points.length > 1) end.t = T0 + (newest - last) * TF;
  } else {
    const count = tool.clicks > 0 ? tool.clicks : tool.clicks === 0 ? 12 : 5;
    points = Array.from({ length: count }, (_, k) => at(count === 1 ? first : first - ((first - last) * k) / (count - 1), k));
  }
  return {
    id: `d-${tool.type}`,
    type: tool.type,
    points,
    style: { ...defaultDrawingStyle, text: "Note", labelsAlways: true, statsAlways: true, ...(tool.statKeys ? { stats: [...tool.statKeys] } : {}) },
  };
}

describe("drawings reading the newest bar", () => {
  it.each(PLACES)("every tool whose painting a tick changes says it reads the newest bar, %s", (_name, first, last, seen) => {
    const changedBy: string[] = [];
    for (const tool of allTools) {
      const s = wandering();
      const d = drawingOf(tool, first, last);
      const paint = () => {
        const log: string[] = [];
        const env = envOf(s, log);
        tool.draw(env, d, d.points.map((p) => ({ x: env.x(env.idx(p.t)), y: env.y(p.p) })));
        return log.join("\n");
      };
      paint();
      const before = paint();
      expect(paint(), `${tool.type} paints the same twice`).toBe(before);
      // A tick: the newest bar moves well past its range and trades three times its volume.
      const k = N - 1;
      s.high[k] = s.high[k]! + 3;
      s.low[k] = s.low[k]! - 3;
      s.close[k] = s.high[k]! - 0.25;
      s.volume[k] = s.volume[k]! * 3;
      const after = paint();
      if (after !== before) {
        changedBy.push(tool.type);
        expect(readsNewestBar(tool, d, (t) => (t - T0) / TF, k), `${tool.type} reads the newest bar`).toBe(true);
      }
    }
    // The check above sees the tools that read bars at all.
    expect(changedBy).toEqual(expect.arrayContaining(seen));
  });

  it("a drawing away from the newest bar does not read it unless its tool reads through to it", () => {
    const byType = new Map(allTools.map((t) => [t.type, t]));
    const idx = (t: number) => (t - T0) / TF;
    const cases: [string, number, boolean][] = [
      ["regression", 20, false],
      ["regression", 0, true],
      ["regression", -3, true],
      ["avwap", 50, true],
      ["avprofile", 50, true],
      ["trend", 0, false],
      ["measure", 0, true],
      ["measure", 5, false],
    ];
    for (const [type, last, reads] of cases) {
      const tool = byType.get(type)!;
      expect(readsNewestBar(tool, drawingOf(tool, 60, last), idx, N - 1), `${type} ending ${last} bars back`).toBe(reads);
    }
  });
});
