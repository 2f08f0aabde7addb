// The chart puts back only the canvas settings a drawing may leave changed; every tool is painted
// here (being made, finished, selected, with texts, statistics and labels) into a context that
// notes what it is asked outside any real save of the tool's own.

import { describe, expect, it } from "vitest";
import { defaultDrawingStyle, type Drawing, type DrawingPoint } from "../model";
import type { ToolDef } from "../tools";
import { CANVAS_SETTINGS, CanvasSettings, fontsKept, keepSettings, knownFont, putSettingsBack, restoreCanvas, setFont, settingsKept } from "./canvas-settings";
import { allTools } from "./catalogue";
import { T0, testEnv, waveBars } from "./test-env";

/** Calls that change the transform or the clip, which a drawing may only make inside a save. */
const TURNS = new Set(["translate", "rotate", "scale", "transform", "setTransform", "resetTransform", "clip", "reset"]);

/**
 * A context painting nothing that reports what was set or called outside a save, and any text
 * written or measured in a font other than the one the kit takes the canvas to have (a save's
 * restore brings its font back, as a canvas's does).
 */
function watcher(out: string[]): CanvasRenderingContext2D {
  let depth = 0;
  const fonts: unknown[] = [];
  const checkFont = () => {
    const known = knownFont(ctx);
    if (known !== null && known !== own.font) out.push(`text in ${String(own.font)} where the kit takes the font to be ${known}`);
  };
  const own: Record<string, unknown> = {
    font: "10px sans-serif",
    measureText: (t: string) => (checkFont(), { width: t.length * 6, actualBoundingBoxAscent: 8, actualBoundingBoxDescent: 2 }),
    fillText: () => checkFont(),
    strokeText: () => checkFont(),
    getLineDash: () => [],
    createLinearGradient: () => ({ addColorStop: () => undefined }),
    createRadialGradient: () => ({ addColorStop: () => undefined }),
    createPattern: () => ({}),
    isPointInPath: () => false,
    save: () => {
      depth++;
      fonts.push(own.font);
    },
    restore: () => {
      if (--depth < 0) out.push("restore past the chart's own save");
      else own.font = fonts.pop();
    },
  };
  const ctx = new Proxy(own, {
    get: (t, k: string) => {
      if (k === "depth") return depth;
      if (k in t) return t[k];
      return () => {
        if (depth === 0 && TURNS.has(k)) out.push(`${k}()`);
      };
    },
    set: (t, k: string, v) => {
      if (depth === 0 && !(CANVAS_SETTINGS as readonly string[]).includes(k)) out.push(`${k}=`);
      // A kept part reads its font only when setFont changes it; any other font set would stay.
      if (k === "font" && !fontsKept()) out.push("font set other than through setFont in a kept part");
      t[k] = v;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
  return ctx;
}

const N = 80;

function drawingOf(tool: ToolDef, count: number): Drawing {
  const at = (k: number): DrawingPoint => ({ t: T0 + (10 + 9 * k) * 60, p: 100 + 4 * Math.sin(k * 1.7) });
  const points = tool.seed ? tool.seed(at(0), { shift: (t, n) => t + n * 60, span: 30, visibleBars: N }) : Array.from({ length: count }, (_, k) => at(k));
  return {
    id: `d-${tool.type}-${count}`,
    type: tool.type,
    points,
    style: { ...defaultDrawingStyle, text: "Note\nsecond", dash: 1, labelsAlways: true, statsAlways: true, priceLabels: true, midPoint: true, ...(tool.statKeys ? { stats: [...tool.statKeys] } : {}) },
  };
}

describe("the canvas a drawing leaves behind", () => {
  it("every tool changes the transform and the clip only inside a save of its own, and only the settings the chart puts back outside one", () => {
    const faults: string[] = [];
    for (const tool of allTools) {
      const full = tool.clicks > 0 ? tool.clicks : 6;
      for (const count of new Set([1, Math.min(2, full), full]))
        for (const selected of [false, true]) {
          const out: string[] = [];
          const c = watcher(out);
          const env = testEnv(c, waveBars(N), { selected });
          const d = drawingOf(tool, count);
          // Taken as the chart takes them before painting its drawings, so the kit knows the font.
          new CanvasSettings().take(c);
          tool.draw(env, d, d.points.map((p) => ({ x: env.x(env.idx(p.t)), y: env.y(p.p) })));
          if ((c as unknown as { depth: number }).depth !== 0) out.push("a save left open");
          const known = knownFont(c);
          if (known !== null && known !== c.font) out.push(`left in ${c.font} where the kit takes the font to be ${known}`);
          if (settingsKept() !== 0) out.push("kept settings not put back");
          for (const f of new Set(out)) faults.push(`${tool.type} (${count} points${selected ? ", selected" : ""}): ${f}`);
        }
    }
    expect(faults).toEqual([]);
  });

  it("puts back every setting it takes", () => {
    const c: Record<string, unknown> = {};
    let dash: number[] = [2, 3];
    Object.assign(c, { font: "500 11px serif", fillStyle: "#010203", strokeStyle: "#040506", lineWidth: 3, lineCap: "round", lineJoin: "bevel", miterLimit: 4, lineDashOffset: 1, globalAlpha: 0.5, textAlign: "right", textBaseline: "top" });
    c.getLineDash = () => dash.slice();
    c.setLineDash = (d: number[]) => void (dash = d.slice());
    const before = { ...c };
    const state = new CanvasSettings();
    state.take(c as unknown as CanvasRenderingContext2D);
    // Drawings change the font through setFont only.
    for (const k of CANVAS_SETTINGS) if (k !== "font") c[k] = k === "globalAlpha" ? 1 : typeof c[k] === "number" ? 7 : "changed";
    setFont(c as unknown as CanvasRenderingContext2D, "changed");
    expect(c.font).toBe("changed");
    dash = [];
    state.putBack(c as unknown as CanvasRenderingContext2D);
    for (const k of CANVAS_SETTINGS) expect(c[k], k).toEqual(before[k]);
    expect(dash).toEqual([2, 3]);
  });

  it("a kept part reads the font only to change it, and puts back the font it began with; a font is read once and set only when it changes", () => {
    let font = "500 11px serif";
    let reads = 0;
    let sets = 0;
    const c = {
      get font() {
        reads++;
        return font;
      },
      set font(v: string) {
        sets++;
        font = v;
      },
      getLineDash: () => [],
      setLineDash: () => undefined,
      restore: () => undefined,
    } as unknown as CanvasRenderingContext2D;
    // `taken`: the chart took the canvas's settings before the drawings, so the kit knows its font.
    const cases: { name: string; paint: () => void; reads: number; sets?: number; taken?: boolean }[] = [
      { name: "no font change", paint: () => (keepSettings(c), keepSettings(c), putSettingsBack(c), putSettingsBack(c)), reads: 0, sets: 0 },
      { name: "inner change", paint: () => (keepSettings(c), keepSettings(c), setFont(c, "1px a"), setFont(c, "2px a"), putSettingsBack(c), putSettingsBack(c)), reads: 1 },
      { name: "inner change, taken", paint: () => (keepSettings(c), keepSettings(c), setFont(c, "1px a"), setFont(c, "2px a"), putSettingsBack(c), putSettingsBack(c)), reads: 0, sets: 3, taken: true },
      { name: "the font it has, taken", paint: () => (keepSettings(c), setFont(c, "500 11px serif"), setFont(c, "500 11px serif"), putSettingsBack(c)), reads: 0, sets: 0, taken: true },
      { name: "one font twice, taken", paint: () => (keepSettings(c), setFont(c, "1px a"), setFont(c, "1px a"), putSettingsBack(c)), reads: 0, sets: 2, taken: true },
      { name: "one font twice", paint: () => (keepSettings(c), setFont(c, "1px a"), setFont(c, "1px a"), putSettingsBack(c)), reads: 1, sets: 3 },
      {
        name: "changes at both depths",
        paint: () => {
          keepSettings(c);
          setFont(c, "1px a");
          keepSettings(c);
          setFont(c, "2px a");
          putSettingsBack(c);
          expect(font).toBe("1px a");
          putSettingsBack(c);
        },
        reads: 2,
      },
      { name: "change after an inner part", paint: () => (keepSettings(c), keepSettings(c), putSettingsBack(c), setFont(c, "3px a"), putSettingsBack(c)), reads: 1 },
    ];
    for (const k of cases) {
      // A restore of a tool's own save may bring any font back: the kit forgets the font.
      restoreCanvas(c);
      if (k.taken) new CanvasSettings().take(c);
      reads = 0;
      sets = 0;
      k.paint();
      expect(font, k.name).toBe("500 11px serif");
      expect(reads, k.name).toBe(k.reads);
      if (k.sets !== undefined) expect(sets, k.name).toBe(k.sets);
      expect(settingsKept(), k.name).toBe(0);
      expect(fontsKept(), k.name).toBe(true);
    }
  });
});
