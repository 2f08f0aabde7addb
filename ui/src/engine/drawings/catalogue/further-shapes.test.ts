import { describe, expect, it } from "vitest";
import { defaultDrawingStyle, type Drawing, type DrawingStyle } from "../model";
import type { DrawingEnv } from "../tools";
import { toolByType, toolCatalogue } from "./catalogue";
import { arrowOutline, quadThrough, rotatedCorners, sectorOutline } from "./figures";
import { copyBars, forecastText, ghostCandles, GHOST_LEG_MAX, PATTERN_MAX_BARS } from "./forecast";
import { furtherShapeTools } from "./further-shapes";
import { fitPicture, PictureCache, type PictureSource } from "./image";
import { DEFAULT_TABLE, tableCells } from "./notes";
import { buildProfile, liveProfile, pocOf, profileRows, profileToNewest, rangeToNewest, refreshNewest, sourcePrice, valueArea, vwapBand, vwapRun, type Bars } from "./volume";
import { hitShapes, recordLine, recordStart } from "./kit";
import { recordBox, textBubble } from "./shape-kit";

interface Bar {
  o: number;
  h: number;
  l: number;
  c: number;
  v: number;
}

function barsOf(list: Bar[]): Bars {
  const col = (f: (b: Bar) => number) => Float64Array.from(list, f);
  return {
    time: Float64Array.from(list, (_, i) => 1_000 + i * 60),
    open: col((b) => b.o),
    high: col((b) => b.h),
    low: col((b) => b.l),
    close: col((b) => b.c),
    volume: col((b) => b.v),
    length: list.length,
  };
}

/** A seeded wandering series with some bars of no volume. */
function fixture(n: number): Bar[] {
  let seed = 7;
  const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  let p = 100;
  return Array.from({ length: n }, (_, i) => {
    const o = p;
    const c = o + (rnd() - 0.5) * 2;
    p = c;
    return { o, h: Math.max(o, c) + rnd(), l: Math.min(o, c) - rnd(), c, v: i % 7 === 3 ? 0 : Math.round(100 + rnd() * 900) };
  });
}

/** A canvas context that paints nothing and remembers the texts written. */
function fakeContext(texts: string[] = []): CanvasRenderingContext2D {
  const target: Record<string, unknown> = {
    measureText: (t: string) => ({ width: t.length * 6 }),
    fillText: (t: string) => texts.push(t),
  };
  return new Proxy(target, {
    get: (t, k: string) => (k in t ? t[k] : () => undefined),
    set: (t, k: string, v) => ((t[k] = v), true),
  }) as unknown as CanvasRenderingContext2D;
}

function envOf(s: Bars, over: Partial<DrawingEnv> = {}): DrawingEnv {
  return {
    c: fakeContext(),
    w: 800,
    h: 400,
    fmt: (p) => p.toFixed(2),
    y: (p) => 400 - p,
    idx: (t) => (t - 1_000) / 60,
    x: (i) => i * 4,
    s,
    pip: 0.01,
    when: String,
    contract: null,
    bg: "#000000",
    text: "#ffffff",
    up: "#4fc3a1",
    down: "#f06a6a",
    selected: false,
    ...over,
  };
}

const drawing = (type: string, points: [number, number][], style: Partial<DrawingStyle> = {}): Drawing => ({
  id: `d-${type}`,
  type,
  points: points.map(([t, p]) => ({ t, p })),
  style: { ...defaultDrawingStyle, ...style },
});

