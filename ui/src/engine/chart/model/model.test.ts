import { describe, expect, it } from "vitest";
import { ChartModel } from "./model";

/** n hourly bars from a midnight on, a gentle zigzag around 100. */
function bars(n: number, start = 1_704_067_200, step = 3600): Float64Array {
  const out = new Float64Array(n * 6);
  for (let i = 0; i < n; i++) {
    const c = 100 + (i % 7) - 3;
    out.set([start + i * step, c - 0.5, c + 1, c - 1, c, 10 + (i % 5)], i * 6);
  }
  return out;
}

const measure = (t: string) => t.length * 6;

function view(n = 1000, events = {}): ChartModel {
  const v = new ChartModel(events);
  v.box.w = 864;
  v.box.h = 428;
  v.setMeta({ digits: 2, tfSeconds: 3600, gmtOffset: 0, countdown: false, shift: () => 0 });
  if (n > 0) v.setData(bars(n));
  v.prepareFrame(measure);
  return v;
}

describe("data and the view position", () => {
  it.each([
    [0.6, 3],
    [64, 24],
    [10, 10],
  ])("setData keeps a spacing of %s as %s", (spacing, want) => {
    const v = new ChartModel();
    v.time.spacing = spacing;
    v.setData(bars(10));
    expect(v.time.spacing).toBe(want);
  });

  it("puts the right edge 72 px after the newest bar, or rightBars bars", () => {
    const v = view(100);
    expect(v.time.right).toBe(99 + 72 / 8);
    v.setOptions({ rightBars: 5 });
    v.setData(bars(100));
    expect(v.time.right).toBe(104);
  });

  it("a live update appending a bar follows on the live edge and stays put elsewhere", () => {
    const live = view(100);
    const r = live.time.right;
    live.update(bars(101).subarray(100 * 6));
    expect(live.time.right).toBe(r + 1);

    const back = view(100);
    back.time.right = 50;
    back.update(bars(101).subarray(100 * 6));
    expect(back.time.right).toBe(50);
  });

  it("prepended bars keep the view on the same bars; bars no older than the first end history", () => {
    const v = view(100);
    v.time.right = 40;
    const older = bars(50, 1_704_067_200 - 50 * 3600);
    expect(v.prependData(older)).toBe(50);
    expect(v.time.right).toBe(90);
    expect(v.prependData(bars(3))).toBe(0);
    expect(v.data.histDone).toBe(true);
  });

  it("replaceData with keep position moves by the change in count", () => {
    const v = view(100);
    v.time.right = 30;
    v.replaceData(bars(120), true);
    expect(v.time.right).toBe(50);
    v.replaceData(bars(130), false);
    expect(v.time.right).toBe(50);
  });
});

/** Live updates of a 100-bar view: one bar at time `t`, and the newest bar's time. */
const H = 3600;
const newest = 1_704_067_200 + 99 * H;
const bar = (t: number) => Float64Array.of(t, 100, 101, 99, 100.5, 12);
const line = (price: number, label = "Buy 0.1  +1.00") => ({ id: price === 99 ? "sl:1" : "pos:1", draggable: true, price, color: "#0f9d85", label, dashed: false });

describe("what a change tells the drawings", () => {
  it.each([
    ["a tick of the newest bar", (v: ChartModel) => v.update(bar(newest)), false],
    ["a new bar after it", (v: ChartModel) => v.update(bar(newest + H)), false],
    ["a rewrite of an older bar", (v: ChartModel) => v.update(bar(newest - 2 * H)), true],
    ["several bars at once", (v: ChartModel) => v.update(Float64Array.of(...bar(newest - H), ...bar(newest))), true],
    ["trade lines", (v: ChartModel) => v.setTradeLines([line(101)]), false],
    ["indicators recalculated", (v: ChartModel) => v.refreshIndicators(), false],
    ["new bars", (v: ChartModel) => v.setData(bars(50)), true],
    ["options", (v: ChartModel) => v.setOptions({ grid: false }), true],
    ["a plain invalidation", (v: ChartModel) => v.invalidate(), true],
  ] as const)("%s: the drawings are told they may have changed: %s", (_name, change, told) => {
    const v = view(100);
    v.dirtyDrawings = false;
    change(v);
    expect(v.dirtyMain).toBe(true);
    expect(v.dirtyDrawings).toBe(told);
  });
});

