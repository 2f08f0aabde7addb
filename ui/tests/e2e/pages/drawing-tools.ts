// Test page of the drawing tools: real charts on fixed fixture bars, one a theme, each showing one
// drawing of a tool selected or not; and a larger chart whose pixels the hit tests read.

import "../../../src/kit/fonts";
import { ChartView } from "../../../src/engine/chart/view/ChartView";
import { defaultChartOptions } from "../../../src/engine/chart/view/types";
import { LocalStore, pageLocalStorage } from "../../../src/core/storage";
import { DrawingStore, OpenDrawingStores } from "../../../src/engine/drawings/store";
import { defaultDrawingStyle, type Drawing, type DrawingPoint, type DrawingStyle } from "../../../src/engine/drawings/model";
import { toolByType } from "../../../src/engine/drawings/catalogue/catalogue";
import { TOOL_ORDER } from "../../../src/engine/drawings/catalogue/catalogue";
import { fixtureBars, fixtureNow } from "./chart-fixture";
import { BAR_FIELDS } from "../../../src/engine/bars";
import { LINE_SKETCHES } from "./drawing-sketches-lines";
import { BOX_SHAPES, pictureReady, shapeSketches, type ShapeSketch } from "./drawing-sketches-shapes";

/** One drawing of a scene: points as (bars back from the newest shown, share of the price range). */
type Sketch = ShapeSketch & {
  /** The tool whose painting is what a pointer hits (the rest is painted but not hit). */
  hitAs?: string;
};

const wave = Array.from({ length: 24 }, (_, i) => [44 - i * 1.4, 0.5 + 0.22 * Math.sin(i / 3.2)] as [number, number]);

/** A sketch for every tool built so far, in catalogue order. */
const SKETCHES: Sketch[] = [
  { type: "trend", at: [[40, 0.2], [12, 0.75]], style: { text: "Breakout", stats: ["price", "percent", "bars"] } },
  { type: "ray", at: [[40, 0.7], [25, 0.55]], style: { midPoint: true, priceLabels: true } },
  { type: "extended", at: [[34, 0.3], [22, 0.45]], style: { dash: 1 } },
  { type: "hline", at: [[20, 0.62]], style: { text: "Resistance", alignH: "right" } },
  { type: "hray", at: [[30, 0.35]] },
  { type: "vline", at: [[25, 0.5]], style: { text: "Open", alignV: "middle", o: { upright: true } } },
  { type: "cross", at: [[18, 0.5]] },
  { type: "arrow", at: [[42, 0.8], [14, 0.3]], style: { width: 2 } },
  { type: "channel", at: [[44, 0.2], [10, 0.55], [44, 0.42]], style: { text: "Channel" } },
  { type: "fib", at: [[44, 0.15], [10, 0.85]] },
  { type: "fibext", at: [[44, 0.2], [30, 0.55], [20, 0.35]], style: { percent: true } },
  { type: "rect", at: [[40, 0.3], [15, 0.7]], style: { text: "Range", o: { midLine: true } } },
  { type: "ellipse", at: [[40, 0.25], [15, 0.75]] },
  { type: "triangle", at: [[45, 0.2], [30, 0.8], [12, 0.3]] },
  { type: "brush", at: wave, style: { rightEnd: true } },
  { type: "long", at: [[34, 0.45]], seeded: true, style: { lots: 2 } },
  { type: "short", at: [[34, 0.55]], seeded: true, style: { account: 10_000, risk: 1 } },
  { type: "measure", at: [[40, 0.3], [15, 0.7]] },
  { type: "pricerange", at: [[35, 0.25], [20, 0.7]] },
  { type: "daterange", at: [[40, 0.5], [18, 0.62]] },
  { type: "text", at: [[40, 0.75]], style: { text: "Support holds\nabove the range", size: 13, box: true, border: true } },
  { type: "pricelabel", at: [[20, 0.5]], style: { text: "Stop" } },
  ...LINE_SKETCHES,
];

// The further tools' sketches come from their own module; the base list above stays as it was.
const MORE_SKETCHES: Sketch[] = shapeSketches;
const sketchOf = (type: string) => SKETCHES.find((s) => s.type === type) ?? MORE_SKETCHES.find((s) => s.type === type)!;

const local = new LocalStore(pageLocalStorage());
const stores = new OpenDrawingStores(local);
const bars = fixtureBars(420);
// A symbol's contract so the position boxes show their money: 10 a point for one lot.
const contract = { unitValue: 10, inverseUnits: 0, pip: 0.01, lotStep: 0.01, lotMin: 0.01, lotMax: 100, currency: "USD" };

