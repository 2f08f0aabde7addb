import { describe, expect, it } from "vitest";
import { defaultDrawingStyle, type Drawing, type DrawingStyle } from "../model";
import type { DrawingEnv, PixelPoint } from "../tools";
import { randomBars } from "../../../../tests/fixtures/fixture-bars";
import { toolByType, toolCatalogue } from "./catalogue";
import { spiralPoints } from "./fib2";
import { forkMedian } from "./forks";
import { furtherLineTools } from "./further-lines";
import { gannRatio } from "./gann";
import { computed, hitRecorded, levelText, recordLine, recordRect, recordStart } from "./kit";
import { regressionFor } from "./lines2";
import { waveLabel } from "./patterns";
import { regressionFit, regressionOfBars, sourceValue } from "./regression";
import { sinePoints } from "./cycles";
import { testEnv } from "./test-env";

type Series = DrawingEnv["s"];

/** Fixture bars as the chart hands them to a tool (columns may be changed by a test). */
const fixture = (n: number): Series => ({ ...randomBars(n) });

interface Stroke {
  style: string;
  width: number;
  dash: number[];
  path: PixelPoint[];
}

/** A canvas stand-in that keeps each stroke's colour, dash and path, and each text written. */
class RecordingContext {
  strokeStyle = "";
  fillStyle = "";
  lineWidth = 1;
  font = "";
  textAlign = "left";
  textBaseline = "alphabetic";
  lineJoin = "round";
  lineCap = "round";
  strokes: Stroke[] = [];
  texts: { text: string; x: number; y: number; style: string }[] = [];
  private dash: number[] = [];
  private path: PixelPoint[] = [];
  private stack: { strokeStyle: string; dash: number[] }[] = [];
  save(): void {
    this.stack.push({ strokeStyle: this.strokeStyle, dash: this.dash });
  }
  restore(): void {
    const s = this.stack.pop();
    if (s) [this.strokeStyle, this.dash] = [s.strokeStyle, s.dash];
  }
  setLineDash(d: number[]): void {
    this.dash = [...d];
  }
  getLineDash(): number[] {
    return [...this.dash];
  }
  beginPath(): void {
    this.path = [];
  }
  moveTo(x: number, y: number): void {
    this.path.push({ x, y });
  }
  lineTo(x: number, y: number): void {
    this.path.push({ x, y });
  }
  arc(x: number, y: number): void {
    this.path.push({ x, y });
  }
  ellipse(x: number, y: number): void {
    this.path.push({ x, y });
  }
  roundRect(): void {}
  closePath(): void {}
  fill(): void {}
  fillRect(): void {}
  stroke(): void {
    this.strokes.push({ style: this.strokeStyle, width: this.lineWidth, dash: this.dash, path: [...this.path] });
  }
  fillText(text: string, x: number, y: number): void {
    this.texts.push({ text, x, y, style: this.fillStyle });
  }
  measureText(t: string): { width: number } {
    return { width: t.length * 6 };
  }
}

/** Bars at x = 10 px apart and prices at 1 px a unit, on a 600 × 400 plot. */
function envOf(s: Series, over: Partial<DrawingEnv> = {}): DrawingEnv & { c: RecordingContext } {
  const scales: Partial<DrawingEnv> = { w: 600, y: (p) => 400 - p, idx: (t) => t, x: (i) => i * 10 };
  return testEnv(new RecordingContext() as unknown as CanvasRenderingContext2D, s, { ...scales, ...over }) as DrawingEnv & { c: RecordingContext };
}

const emptySeries = (): Series => fixture(0);

function drawing(type: string, pts: [number, number][], style: Partial<DrawingStyle> = {}, id = "d1"): Drawing {
  return { id, type, points: pts.map(([t, p]) => ({ t, p })), style: { ...defaultDrawingStyle, ...style } };
}

const pixelsOf = (env: DrawingEnv, d: Drawing) => d.points.map((p) => ({ x: env.x(env.idx(p.t)), y: env.y(p.p) }));

/** Paints a drawing with its tool and gives back what was stroked. */
function paint(d: Drawing, env = envOf(emptySeries())): { env: typeof env; strokes: Stroke[]; pts: PixelPoint[] } {
  const pts = pixelsOf(env, d);
  toolByType(d.type)!.draw(env, d, pts);
  return { env, strokes: env.c.strokes, pts };
}