describe("trade lines handed over again", () => {
  it("ask for a paint only when they read differently from those in place, a dragged line at its dragged price", () => {
    let frames = 0;
    const v = new ChartModel({}, () => frames++);
    v.setData(bars(100));
    frames = 0;
    v.setTradeLines([line(101)]);
    v.setTradeLines([line(101)]);
    expect(frames).toBe(1);
    v.setTradeLines([line(101, "Buy 0.1  +1.50")]);
    v.setTradeLines([line(101), line(99)]);
    expect(frames).toBe(3);
    // A drag moves the line in place; the pane's next copy (at the old price) is kept for the drop.
    v.overlays.tradeLineDrag = "pos:1";
    v.overlays.tradeLines[0]!.price = 102;
    v.setTradeLines([line(101), line(99)]);
    expect(v.overlays.pendingTradeLines).not.toBeNull();
    v.applyPendingTradeLines();
    expect(v.overlays.tradeLines[0]!.price).toBe(101);
  });
});

describe("which frames the live feed alone asks for", () => {
  // The widget may hold those back while the chart is covered; every other change paints at once.
  it.each([
    ["a tick of the newest bar", (v: ChartModel) => v.update(bar(newest)), true],
    ["several live bars at once", (v: ChartModel) => v.update(Float64Array.of(...bar(newest), ...bar(newest + H))), true],
    ["a load", (v: ChartModel) => v.setData(bars(50)), false],
    ["a repair's bars", (v: ChartModel) => v.replaceData(bars(120), false), false],
    ["older bars", (v: ChartModel) => v.prependData(bars(10, 1_704_067_200 - 10 * H)), false],
    ["options", (v: ChartModel) => v.setOptions({ grid: false }), false],
    ["indicators", (v: ChartModel) => v.setIndicators([]), false],
    ["a plain invalidation", (v: ChartModel) => v.invalidate(), false],
  ] as const)("%s: %s", (_name, change, live) => {
    const asked: boolean[] = [];
    const v = new ChartModel({}, (l) => asked.push(!!l));
    v.setData(bars(100));
    asked.length = 0;
    change(v);
    expect(asked).toEqual([live]);
    expect(v.dirtyMain).toBe(true);
  });
});

describe("history requests", () => {
  it("asks once for older bars when the left edge comes within 300 bars of the first", () => {
    const asked: number[] = [];
    const v = view(1000, { onNeedHistory: (t: number) => asked.push(t) });
    v.afterMainPaint();
    expect(asked).toEqual([]);
    v.time.right = 350;
    v.afterMainPaint();
    v.afterMainPaint();
    expect(asked).toEqual([1_704_067_200]);
    v.historyFailed();
    v.afterMainPaint();
    expect(asked.length).toBe(2);
    v.historyDone();
    v.afterMainPaint();
    expect(asked.length).toBe(2);
  });

  it("an empty series asks for nothing, shows nothing and cannot go to a time", () => {
    const asked: number[] = [];
    const v = view(0, { onNeedHistory: (t: number) => asked.push(t) });
    v.afterMainPaint();
    expect(asked).toEqual([]);
    expect(v.shown()).toBeNull();
    expect(v.goToTime(123)).toBe(false);
    expect([v.indexOfTime(5), v.timeOfIndex(5)]).toEqual([0, 0]);
  });

  it("reports the live edge only when it changes", () => {
    const edges: boolean[] = [];
    const v = view(500, { onLiveEdge: (e: boolean) => edges.push(e) });
    v.afterMainPaint();
    v.time.right = 300;
    v.afterMainPaint();
    v.afterMainPaint();
    v.time.right = 499;
    v.afterMainPaint();
    expect(edges).toEqual([false, true]);
  });
});