function makeChart(id: string, host = document.getElementById(id)!): { view: ChartView; store: DrawingStore } {
  const view = new ChartView(host, {}, { tool: toolByType, newDrawingStyle: () => ({ ...defaultDrawingStyle }), clipboard: { text: "" } });
  view.now = () => fixtureNow(bars);
  view.setMeta({ digits: 2, tfSeconds: 3600, gmtOffset: 0, countdown: false, shift: () => 0 });
  view.opts = defaultChartOptions();
  view.spacing = view.targetSpacing = 6;
  view.setData(bars);
  Object.defineProperty(view, "contract", { get: () => contract });
  const store = new DrawingStore(stores);
  store.onChange = () => view.redraw();
  view.setStore(store);
  view.render();
  return { view, store };
}

const charts = { dark: makeChart("dark"), light: makeChart("light"), big: makeChart("big") };

/** The sketch as a drawing on this chart's current scale. */
function drawingOf(view: ChartView, s: Sketch): Drawing {
  const pane = view.panes[0]!;
  const newest = Math.floor(view.right) - 1;
  const point = ([back, share]: [number, number]): DrawingPoint => ({
    t: view.timeOfIndex(Math.round(newest - back)),
    p: pane.scale.min + share * (pane.scale.max - pane.scale.min),
  });
  let points = s.at.map(point);
  const tool = toolByType(s.type)!;
  if (s.seeded && tool.seed) points = tool.seed(points[0]!, view.input.seedHelp());
  const d: Drawing = { id: `d-${s.type}`, type: s.type, points, style: { ...defaultDrawingStyle, ...s.style } };
  if (s.created) tool.onCreate?.(view.input.env(view.over.getContext("2d")!, false), d);
  if (s.movedTo) s.movedTo.forEach((back, i) => (d.points[i]!.t = view.timeOfIndex(Math.round(newest - back))));
  return d;
}

function show(chart: { view: ChartView; store: DrawingStore }, d: Drawing | null, selected: boolean): void {
  chart.store.list = d ? [d] : [];
  chart.view.input.select(d && selected ? d.id : null);
  chart.view.dirtyMain = chart.view.dirtyOver = true;
  chart.view.render();
}

function snapshot(view: ChartView, out: CanvasRenderingContext2D, x: number, y: number): void {
  out.drawImage(view.main, x, y);
  out.drawImage(view.over, x, y);
}

async function fontsLoaded(): Promise<void> {
  await Promise.all([400, 500, 700].map((w) => document.fonts.load(`${w} 11px "IBM Plex Sans"`)));
  await document.fonts.ready;
}

/** One picture of a tool: dark theme on top, light below; unselected left, selected right. */
async function render(type: string): Promise<string> {
  await fontsLoaded();
  const sketch = sketchOf(type);
  const out = document.createElement("canvas");
  out.width = 720;
  out.height = 480;
  const ctx = out.getContext("2d")!;
  (["dark", "light"] as const).forEach((theme, row) => {
    const chart = charts[theme];
    [false, true].forEach((selected, col) => {
      show(chart, drawingOf(chart.view, sketch), selected);
      snapshot(chart.view, ctx, col * 360, row * 240);
    });
    show(chart, null, false);
  });
  return out.toDataURL("image/png");
}

function pixelsOf(view: ChartView): ImageData {
  return view.main.getContext("2d")!.getImageData(0, 0, view.main.width, view.main.height);
}

/**
 * Hit tests against what is painted: the chart paints the drawing alone onto a clear canvas of its
 * own size, through the same environment and mapping it paints the picture with. Every painted
 * pixel must hit, and every pixel with none of them within 7 px (a 15 px square) must miss.
 * Labels and statistics, which the tools paint without being hit there, are turned off.
 */