/** The regression figures worked out the textbook way: means first, then sums of products about them. */
function twoPass(ys: readonly number[]): { slope: number; base: number; dev: number; r: number } {
  const n = ys.length;
  const mk = (n - 1) / 2;
  const my = ys.reduce((a, b) => a + b, 0) / n;
  let sxy = 0;
  let sxx = 0;
  let syy = 0;
  ys.forEach((y, k) => {
    sxy += (k - mk) * (y - my);
    sxx += (k - mk) ** 2;
    syy += (y - my) ** 2;
  });
  const slope = sxy / sxx;
  const base = my - slope * mk;
  const dev = Math.sqrt(ys.reduce((a, y, k) => a + (y - base - slope * k) ** 2, 0) / n);
  return { slope, base, dev, r: sxx > 0 && syy > 0 ? sxy / Math.sqrt(sxx * syy) : 0 };
}

describe("regression channel figures", () => {
  const bars = fixture(400);

  it.each([
    ["close, 40 bars", 10, 49, "close"],
    ["open, 3 bars", 100, 102, "open"],
    ["high, 120 bars", 200, 319, "high"],
    ["low", 50, 90, "low"],
    ["(H + L) / 2", 0, 399, "hl2"],
    ["(H + L + C) / 3", 300, 360, "hlc3"],
    ["(O + H + L + C) / 4", 7, 77, "ohlc4"],
  ] as const)("least squares, deviation and Pearson's r on fixture bars: %s", (_name, u, v, source) => {
    const ys = Array.from({ length: v - u + 1 }, (_, k) => sourceValue(bars, u + k, source));
    const want = twoPass(ys);
    const got = regressionOfBars(bars, u, v, source);
    expect(got.slope).toBeCloseTo(want.slope, 9);
    expect(got.base).toBeCloseTo(want.base, 8);
    expect(got.dev).toBeCloseTo(want.dev, 8);
    expect(got.r).toBeCloseTo(want.r, 9);
    expect(Math.abs(got.r)).toBeLessThanOrEqual(1);
  });

  it.each([
    ["a rising straight line", [3, 5, 7, 9, 11], { slope: 2, base: 3, dev: 0, r: 1 }],
    ["a falling straight line", [10, 9, 8, 7], { slope: -1, base: 10, dev: 0, r: -1 }],
    ["flat values: no correlation", [4, 4, 4, 4], { slope: 0, base: 4, dev: 0, r: 0 }],
    ["a zigzag about a flat line", [1, 3, 1, 3], { slope: 0.4, base: 1.4, dev: Math.sqrt(0.8), r: 0.4472135955 }],
    ["prices in the ten thousands keep their digits", [50_000.01, 50_000.02, 50_000.04], { slope: 0.015, base: 50_000.00833333333, dev: Math.sqrt(1 / 180_000), r: 0.9819805061 }],
  ] as const)("%s", (_name, ys, want) => {
    const got = regressionFit(ys);
    expect(got.slope).toBeCloseTo(want.slope, 9);
    expect(got.base).toBeCloseTo(want.base, 8);
    expect(got.dev).toBeCloseTo(want.dev, 9);
    expect(got.r).toBeCloseTo(want.r, 8);
  });

  it("is a plain line under three bars, and is computed again only when its key changes", () => {
    const s = fixture(60);
    const env = envOf(s);
    expect(regressionFor(env, drawing("regression", [[10, 100], [11, 101]]))).toBeNull();
    const d = drawing("regression", [[30, 100], [12, 101]]);
    const first = regressionFor(env, d)!;
    expect([first.u, first.v]).toEqual([12, 30]);
    expect(regressionFor(env, d)!.fit).toBe(first.fit);
    // A new close on the last bar is a new key.
    s.close[30] = s.close[30]! + 5;
    const second = regressionFor(env, d)!;
    expect(second.fit).not.toBe(first.fit);
    expect(second.fit.slope).toBeGreaterThan(first.fit.slope);
    // Another source is a new key.
    d.style.o = { source: "high" };
    expect(regressionFor(env, d)!.fit).not.toBe(second.fit);
  });

  it("draws the upper, lower and dashed centre lines once each, or only the centre with both deviations off", () => {
    const env = envOf(fixture(60));
    const d = drawing("regression", [[10, 100], [40, 100]], { o: { pearson: true } });
    const { strokes } = paint(d, env);
    expect(strokes.map((s) => [s.style, s.width, s.dash])).toEqual([
      ["#4fc3a1", 1.5, []],
      ["#f06a6a", 1.5, []],
      ["#5aa9e6", 1.5, [5, 4]],
    ]);
    const fit = regressionFor(env, d)!.fit;
    expect(strokes[2]!.path[0]!.y).toBeCloseTo(400 - fit.base, 9);
    expect(strokes[0]!.path[0]!.y).toBeCloseTo(400 - fit.base - 2 * fit.dev, 9);
    expect(env.c.texts.map((t) => t.text)).toEqual([fit.r.toFixed(4)]);
    const off = paint(drawing("regression", [[10, 100], [40, 100]], { o: { useUp: false, useDown: false, pearson: false } }), envOf(env.s)).strokes;
    expect(off.map((s) => s.style)).toEqual(["#5aa9e6"]);
  });
});