describe("view operations", () => {
  it("showSpan shows at least 10 bars", () => {
    const v = view(5);
    v.box.w = 500;
    v.showSpan(86_400);
    expect(v.time.spacing).toBeCloseTo((v.plotW - 72) / 10, 9);
  });

  it("showSpan of a day on hourly bars shows 25 bars at the live edge", () => {
    const v = view(1000);
    v.showSpan(86_400);
    expect(v.time.spacing).toBeCloseTo((v.plotW - 72) / 25, 9);
    expect(v.time.right).toBeCloseTo(999 + 72 / v.time.spacing, 9);
  });

  it("goToTime glides to put the time in the middle", () => {
    const v = view(1000);
    expect(v.goToTime(1_704_067_200 - 10)).toBe(false);
    expect(v.goToTime(1_704_067_200 + 500 * 3600)).toBe(true);
    expect(v.time.targetRight).toBeCloseTo(500 + v.plotW / 8 / 2, 9);
  });

  it("animates a zoom keeping the anchor bar in place, and snaps at the end", () => {
    const v = view(1000);
    const anchorX = 300;
    const under = v.indexAt(anchorX);
    v.time.zoomAnchor = anchorX;
    v.time.targetSpacing = 16;
    let moving = true;
    for (let k = 0; k < 100 && moving; k++) moving = v.step(16);
    expect(moving).toBe(false);
    expect(v.time.spacing).toBe(16);
    expect(v.indexAt(anchorX)).toBeCloseTo(under, 6);
  });

  it("with reduced motion jumps to zoom and glide targets and never flings", () => {
    const v = view(1000);
    v.reducedMotion = true;
    v.time.targetSpacing = 12;
    v.time.targetRight = 700;
    v.time.velocity = 3;
    expect(v.step(16)).toBe(false);
    expect([v.time.spacing, v.time.right, v.time.velocity]).toEqual([12, 700, 0]);
  });

  it("a fling slows down and stops", () => {
    const v = view(1000);
    v.time.right = 700;
    v.time.velocity = 1;
    let k = 0;
    while (v.step(16) && k < 1000) k++;
    expect(v.time.velocity).toBe(0);
    expect(v.time.right).toBeLessThan(700);
  });

  it("clamps the view so the newest bar stays right of 15 % of the plot", () => {
    const v = view(1000);
    v.time.right = -500;
    v.time.targetRight = 3;
    v.clampView();
    expect(v.time.right).toBeCloseTo(0.15 * (v.plotW / v.time.spacing), 9);
    expect(v.time.targetRight).toBeNull();
  });
});

describe("layout and fitting", () => {
  it("indicator panes weighing more than 70 % are scaled to exactly 70 %", () => {
    const v = view(300);
    v.setIndicators([
      { uid: "a", def: "rsi", params: { length: 14 } },
      { uid: "b", def: "atr", params: { length: 14 } },
    ]);
    v.prices.weights.set("a", 0.5);
    v.prices.weights.set("b", 0.5);
    v.prepareFrame(measure);
    expect(v.panes.length).toBe(3);
    expect(v.panes[1]!.h + v.panes[2]!.h).toBeCloseTo(0.7 * v.plotBottom, 9);
    expect(v.panes[0]!.h).toBeCloseTo(0.3 * v.plotBottom, 9);
  });

  it("uses the log map only in the price pane", () => {
    const v = view(300);
    v.setIndicators([{ uid: "a", def: "atr", params: { length: 14 } }]);
    v.setOptions({ logScale: true });
    v.prepareFrame(measure);
    const main = v.panes[0]!;
    const sub = v.panes[1]!;
    const mid = (main.scale.min + main.scale.max) / 2;
    expect(v.yIn(main, mid)).not.toBeCloseTo(main.top + main.h / 2, 3);
    const smid = (sub.scale.min + sub.scale.max) / 2;
    expect(v.yIn(sub, smid)).toBeCloseTo(sub.top + sub.h / 2, 9);
  });

  it("fits the visible bars with room for volume at the bottom", () => {
    const v = view(100);
    const { min, max } = v.prices.main;
    // lows 96 and highs 104 over the visible bars: a range of 8.
    expect(max).toBeCloseTo(104 + 0.8, 9);
    expect(min).toBeCloseTo(96 - 8 * 0.16, 9);
    v.setOptions({ volume: false });
    v.setChartType("line");
    v.prepareFrame(measure);
    expect(v.prices.main.max).toBeCloseTo(103 + 0.6, 9);
    expect(v.prices.main.min).toBeCloseTo(97 - 0.6, 9);
  });

  it("a fixed-range indicator keeps its range", () => {
    const v = view(300);
    v.setIndicators([{ uid: "r", def: "rsi", params: { length: 14 } }]);
    v.prepareFrame(measure);
    const def = v.data.runs[0]!.def;
    if (def.range) expect([v.panes[1]!.scale.min, v.panes[1]!.scale.max]).toEqual([...def.range]);
  });

  it("changes the data signature only when the bars change", () => {
    let changed = 0;
    const v = view(100, { onDataChanged: () => changed++ });
    const before = changed;
    v.refreshIndicators();
    v.prepareFrame(measure);
    expect(changed).toBe(before);
    v.update(bars(101).subarray(600));
    v.prepareFrame(measure);
    expect(changed).toBe(before + 1);
  });
});