async function hitCheck(type: string): Promise<{ painted: number; paintedMisses: number[][]; far: number; farHits: number[][] }> {
  await fontsLoaded();
  const chart = charts.big;
  const { view } = chart;
  const sketch = sketchOf(type);
  const d = drawingOf(view, sketch);
  const keepsText = type === "text" || type === "pricelabel";
  d.style = { ...d.style, labels: false, text: keepsText ? d.style.text : "", stats: [], priceLabels: false, o: { ...d.style.o, timeLabel: false } };
  // Bands and channel fills are shading between lines, not something to pick the drawing by.
  if (type === "fib" || type === "fibext" || type === "channel" || type === "triangle") d.style.fill = false;
  if (sketch.hitStyle) d.style = { ...d.style, ...sketch.hitStyle };
  // A tool hit as another is painted as that one for the pixels to check.
  show(chart, sketch.hitAs ? { ...d, type: sketch.hitAs } : d, false);
  const w = view.main.width;
  const h = view.main.height;
  const clear = document.createElement("canvas");
  clear.width = w;
  clear.height = h;
  const cctx = clear.getContext("2d")!;
  view.input.paint(cctx);
  if (sketch.hitAs) show(chart, d, false);
  const px = cctx.getImageData(0, 0, w, h).data;
  const plotW = Math.floor(view.plotW);
  const pane = view.panes[0]!;
  const top = Math.ceil(pane.top);
  const bottom = Math.floor(pane.top + pane.h);
  const painted = new Uint8Array(w * h);
  for (let y = top; y < bottom; y++) for (let x = 0; x < plotW; x++) if (px[(y * w + x) * 4 + 3]! > 12) painted[y * w + x] = 1;
  // Painted pixels within a 15 px square of each pixel, by a summed-area table.
  const sum = new Int32Array((w + 1) * (h + 1));
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) sum[(y + 1) * (w + 1) + x + 1] = painted[y * w + x]! + sum[y * (w + 1) + x + 1]! + sum[(y + 1) * (w + 1) + x]! - sum[y * (w + 1) + x]!;
  const near = (x: number, y: number) => {
    const x0 = Math.max(0, x - 7);
    const y0 = Math.max(0, y - 7);
    const x1 = Math.min(w, x + 8);
    const y1 = Math.min(h, y + 8);
    return sum[y1 * (w + 1) + x1]! - sum[y0 * (w + 1) + x1]! - sum[y1 * (w + 1) + x0]! + sum[y0 * (w + 1) + x0]!;
  };
  let count = 0;
  let far = 0;
  const paintedMisses: number[][] = [];
  const farHits: number[][] = [];
  // Pixel (x, y) covers the CSS area from x to x + 1; the pointer is taken at its centre.
  for (let y = top + 8; y < bottom - 8; y++) {
    for (let x = 8; x < plotW - 8; x++) {
      const hit = view.input.hitDrawing(x + 0.5, y + 0.5) !== null;
      if (painted[y * w + x]) {
        count++;
        if (!hit && paintedMisses.length < 5) paintedMisses.push([x, y]);
      } else if (near(x, y) === 0) {
        far++;
        if (hit && farHits.length < 5) farHits.push([x, y]);
      }
    }
  }
  show(chart, null, false);
  return { painted: count, paintedMisses, far, farHits };
}

/** A selected drawing's handles: each is hit as that handle at its centre, and not 6 px beyond its circle. */
function handleCheck(type: string): { handles: number; wrong: string[] } {
  const chart = charts.big;
  const { view } = chart;
  const d = drawingOf(view, sketchOf(type));
  show(chart, d, true);
  const pane = view.panes[0]!;
  const pts = d.points.map((p) => ({ x: view.xOf(view.indexOfTime(p.t)) + 0.5, y: view.yIn(pane, p.p) }));
  const hs = view.input.handles(d, pts).map((p) => ({ ...p }));
  const wrong: string[] = [];
  hs.forEach((p, i) => {
    const at = view.input.hitDrawing(p.x, p.y);
    // The first handle within reach answers: a freehand stroke's points may lie closer than that.
    const first = hs.findIndex((q) => Math.hypot(q.x - p.x, q.y - p.y) <= 8.5);
    if (at?.handle !== first) wrong.push(`handle ${i} at ${p.x.toFixed(1)},${p.y.toFixed(1)} gave ${JSON.stringify(at && at.handle)}`);
    // 4.5 px circle, 1.5 px ring: beyond it by 6 px no handle answers.
    for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
      const x = p.x + dx! * (4.5 + 0.75 + 6);
      const y = p.y + dy! * (4.5 + 0.75 + 6);
      const r = view.input.hitDrawing(x, y);
      if (r && r.handle >= 0 && Math.hypot(hs[r.handle]!.x - x, hs[r.handle]!.y - y) > 8.5) wrong.push(`off ${i} at ${x},${y} gave handle ${r.handle}`);
      if (r?.handle === i) wrong.push(`handle ${i} still answers at ${x.toFixed(1)},${y.toFixed(1)}`);
    }
  });
  show(chart, null, false);
  return { handles: hs.length, wrong };
}

// ---------------------------------------------------------------------------------------------
// The drawing layers: what the page shows after frames that keep the drawings' pixels, beside a
// frame that paints them afresh.