describe("the further shape, text, volume and forecasting tools in the catalogue", () => {
  it.each([
    ["avwap", "Anchored VWAP", "measure", 1],
    ["vprofile", "Fixed range volume profile", "measure", 2],
    ["avprofile", "Anchored volume profile", "measure", 1],
    ["highlighter", "Highlighter", "shapes", 0],
    ["arrowmarker", "Arrow marker", "shapes", 2],
    ["arrowup", "Arrow mark up", "shapes", 1],
    ["arrowdown", "Arrow mark down", "shapes", 1],
    ["rotrect", "Rotated rectangle", "shapes", 3],
    ["path", "Path", "shapes", -1],
    ["polyline", "Polyline", "shapes", -1],
    ["circle", "Circle", "shapes", 2],
    ["arc", "Arc", "shapes", 3],
    ["curve", "Curve", "shapes", 3],
    ["dcurve", "Double curve", "shapes", 4],
    ["sector", "Sector", "measure", 3],
    ["note", "Note", "text", 1],
    ["pricenote", "Price note", "text", 2],
    ["callout", "Callout", "text", 2],
    ["comment", "Comment", "text", 1],
    ["signpost", "Signpost", "text", 1],
    ["flag", "Flag mark", "text", 1],
    ["sticker", "Sticker", "text", 1],
    ["table", "Table", "text", 1],
    ["image", "Image", "text", 1],
    ["forecast", "Position forecast", "measure", 2],
    ["ghostfeed", "Ghost feed", "measure", -1],
    ["barspattern", "Bars pattern", "measure", 2],
  ])("%s is %s in group %s with %d clicks, and available", (type, name, group, clicks) => {
    const t = toolByType(type)!;
    expect([t.name, t.group, t.clicks]).toEqual([name, group, clicks]);
    expect(toolCatalogue.find((e) => e.type === type)?.available).toBe(true);
  });

  it("are 27 tools, each painting on bars without throwing and recording what a pointer may hit", () => {
    expect(furtherShapeTools).toHaveLength(27);
    const s = barsOf(fixture(60));
    for (const t of furtherShapeTools) {
      const env = envOf(s);
      const pts: [number, number][] = [[1_000 + 10 * 60, 110], [1_000 + 30 * 60, 90], [1_000 + 40 * 60, 104], [1_000 + 50 * 60, 96]];
      const n = t.clicks > 0 ? t.clicks : 4;
      const d = drawing(t.type, pts.slice(0, n));
      if (t.seed) d.points = t.seed(d.points[0]!, { shift: (time, k) => time + k * 60, span: 40, visibleBars: 60 });
      t.onCreate?.(env, d);
      const px = d.points.map((p) => ({ x: env.x(env.idx(p.t)), y: env.y(p.p) }));
      expect(() => t.draw(env, d, px), t.type).not.toThrow();
      const first = px[0]!;
      // Every tool but the picture answers somewhere on or next to what it drew.
      let any = false;
      for (let dx = -40; dx <= 200 && !any; dx += 2) for (let dy = -80; dy <= 80 && !any; dy += 2) any = t.hit(env, d, px, first.x + dx, first.y + dy);
      expect(any, t.type).toBe(true);
    }
  });
});

describe("recorded hit geometry", () => {
  it.each([
    [10, 10, true], // inside the box
    [2.1, 10, true], // 2.9 px left of it
    [1.9, 10, false], // 3.1 px left of it
    [50, 105.9, true], // 5.9 px below the line
    [50, 106.1, false],
    [200, 100, false],
  ])("a point at (%d, %d) hits: %s", (x, y, hit) => {
    const env = envOf(barsOf([]));
    const d = drawing("note", [[0, 0]]);
    const g = recordStart(env, d);
    recordBox(g, 5, 5, 20, 20);
    recordLine(g, [{ x: 30, y: 100 }, { x: 90, y: 100 }]);
    expect(hitShapes(g, x, y)).toBe(hit);
  });

  it("a paint starts the geometry afresh, and the bubble records its box", () => {
    const env = envOf(barsOf([]));
    const d = drawing("note", [[0, 0]], { size: 12 });
    const g = recordStart(env, d);
    recordBox(g, 0, 0, 1, 1);
    const fresh = recordStart(env, d);
    expect(fresh.rects).toEqual([]);
    // "Hi" is 12 px in the fake font: 28 px wide, one row of 16 px + 8.
    const box = textBubble(env, fresh, d, "Hi", 100, 50, 0, 0.5, "#000", "#fff");
    expect(box).toEqual({ x: 100, y: 38, w: 28, h: 24 });
    expect(fresh.rects).toEqual([box]);
  });
});

