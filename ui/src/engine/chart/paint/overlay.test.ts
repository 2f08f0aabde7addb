import { describe, expect, it } from "vitest";
import { ChartModel } from "../model/model";
import { themeFrom } from "../theme";
import { drawOverlay } from "./overlay";

/** A 2D context that records every call and property set, in order. */
function recordingContext(): { ctx: CanvasRenderingContext2D; ops: string[] } {
  const ops: string[] = [];
  const canvas = { width: 800, height: 400 };
  const ctx = new Proxy({} as Record<string | symbol, unknown>, {
    get: (_, key) => (key === "canvas" ? canvas : key === "measureText" ? () => ({ width: 10 }) : (...args: unknown[]) => void ops.push(`${String(key)}(${args.length})`)),
    set: (_, key) => (ops.push(`${String(key)}=`), true),
  });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, ops };
}

function chart(bars = 50): ChartModel {
  const v = new ChartModel();
  v.box.w = 800;
  v.box.h = 400;
  v.setMeta({ digits: 2, tfSeconds: 3600, gmtOffset: 0, countdown: false, shift: () => 0 });
  const flat = new Float64Array(bars * 6);
  for (let i = 0; i < bars; i++) flat.set([1_704_067_200 + i * 3600, 10 + i, 11 + i, 9 + i, 10.5 + i, 1], i * 6);
  v.setData(flat);
  v.prepareFrame(() => 30);
  return v;
}

const theme = themeFrom({ getPropertyValue: () => "" });

describe("the overlay's paint of a blank canvas", () => {
  it.each([
    ["no pointer, the price pane alone", (_: ChartModel) => {}, false],
    ["no bars", null, false],
    ["the pointer over the plot", (v: ChartModel) => (v.mouse = { x: 100, y: 100 }), true],
    ["another chart's time shown", (v: ChartModel) => (v.overlays.ghostTime = 1_704_067_200 + 20 * 3600), true],
  ] as const)("%s", (_, set, touched) => {
    const v = set ? chart() : chart(0);
    set?.(v);
    const { ctx, ops } = recordingContext();
    expect(drawOverlay(ctx, v.frame(), theme, null, true)).toBe(touched);
    // Left alone, the canvas never sets up its backing store; drawn on, it is never cleared first.
    if (!touched) expect(ops).toEqual([]);
    else expect(ops.some((op) => op.startsWith("clearRect"))).toBe(false);
  });

  it("a canvas that may hold an earlier picture is cleared first, even with nothing to show", () => {
    for (const v of [chart(), chart(0)]) {
      const { ctx, ops } = recordingContext();
      expect(drawOverlay(ctx, v.frame(), theme, null)).toBe(true);
      expect(ops.slice(0, 2)).toEqual(["setTransform(6)", "clearRect(4)"]);
    }
  });
});