describe("catalogue of the further line tools", () => {
  it("makes every line, Fibonacci, Gann, pattern and cycle tool available in catalogue order", () => {
    const types = furtherLineTools.map((t) => t.type);
    expect(types).toHaveLength(35);
    for (const t of types) expect(toolCatalogue.find((e) => e.type === t)?.available, t).toBe(true);
    expect(types.every((t) => toolByType(t) !== undefined)).toBe(true);
  });

  it.each([
    ["infoline", "Info line", "lines", 2, undefined],
    ["regression", "Regression trend", "lines", 2, undefined],
    ["flattop", "Flat top or bottom", "lines", 3, "channel"],
    ["insidefork", "Inside pitchfork", "fib", 3, "pitchfork"],
    ["fibtrendtime", "Trend-based Fibonacci time", "fib", 3, "fibtime"],
    ["pitchfan", "Pitchfan", "fib", 3, "fibfan"],
    ["gannfan", "Gann fan", "fib", 2, "fibfan"],
    ["fibwedge", "Fibonacci wedge", "fib", 3, "fibarcs"],
    ["gannsquare", "Gann square", "fib", 2, "gannbox"],
    ["headshoulders", "Head and shoulders", "patterns", 7, "headshoulders"],
    ["threedrives", "Three drives pattern", "patterns", 7, "wave"],
    ["elliotttri", "Elliott triangle wave (A B C D E)", "patterns", 6, "wave"],
    ["sine", "Sine line", "patterns", 2, undefined],
  ] as const)("%s is named %s in group %s with %d clicks and icon %s", (type, name, group, clicks, icon) => {
    const t = toolByType(type)!;
    expect([t.name, t.group, t.clicks, t.icon]).toEqual([name, group, clicks, icon]);
  });

  it("shows the info line's seven figures always and offers the trend angle four", () => {
    expect(toolByType("infoline")!.stats).toEqual(["price", "percent", "pips", "bars", "time", "distance", "angle"]);
    expect(toolByType("infoline")!.statsAlways).toBe(true);
    expect(toolByType("angle")!.statKeys).toEqual(["price", "percent", "pips", "bars"]);
  });
});

describe("recorded hit geometry", () => {
  it("hits within 6 px of a recorded line and 3 px around a recorded rectangle, as last painted on that chart", () => {
    const env = envOf(emptySeries());
    const other = envOf(emptySeries());
    const d = drawing("fibchannel", []);
    const rec = recordStart(env, d);
    recordLine(rec, [{ x: 0, y: 0 }, { x: 100, y: 0 }]);
    recordRect(rec, 200, 200, -20, -10);
    const hit = (e: DrawingEnv, x: number, y: number) => hitRecorded(e, d, [], x, y);
    expect([hit(env, 50, 6), hit(env, 50, 6.5), hit(env, 106, 0), hit(env, 107, 0)]).toEqual([true, false, true, false]);
    expect([hit(env, 177, 190), hit(env, 176.5, 190), hit(env, 190, 203), hit(env, 190, 203.5)]).toEqual([true, false, true, false]);
    // Another chart of the same drawing has painted nothing yet.
    expect(hit(other, 50, 0)).toBe(false);
    // A fresh paint starts the lists anew.
    recordStart(env, d);
    expect(hit(env, 50, 0)).toBe(false);
  });

  it("keeps a computed value until its key changes", () => {
    const env = envOf(emptySeries());
    const d = drawing("regression", []);
    let made = 0;
    const make = () => ++made;
    expect([computed(env, d, "a", make), computed(env, d, "a", make), computed(env, d, "b", make), computed(env, d, "a", make)]).toEqual([1, 1, 2, 3]);
  });

  it("records a full circle of arcs all round", () => {
    const d = drawing("fibarcs", [[10, 200], [20, 200]], { o: { full: true } });
    const { env, pts } = paint(d);
    // Level 1 of radius 100 around B = (200, 200): the far side, beyond A, is hit as well.
    expect(hitRecorded(env, d, pts, 300, 200)).toBe(true);
    expect(hitRecorded(env, d, pts, 100, 200)).toBe(true);
    d.style.o = { full: false };
    toolByType("fibarcs")!.draw(env, d, pts);
    expect(hitRecorded(env, d, pts, 300, 200)).toBe(false);
  });
});