describe("volume profile", () => {
  // Bins by index; the value area's growth table: [bins, share, poc, low, high].
  it.each([
    [[1, 2, 10, 2, 1], 70, 2, 2, 3], // equal neighbours: the upper one
    [[1, 2, 10, 2, 1], 80, 2, 1, 3], // then the larger lower one
    [[5, 1, 10, 3, 1], 70, 2, 2, 4], // the larger upper, then a tie of 1 and 1 goes up too
    [[5, 1, 10, 3, 1], 71, 2, 1, 4], // past the top a missing neighbour counts -1
    [[5, 1, 10, 3, 1], 80, 2, 0, 4],
    [[0, 0, 4, 4, 0], 70, 2, 2, 3], // a tie for the largest: the first is the point of control
    [[3, 3, 3], 100, 0, 0, 2],
    [[9, 1], 50, 0, 0, 0],
  ])("bins %j at %d %%: POC %d, area %d..%d", (bins, share, poc, low, high) => {
    const va = valueArea(bins, share);
    expect(va.poc).toBe(pocOf(bins));
    expect([va.poc, va.low, va.high]).toEqual([poc, low, high]);
  });

  it.each([
    [300, 200],
    [200, 200],
    [28, 28],
    [4.4, 4],
    [1, 4],
    [0, 4],
  ])("%d rows are %d rows", (asked, used) => {
    expect(profileRows(asked)).toBe(used);
    const p = buildProfile(barsOf(fixture(30)), 0, 29, asked)!;
    expect(p.bins).toHaveLength(used);
  });

  it("spreads each bar's volume evenly over its bins; a bar of no volume counts 1", () => {
    const s = barsOf([
      { o: 0, h: 10, l: 0, c: 10, v: 100 }, // every bin of 4
      { o: 1, h: 2, l: 1, c: 2, v: 0 }, // bin 0 only, weight 1
      { o: 9, h: 9.9, l: 7.6, c: 9, v: 30 }, // bins 3 and 3 (7.6 / 2.5 = 3.04)
    ]);
    const p = buildProfile(s, 0, 2, 4)!;
    expect([p.lo, p.hi]).toEqual([0, 10]);
    expect(Array.from(p.bins)).toEqual([26, 25, 25, 55]);
    expect(buildProfile(s, 1, 1, 4)).toBeNull();
    const flat = barsOf([{ o: 1, h: 1, l: 1, c: 1, v: 5 }, { o: 1, h: 1, l: 1, c: 1, v: 5 }]);
    expect(buildProfile(flat, 0, 1, 10)).toBeNull();
  });

  it("the anchored profile takes a tick of the newest bar without counting the older bars again", () => {
    const list = fixture(400);
    const s = barsOf(list);
    const first = liveProfile(null, s, 10, 28)!;
    expect(Array.from(first.shown.bins)).toEqual(Array.from(buildProfile(s, 10, 399, 28)!.bins));
    // A tick inside the bar's range and with more volume.
    const last = s.length - 1;
    s.close[last] = (s.high[last]! + s.low[last]!) / 2;
    s.volume[last] = s.volume[last]! + 500;
    const next = liveProfile(first, s, 10, 28)!;
    expect(next.closed).toBe(first.closed);
    const fresh = buildProfile(s, 10, last, 28)!;
    next.shown.bins.forEach((v, i) => expect(v).toBeCloseTo(fresh.bins[i]!, 9));
  });

  it("a fixed range ending on the newest bar takes its ticks without counting the older bars again, and equals a fresh count", () => {
    const s = barsOf(fixture(300));
    const last = s.length - 1;
    const hold = rangeToNewest(s, 40);
    const olderLo = hold.olderLo;
    const olderHi = hold.olderHi;
    // Ticks inside the range, one past its high (the older bars counted again), one more inside.
    const ticks: [string, number, number][] = [
      ["inside", s.high[last]!, s.low[last]!],
      ["more volume", s.high[last]!, s.low[last]!],
      ["a new high of the range", olderHi + 3, s.low[last]!],
      ["a new low of the range", olderHi + 3, olderLo - 2],
      ["inside the wider range", olderHi + 3, olderLo - 2],
    ];
    for (const [name, high, low] of ticks) {
      s.high[last] = high;
      s.low[last] = low;
      s.volume[last] = s.volume[last]! + 250;
      const before = hold.closed;
      const p = profileToNewest(hold, s, 40, 28)!;
      const fresh = buildProfile(s, 40, last, 28)!;
      expect([p.lo, p.hi, Array.from(p.bins)], name).toEqual([fresh.lo, fresh.hi, Array.from(fresh.bins)]);
      if (before && !name.startsWith("a new")) expect(hold.closed, name).toBe(before);
    }
  });

  it("an anchored profile drawing is counted once for a chart's bar, however often it is painted", () => {
    const s = barsOf(fixture(200));
    const env = envOf(s);
    const d = drawing("avprofile", [[1_000 + 20 * 60, 100]]);
    const tool = toolByType("avprofile")!;
    let reads = 0;
    const low = s.low;
    // Count reads of the older bars' lows: only a fresh count goes over them.
    s.low = new Proxy(low, {
      get: (t, k) => {
        if (typeof k === "string" && /^\d+$/.test(k) && Number(k) < 199) reads++;
        const v = Reflect.get(t, k, t);
        return typeof v === "function" ? v.bind(t) : v;
      },
    });
    tool.draw(env, d, [{ x: 80, y: 300 }]);
    const once = reads;
    expect(once).toBeGreaterThan(0);
    for (let i = 0; i < 5; i++) {
      s.close[199] = s.close[199]! + 0.01;
      s.volume[199] = s.volume[199]! + 10;
      tool.draw(env, d, [{ x: 80, y: 300 }]);
    }
    expect(reads).toBe(once);
  });
});