/** What the page shows of a chart: its canvases that are not hidden, in their stacking order. */
function shownPicture(view: ChartView): string {
  const out = document.createElement("canvas");
  out.width = view.main.width;
  out.height = view.main.height;
  const ctx = out.getContext("2d")!;
  for (const c of view.host.querySelectorAll("canvas")) if (c.style.visibility !== "hidden") ctx.drawImage(c, 0, 0);
  return out.toDataURL("image/png");
}

/** Renders the chart; returns how many drawings it painted. */
function renderCounting(view: ChartView): number {
  const input = view.input;
  let painted = 0;
  input.paintList = (c, list, from, to) => {
    painted += to - from;
    Object.getPrototypeOf(input).paintList.call(input, c, list, from, to);
  };
  try {
    view.render();
  } finally {
    delete (input as Partial<typeof input>).paintList;
  }
  return painted;
}

/** A pointer event of the primary button at (x, y) of the big chart. */
function pointer(type: string, x: number, y: number): void {
  const over = charts.big.view.over;
  const box = over.getBoundingClientRect();
  over.dispatchEvent(new PointerEvent(type, { clientX: box.left + x, clientY: box.top + y, button: 0, buttons: type === "pointerup" ? 0 : 1, pointerId: 1, isPrimary: true, bubbles: true }));
}

const layers = {
  /**
   * A drawing of every tool on the big chart, in catalogue order, none selected; with `spread`,
   * those that read the newest bar go first, into the middle and last instead.
   */
  showAll(spread = false): number {
    const { view, store } = charts.big;
    const list = [...SKETCHES, ...MORE_SKETCHES].map((s, i) => ({ ...drawingOf(view, s), id: `all-${i}` }));
    if (spread) {
      const live = list.filter((d) => view.input.readsNewestBar(d));
      const rest = list.filter((d) => !live.includes(d));
      const half = rest.length >> 1;
      list.splice(0, list.length, live[0]!, ...rest.slice(0, half), live[1]!, ...rest.slice(half), ...live.slice(2));
    }
    store.list = list;
    view.input.select(null);
    view.invalidate();
    view.render();
    return list.length;
  },
  /**
   * One frame of the big chart: "kept" as a tick or the countdown asks for one (the drawings
   * unchanged as far as the chart is told), "afresh" as when told the drawings changed. Returns
   * what the page shows, how many drawing layers show and how many drawings the frame painted.
   */
  frame(kind: "kept" | "afresh"): { picture: string; layers: number; painted: number } {
    const { view } = charts.big;
    if (kind === "afresh") view.invalidate();
    else view.invalidate(true, false, false);
    const painted = renderCounting(view);
    const shown = [...view.host.querySelectorAll("canvas")].filter((c) => c !== view.main && c !== view.over && c.style.visibility !== "hidden");
    return { picture: shownPicture(view), layers: shown.length, painted };
  },
  /**
   * Selects the big chart's drawing of `type` and drags its first handle with the pointer, `steps`
   * moves of 3 px right and 2 px down with a frame after each. Returns how many drawings each
   * frame painted, the type of the drawing the chart takes to be changing, and what the page
   * shows after the last move. The pointer stays down until `drop`.
   */
  drag(type: string, steps: number): { painted: number[]; changing: string | null; picture: string } {
    const { view, store } = charts.big;
    const d = store.list.find((x) => x.type === type)!;
    view.input.select(d.id);
    view.render();
    const x = view.xOf(view.indexOfTime(d.points[0]!.t));
    const y = view.yIn(view.panes[0]!, d.points[0]!.p);
    pointer("pointerdown", x, y);
    const painted: number[] = [];
    for (let k = 1; k <= steps; k++) {
      pointer("pointermove", x + 3 * k, y + 2 * k);
      painted.push(renderCounting(view));
    }
    return { painted, changing: view.input.changing()?.type ?? null, picture: shownPicture(view) };
  },
  /** Ends the drag and takes the pointer off the chart. */
  drop(): void {
    pointer("pointerup", 0, 0);
    pointer("pointerleave", 0, 0);
    charts.big.view.render();
  },
  /** How many of the big chart's shown drawings read the newest bar. */
  liveCount(): number {
    const { view, store } = charts.big;
    return store.list.filter((d) => view.input.readsNewestBar(d)).length;
  },
  /** A tick on the newest bar: its close `share` of the way from its low to its high, its volume times `volume`. */
  tick(share: number, volume: number): void {
    const { view } = charts.big;
    const s = view.series;
    const n = s.length - 1;
    const close = s.low[n]! + share * (s.high[n]! - s.low[n]!);
    view.update(Float64Array.of(s.time[n]!, s.open[n]!, s.high[n]!, s.low[n]!, close, s.volume[n]! * volume));
  },
  /** The drawings alone, painted onto a clear canvas of the chart's size. */
  drawingsAlone(): string {
    const { view } = charts.big;
    const c = document.createElement("canvas");
    c.width = view.main.width;
    c.height = view.main.height;
    view.input.paint(c.getContext("2d")!);
    return c.toDataURL("image/png");
  },
  /** Moves one drawing's first point three bars later in place, as a drag does, and says so the way a drag does. */
  nudge(index: number): void {
    const { view, store } = charts.big;
    const d = store.list[index]!;
    d.points[0]!.t = view.timeOfIndex(Math.round(view.indexOfTime(d.points[0]!.t)) + 3);
    view.invalidate();
  },
  scroll(bars: number): void {
    charts.big.view.right -= bars;
  },
  clear(): void {
    show(charts.big, null, false);
  },
};