describe("flat-top and disjoint channels", () => {
  // A = (0, 300), B = (100, 200), C = (50, 100) in pixels
  it.each([
    ["flattop", [{ x: 0, y: 100 }, { x: 100, y: 100 }]],
    ["disjoint", [{ x: 0, y: 0 }, { x: 100, y: 100 }]],
  ] as const)("%s runs its second line as the third point says", (type, second) => {
    const { strokes, pts } = paint(drawing(type, [[0, 100], [10, 200], [5, 300]]));
    expect(strokes.map((s) => s.path)).toEqual([[pts[0], pts[1]], second]);
  });

  it("writes the price at each end of both lines, read off the pixel heights", () => {
    const { env } = paint(drawing("flattop", [[0, 100], [10, 200], [5, 300]], { o: { prices: true } }));
    expect(env.c.texts.map((t) => t.text)).toEqual(["100.00", "200.00", "300.00", "300.00"]);
  });
});

describe("Fibonacci circles", () => {
  it.each([
    ["apart in time and price: an ellipse of their offsets", [[0, 100], [10, 160]], 100, 60],
    ["level in price: circles of their distance", [[0, 100], [10, 101]], Math.hypot(100, 1), Math.hypot(100, 1)],
  ] as const)("%s", (_name, points, rx, ry) => {
    const d = drawing("fibcircles", points.map(([t, p]) => [t, p] as [number, number]), { levels: [{ v: 1, c: "#111111", on: true }] });
    const { env, pts } = paint(d);
    // Level 1's ring passes through A ± (rx, 0) and A ± (0, ry).
    for (const [x, y] of [[rx, 0], [0, ry], [-rx, 0], [0, -ry]]) expect(hitRecorded(env, d, pts, pts[0]!.x + x!, pts[0]!.y + y!), `${x},${y}`).toBe(true);
    // Inside the ring, away from the guide that runs from A to B
    expect(hitRecorded(env, d, pts, pts[0]!.x - rx / 2, pts[0]!.y)).toBe(false);
  });
});

describe("pitchforks", () => {
  const A = { x: 0, y: 100 };
  const B = { x: 100, y: 0 };
  const C = { x: 100, y: 200 };

  it.each([
    ["pitchfork", { x: 0, y: 100 }, { x: 100, y: 100 }],
    ["schiff", { x: 0, y: 50 }, { x: 100, y: 100 }],
    ["modschiff", { x: 50, y: 50 }, { x: 100, y: 100 }],
    ["insidefork", { x: 50, y: 50 }, { x: 100, y: 200 }],
  ] as const)("%s starts its median at %o and runs it through %o", (type, S, P) => {
    const got = forkMedian(type, A, B, C);
    expect(got.S).toEqual(S);
    expect(got.P).toEqual(P);
    expect(got.M).toEqual({ x: 100, y: 100 });
  });

  it("paints its levels in the line colour until they are edited, then in their own colours with texts", () => {
    const pts: [number, number][] = [[0, 300], [10, 400], [10, 200]];
    const plain = paint(drawing("pitchfork", pts, { color: "#123456" }));
    const levelStrokes = plain.strokes.filter((s) => s.dash.length === 0);
    // median and the two level-1 lines, all in the line colour; no level text
    expect(levelStrokes.map((s) => s.style)).toEqual(["#123456", "#123456", "#123456"]);
    expect(plain.env.c.texts).toEqual([]);
    const edited = paint(drawing("pitchfork", pts, { color: "#123456", levels: [{ v: 0.5, c: "#aa0000", on: true }, { v: 1, c: "#00aa00", on: true }] }));
    expect(edited.strokes.filter((s) => s.dash.length === 0).map((s) => s.style)).toEqual(["#123456", "#aa0000", "#aa0000", "#00aa00", "#00aa00"]);
    expect(edited.env.c.texts.map((t) => [t.text, t.style])).toEqual([["0.5", "#aa0000"], ["1", "#00aa00"]]);
  });

  it("runs the inside pitchfork's median through the third point, its levels through the middle of the second and third", () => {
    const { strokes, pts } = paint(drawing("insidefork", [[0, 300], [10, 400], [10, 200]], { o: { extendLines: false } }));
    const [median, up, down] = strokes;
    // S = middle of A and B = (50, 50); through C = (100, 200); E = 2C - S
    expect(median!.path).toEqual([{ x: 50, y: 50 }, { x: 150, y: 350 }]);
    expect(up!.path[0]).toEqual(pts[1]);
    expect(down!.path[0]).toEqual(pts[2]);
  });
});