describe("anchored VWAP", () => {
  it("matches a plain running calculation, bands included, with a bar of no volume weighing 1", () => {
    const list = fixture(120);
    const s = barsOf(list);
    const from = 17;
    const run = vwapRun(s, from, "hlc3")!;
    let sw = 0;
    let sxw = 0;
    let sx2w = 0;
    for (let k = from; k < list.length; k++) {
      const b = list[k]!;
      const x = (b.h + b.l + b.c) / 3;
      const w = b.v === 0 ? 1 : b.v;
      sw += w;
      sxw += x * w;
      sx2w += x * x * w;
      const v = sxw / sw;
      const dev = Math.sqrt(Math.max(0, sx2w / sw - v * v));
      expect(run.vwap[k - from]).toBeCloseTo(v, 9);
      expect(run.dev[k - from]).toBeCloseTo(dev, 9);
    }
  });

  it.each([
    ["dev", 100, 2, 1, [102, 98]],
    ["dev", 100, 2, 2.5, [105, 95]],
    ["pct", 200, 9, 1, [202, 198]],
    ["pct", 200, 9, 0, [200, 200]],
  ])("band of %s around %d (deviation %d) at %d: %j", (mode, vwap, dev, mult, band) => {
    const [up, down] = vwapBand(vwap, dev, mult, mode);
    expect(up).toBeCloseTo(band[0]!, 9);
    expect(down).toBeCloseTo(band[1]!, 9);
  });

  it.each(["hlc3", "close", "hl2", "ohlc4"])("a tick refreshes the newest %s value alone, as a full count would give it", (source) => {
    const s = barsOf(fixture(80));
    const run = vwapRun(s, 5, source)!;
    s.close[79] = s.close[79]! + 0.7;
    s.high[79] = Math.max(s.high[79]!, s.close[79]!);
    s.volume[79] = 0;
    refreshNewest(s, run, source);
    const full = vwapRun(s, 5, source)!;
    expect(run.vwap[74]).toBeCloseTo(full.vwap[74]!, 9);
    expect(run.dev[74]).toBeCloseTo(full.dev[74]!, 9);
    expect(sourcePrice(s, 79, source)).toBeGreaterThan(0);
  });
});