// Drawings out of view: the big chart keeps each drawing's reach from frame to frame while the
// drawing and the bars stay as they are; a chart made afresh has nothing kept.

/** The bars the big chart was last given, and the older ones not yet given. */
let shownBars = bars;

const outOfView = {
  /** A drawing of every tool on the big chart (as `layers.showAll`), on all the fixture bars, painted. */
  showAll(): number {
    const { view } = charts.big;
    shownBars = bars;
    view.setData(bars);
    const count = layers.showAll();
    view.invalidate();
    view.render();
    return count;
  },
  /**
   * What the big chart shows painted afresh (all it keeps but the drawings' pixels), beside what a
   * chart of its size made now with the same bars, view and drawings shows, and the same chart
   * with no drawings.
   */
  compare(): { kept: string; fresh: string; none: string } {
    const big = charts.big.view;
    big.invalidate();
    big.render();
    const host = document.createElement("div");
    host.className = "chart";
    host.style.cssText = `width:${big.host.clientWidth}px;height:${big.host.clientHeight}px`;
    document.body.appendChild(host);
    const fresh = makeChart("", host);
    try {
      fresh.view.spacing = fresh.view.targetSpacing = big.spacing;
      fresh.view.setData(shownBars);
      fresh.view.right = big.right;
      fresh.view.render();
      const picture = () => {
        fresh.view.invalidate();
        fresh.view.render();
        return fresh.view.main.toDataURL("image/png");
      };
      const none = picture();
      fresh.store.list = charts.big.store.list.map((d) => structuredClone(d));
      return { kept: big.main.toDataURL("image/png"), fresh: picture(), none };
    } finally {
      fresh.view.destroy();
      host.remove();
    }
  },
  /** Scrolls the big chart `bars` back and paints it. */
  scroll(bars: number): void {
    const { view } = charts.big;
    view.right -= bars;
    view.invalidate();
    view.render();
  },
  /** Moves the big chart's drawing `index` by `bars` in place, telling the chart as the drawing panels do, and paints it. */
  move(index: number, bars: number): void {
    const { view, store } = charts.big;
    for (const p of store.list[index]!.points) p.t = view.timeOfIndex(Math.round(view.indexOfTime(p.t)) + bars);
    view.redraw();
    view.render();
  },
  /** Gives the big chart only its newest `count` bars and paints it; the older ones come with `history`. */
  newest(count: number): void {
    const { view } = charts.big;
    shownBars = bars.slice(bars.length - count * BAR_FIELDS);
    view.setData(shownBars);
    view.render();
  },
  /** The older bars `newest` held back arrive, as history does, and the big chart paints. */
  history(): void {
    const { view } = charts.big;
    view.prependData(bars.slice(0, bars.length - shownBars.length));
    shownBars = bars;
    view.render();
  },
};

const types = SKETCHES.map((s) => s.type);

declare global {
  interface Window {
    drawingTools: { types: string[]; builtInOrder: string[]; render: typeof render; hitCheck: typeof hitCheck; handleCheck: typeof handleCheck };
    drawingShapes: { types: string[]; builtInOrder: string[]; boxShapes: readonly string[]; pictureReady: typeof pictureReady };
    drawingLayers: typeof layers;
    drawingsOutOfView: typeof outOfView;
  }
}
const moreTypes = MORE_SKETCHES.map((s) => s.type);
window.drawingTools = { types, builtInOrder: TOOL_ORDER.filter((t) => toolByType(t) && !moreTypes.includes(t)), render, hitCheck, handleCheck };
window.drawingLayers = layers;
window.drawingsOutOfView = outOfView;
window.drawingShapes = { types: moreTypes, builtInOrder: TOOL_ORDER.filter((t) => moreTypes.includes(t) && toolByType(t)), boxShapes: BOX_SHAPES, pictureReady };