describe("Gann, wave and cycle texts and curves", () => {
  it.each([
    [0.125, "1/8"],
    [0.25, "1/4"],
    [0.333, "1/3.003"],
    [0.5, "1/2"],
    [1, "1/1"],
    [2, "2/1"],
    [8, "8/1"],
  ])("the Gann fan writes %d as %s", (v, text) => {
    expect(gannRatio(v)).toBe(text);
  });

  it.each([
    [7, ["0", "1", "2", "3", "4", "5"], ["(0)", "(1)", "(2)", "(3)", "(4)", "(5)"]],
    [9, ["0", "1", "2", "3", "4", "5"], ["(0)", "(i)", "(ii)", "(iii)", "(iv)", "(v)"]],
    [8, ["1", "A"], ["1", "A"]],
    [6, ["1", "A"], ["I", "A"]],
    [10, ["2", "B"], ["ii", "b"]],
    [4, ["3", "W"], ["(III)", "(W)"]],
    [0, ["5", "Z"], ["V", "Z"]],
    [13, ["4", "X"], ["(iv)", "(x)"]],
  ] as const)("degree %d writes %o as %o", (degree, labels, want) => {
    expect(labels.map((l) => waveLabel(l, degree))).toEqual(want);
  });

  it("writes the impulse wave's labels by its degree, above the higher and below the lower points", () => {
    const d = drawing("elliott5", [[0, 100], [5, 200], [10, 150], [15, 300], [20, 250], [25, 350]], { o: { degree: "9" } });
    const { env, pts } = paint(d);
    expect(env.c.texts.map((t) => t.text)).toEqual(["(0)", "(i)", "(ii)", "(iii)", "(iv)", "(v)"]);
    // Size 14 is written at 12: above by 13 px, below by 14 px.
    expect(env.c.texts.map((t, i) => t.y - pts[i]!.y)).toEqual([14, -13, 14, -13, 14, -13]);
  });

  it("writes the XABCD retracements on its dotted lines", () => {
    const d = drawing("xabcd", [[0, 100], [5, 200], [10, 150], [15, 180], [20, 120]]);
    const texts = paint(d).env.c.texts.map((t) => t.text);
    // B of XA 50/100, C of AB 30/50, D of BC 60/30
    expect(texts.slice(0, 3)).toEqual(["0.500", "0.600", "2.000"]);
    expect(texts.slice(3)).toEqual(["X", "A", "B", "C", "D"]);
  });

  it("grows the spiral by the golden ratio each quarter turn and stops once it leaves any plot", () => {
    const pts = spiralPoints({ x: 0, y: 0 }, { x: 10, y: 0 }, false, 100, 100);
    const k0 = 64; // t = 0 is the 65th point
    expect(pts[k0]!.x).toBeCloseTo(10, 9);
    expect(Math.hypot(pts[k0 + 16]!.x, pts[k0 + 16]!.y)).toBeCloseTo(10 * 1.618033988749895, 9);
    // a quarter turn on, clockwise on screen: straight down
    expect(pts[k0 + 16]!.y).toBeGreaterThan(0);
    expect(Math.hypot(pts.at(-1)!.x, pts.at(-1)!.y)).toBeLessThanOrEqual(400);
    expect(spiralPoints({ x: 0, y: 0 }, { x: 1, y: 1 }, false, 100, 100)).toEqual([]);
  });

  it("puts the sine line's crest at the first point and its trough at the second", () => {
    const pts = sinePoints({ x: 30, y: 50 }, { x: 60, y: 150 }, 120);
    expect(pts.find((p) => p.x === 30)!.y).toBeCloseTo(50, 9);
    expect(pts.find((p) => p.x === 60)!.y).toBeCloseTo(150, 9);
    expect(pts.find((p) => p.x === 90)!.y).toBeCloseTo(50, 9);
    expect(pts.at(-1)!.x).toBe(120);
    expect(sinePoints({ x: 30, y: 50 }, { x: 32, y: 150 }, 120)).toEqual([]);
  });

  it("writes level texts as ratios or percentages with the level's own text", () => {
    const d = drawing("fibchannel", []);
    expect(levelText(d, { v: 0.618 })).toBe("0.618");
    expect(levelText({ ...d, style: { ...d.style, percent: true } }, { v: 0.61834, t: "key" })).toBe("61.83%  key");
  });
});