describe("forecasting tools", () => {
  it("a bars pattern over 800 bars copies the first 500, and its points take the copy's open and close", () => {
    const list = fixture(1_000);
    const s = barsOf(list);
    expect(copyBars(s, 100, 899)).toHaveLength(2 + 4 * PATTERN_MAX_BARS);
    const env = envOf(s);
    const d = drawing("barspattern", [[1_000 + 900 * 60, 1], [1_000 + 100 * 60, 2]]);
    toolByType("barspattern")!.onCreate!(env, d);
    expect(d.data).toHaveLength(2 + 4 * 500);
    expect(d.data!.slice(0, 2)).toEqual([list[100]!.o, list[599]!.c]);
    expect(d.data!.slice(2, 6)).toEqual([list[100]!.o, list[100]!.h, list[100]!.l, list[100]!.c]);
    expect(d.data!.slice(-4)).toEqual([list[599]!.o, list[599]!.h, list[599]!.l, list[599]!.c]);
    expect(d.points.map((p) => p.p)).toEqual([list[100]!.o, list[599]!.c]);
    expect(d.points[0]!.t).toBeLessThan(d.points[1]!.t);
  });

  it("a ghost feed draws a candle a bar, closing each leg on its end, and nothing for a leg over 2,000 bars", () => {
    const idx = (t: number) => t;
    const c = ghostCandles([{ t: 0, p: 10 }, { t: 8, p: 14 }, { t: 8 + GHOST_LEG_MAX + 1, p: 9 }, { t: 8 + GHOST_LEG_MAX + 4, p: 12 }], idx, 0, 0.01, 50);
    expect(c.map((k) => k.bar)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 2010, 2011, 2012]);
    expect(c[7]!.close).toBe(14);
    expect(c[10]!.close).toBe(12);
    // Each candle opens where the one before closed, its wicks beyond both.
    for (let i = 1; i < c.length; i++) expect(c[i]!.open).toBe(c[i - 1]!.close);
    for (const k of c) expect(k.high >= Math.max(k.open, k.close) && k.low <= Math.min(k.open, k.close)).toBe(true);
    expect(ghostCandles([{ t: 0, p: 1 }], idx, 0, 0.01, 50)).toEqual([]);
  });

  it.each([
    // [target, high between, verdict]
    [105, 105.5, "Reached: closed at 101.00"],
    [105, 104.9, "Missed: closed at 101.00"],
  ])("a forecast up to %d with a high of %d says %s", (target, high, verdict) => {
    const list = Array.from({ length: 20 }, () => ({ o: 100, h: 101, l: 99, c: 101, v: 10 }));
    list[12]!.h = high;
    const env = envOf(barsOf(list));
    const d = drawing("forecast", [[1_000 + 5 * 60, 100], [1_000 + 15 * 60, target]]);
    const { text } = forecastText(env, d);
    expect(text.split("\n")).toEqual(["105.00  +5.00 (5.00%)", "10 bars, 10m", verdict]);
  });
});

describe("text objects and the picture", () => {
  it.each([
    ["", tableCells(DEFAULT_TABLE)],
    ["A | B | C\nx", [["A", "B", "C"], ["x"]]],
    [" a |b ", [["a", "b"]]],
  ])("table text %j has the cells %j", (text, cells) => {
    expect(tableCells(text)).toEqual(cells);
  });

  it("the default table has three rows of two cells", () => {
    expect(tableCells("")).toEqual([["Level", "Price"], ["Support", ""], ["Resistance", ""]]);
  });

  it("an image without a picture asks for one; one still loading says so", () => {
    const texts: string[] = [];
    const env = envOf(barsOf(fixture(10)), { c: fakeContext(texts) });
    const tool = toolByType("image")!;
    const d = drawing("image", [[1_000, 110], [1_000 + 300, 90]]);
    tool.draw(env, d, [{ x: 0, y: 290 }, { x: 20, y: 310 }]);
    expect(texts).toEqual(["Double-click to choose a picture"]);
    expect(tool.hit(env, d, [], 10, 300)).toBe(true);
    // The node test run has no Image: give the cache's loader a picture that never loads.
    (globalThis as { Image?: unknown }).Image = class {
      src = "";
      width = 0;
      height = 0;
    };
    try {
      texts.length = 0;
      tool.draw(env, { ...d, style: { ...d.style, image: "data:image/png;base64,AAAA" } }, [{ x: 0, y: 290 }, { x: 20, y: 310 }]);
      expect(texts).toEqual(["Loading the picture"]);
    } finally {
      delete (globalThis as { Image?: unknown }).Image;
    }
  });

  it("the picture cache keeps 24 pictures: a 25th drops the first one loaded", () => {
    const done: (() => void)[] = [];
    const cache = new PictureCache((_src, ready) => {
      done.push(ready);
      return { width: 10, height: 5 } as PictureSource;
    });
    let repaints = 0;
    const stop = cache.listen(() => repaints++);
    for (let i = 1; i <= 24; i++) expect(cache.get(`p${i}`)).toBeNull();
    done.forEach((f) => f());
    expect(repaints).toBe(24);
    expect(cache.get("p1")).toEqual({ width: 10, height: 5 });
    cache.get("p25");
    expect(cache.has("p1")).toBe(false);
    expect(cache.has("p2") && cache.has("p24") && cache.has("p25")).toBe(true);
    stop();
    done[24]!();
    expect(repaints).toBe(24);
    expect(cache.get("p25")).not.toBeNull();
  });

  it.each([
    [100, 50, 40, 40, 40, 20],
    [50, 100, 40, 40, 20, 40],
    [10, 10, 30, 60, 30, 30],
  ])("a %dx%d picture fits a %dx%d box at %dx%d", (w, h, bw, bh, fw, fh) => {
    expect(fitPicture(w, h, bw, bh)).toEqual({ w: fw, h: fh });
  });
});

