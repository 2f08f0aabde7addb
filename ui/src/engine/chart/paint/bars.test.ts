import { describe, expect, it } from "vitest";
import { ChartModel } from "../model/model";
import type { PaintFrame } from "../model/frame";
import { defaultChartTheme } from "../theme";
import { BarScratch, drawBars } from "./bars";
import type { ChartType } from "../view/types";

/** Records what the painters ask of a 2D context: rectangles per path and each fill. */
class RecordingContext {
  fills: { style: string; rects: number[][] }[] = [];
  private rects: number[][] = [];
  fillStyle = "";
  strokeStyle = "";
  lineWidth = 1;
  lineJoin = "";
  lineCap = "";
  beginPath() {
    this.rects = [];
  }
  rect(x: number, y: number, w: number, h: number) {
    this.rects.push([x, y, w, h]);
  }
  fill() {
    this.fills.push({ style: String(this.fillStyle), rects: this.rects });
  }
  moveTo() {}
  lineTo() {}
  stroke() {}
  arc() {}
  ellipse() {}
  closePath() {}
  setLineDash() {}
  save() {}
  restore() {}
  clip() {}
  createLinearGradient() {
    return { addColorStop() {} };
  }
}

const theme = defaultChartTheme();

/** Rising bars at even indices, falling at odd ones. */
function view(n: number, spacing: number, type: ChartType = "candles", body = 2): PaintFrame {
  const v = new ChartModel();
  v.box.w = 664;
  v.box.h = 428;
  v.setMeta({ digits: 2, tfSeconds: 60, gmtOffset: 0, countdown: false, shift: () => 0 });
  const flat = new Float64Array(n * 6);
  for (let i = 0; i < n; i++) {
    const o = 100 + (i % 10);
    const c = i % 2 === 0 ? o + body : o - body;
    flat.set([60 * i, o, Math.max(o, c) + 1, Math.min(o, c) - 1, c, 5 + (i % 3)], i * 6);
  }
  v.setData(flat);
  v.time.spacing = v.time.targetSpacing = spacing;
  v.time.right = v.liveRight();
  v.setChartType(type);
  v.prepareFrame(() => 30);
  return v.frame();
}

function paint(v: PaintFrame): RecordingContext {
  const ctx = new RecordingContext();
  drawBars(ctx as unknown as CanvasRenderingContext2D, v, theme, new BarScratch());
  return ctx;
}

describe("bar painting", () => {
  it("paints rising then falling bars, volume first, one path and one fill each", () => {
    const v = view(500, 8);
    const ctx = paint(v);
    expect(ctx.fills.map((f) => f.style)).toEqual([
      "rgba(79,195,161,0.22)",
      theme.up,
      "rgba(240,106,106,0.22)",
      theme.down,
    ]);
    const visible = v.to - v.from + 1;
    // A wick and a body for each visible bar, split between the two passes: nothing off screen.
    expect(ctx.fills[1]!.rects.length + ctx.fills[3]!.rects.length).toBe(2 * visible);
    expect(ctx.fills[0]!.rects.length + ctx.fills[2]!.rects.length).toBe(visible);
  });

  it("merges bars per device-pixel column under 2 px a bar, one wick-wide line each", () => {
    const v = view(5000, 0.6);
    const ctx = paint(v);
    // Dense mode paints no volume.
    expect(ctx.fills.length).toBe(2);
    const rects = [...ctx.fills[0]!.rects, ...ctx.fills[1]!.rects];
    const columns = new Set(rects.map((r) => r[0]));
    expect(columns.size).toBe(rects.length);
    expect(rects.every((r) => r[2] === 1)).toBe(true);
    // Every pixel column from the first to the last visible bar holds one merged bar.
    const span = v.xOf(v.to) - v.xOf(v.from);
    expect(rects.length).toBeGreaterThanOrEqual(Math.floor(span));
    expect(rects.length).toBeLessThanOrEqual(Math.ceil(span) + 1);
  });

  it("paints a 64 px candle body 72 % wide with an even difference to the wick", () => {
    const v = view(20, 64);
    const ctx = paint(v);
    const widths = new Set(ctx.fills[1]!.rects.map((r) => r[2]));
    expect([...widths].sort((a, b) => a! - b!)).toEqual([1, 45]);
  });

  it("a hollow rising candle is an outline, but filled when its body is under 3 px high", () => {
    const tall = paint(view(40, 16, "hollow", 3));
    const flat = paint(view(40, 16, "hollow", 0.01));
    const risingTall = tall.fills[1]!.rects.length;
    const risingFlat = flat.fills[1]!.rects.length;
    const bars = risingFlat / 2;
    // Wick above and below plus four sides, against one wick and one body.
    expect(risingTall).toBe(6 * bars);
  });

  it("line-like types paint no candles", () => {
    const ctx = paint(view(200, 8, "line"));
    expect(ctx.fills.map((f) => f.style)).toEqual(["rgba(79,195,161,0.22)", "rgba(240,106,106,0.22)"]);
  });
});