describe("shape geometry", () => {
  it("an arc's curve passes through its third point halfway", () => {
    const pts = quadThrough({ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 50, y: -40 });
    expect(pts).toHaveLength(25);
    expect(pts[12]).toEqual({ x: 50, y: -40 });
    expect([pts[0], pts[24]]).toEqual([{ x: 0, y: 0 }, { x: 100, y: 0 }]);
  });

  it.each([
    // A, B, C: the far side lies C's distance from line AB, along its normal
    [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 3, y: 5 }, [{ x: 10, y: 5 }, { x: 0, y: 5 }]],
    [{ x: 0, y: 0 }, { x: 0, y: 10 }, { x: 4, y: 99 }, [{ x: 4, y: 10 }, { x: 4, y: 0 }]],
  ])("a rotated rectangle from %j to %j through %j", (a, b, c, far) => {
    const corners = rotatedCorners(a, b, c);
    expect(corners.slice(0, 2)).toEqual([a, b]);
    corners.slice(2).forEach((p, i) => {
      expect(p.x).toBeCloseTo(far[i]!.x, 9);
      expect(p.y).toBeCloseTo(far[i]!.y, 9);
    });
  });

  it.each([
    // B's direction 0, C's direction: the slice turns the shorter way
    [{ x: 0, y: 10 }, Math.PI / 2],
    [{ x: 0, y: -10 }, -Math.PI / 2],
    [{ x: -10, y: -1 }, -Math.PI + Math.atan2(1, 10)],
  ])("a sector towards %j sweeps %d rad", (c, sweep) => {
    const outline = sectorOutline({ x: 0, y: 0 }, { x: 10, y: 0 }, c);
    const end = outline[outline.length - 1]!;
    expect(Math.atan2(end.y, end.x)).toBeCloseTo(sweep, 9);
    expect(Math.hypot(end.x, end.y)).toBeCloseTo(10, 9);
  });

  it("an arrow marker's head is at most half the arrow, and nothing is drawn under 2 px", () => {
    expect(arrowOutline({ x: 0, y: 0 }, { x: 1, y: 1 }, 1.5)).toBeNull();
    const long = arrowOutline({ x: 0, y: 0 }, { x: 200, y: 0 }, 1.5)!;
    // head length 22 + 3 × 1.5, half width 0.62 of it, shaft 0.38 of that
    expect(long[2]!.x).toBeCloseTo(200 - 26.5, 9);
    expect(long[2]!.y).toBeCloseTo(0.62 * 26.5, 9);
    expect(long[0]!.y).toBeCloseTo(0.38 * 0.62 * 26.5, 9);
    const short = arrowOutline({ x: 0, y: 0 }, { x: 20, y: 0 }, 1.5)!;
    expect(short[2]!.x).toBeCloseTo(10, 9);
  });
});
