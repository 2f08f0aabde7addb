// The drawings benchmark page: our chart in a 1200 × 600 host on fixture bars, its whole picture
// repainted each frame with a mix of every built drawing tool over the visible bars, beside the
// same frame with none: with the view still, with a tick on the newest bar each frame, and with
// the view scrolling. Each frame ends with a one-pixel read of every canvas of the chart.

import { ChartView } from "../../../ui/src/engine/chart/view/ChartView";
import { defaultDrawingStyle, type Drawing, type DrawingPoint } from "../../../ui/src/engine/drawings/model";
import { DrawingStore, OpenDrawingStores } from "../../../ui/src/engine/drawings/store";
import { allTools, toolByType } from "../../../ui/src/engine/drawings/catalogue/catalogue";
import { mayPaintIn } from "../../../ui/src/engine/drawings/catalogue/area";
import type { DrawingEnv } from "../../../ui/src/engine/drawings/tools";
import { LocalStore } from "../../../ui/src/core/storage";
import { fixtureBars } from "../../../ui/tests/e2e/pages/chart-fixture";
import { BAR_FIELDS } from "../../../ui/src/engine/bars";
import { counting, kindsSeen, knockable, paintingTool, startCount, wrapCanvas, type OpKind } from "./ops";
import { keeping, replay, tally, wrapForReplay } from "./replay";

const W = 1200;
const H = 600;
const FRAMES = 60;
const host = document.getElementById("host")!;
// Nothing of the benchmark lands in the page's storage.
const local = new LocalStore(null, null);

const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
const collect = () => (window as unknown as { gc?: () => void }).gc?.();

/**
 * A one-pixel read of every canvas of the chart (the picture and the drawing layers), so the
 * software rasteriser has really drawn what the frame asked of each before the clock stops.
 */
function flush(view: ChartView): void {
  for (const c of view.host.querySelectorAll("canvas")) if (c.width > 0) c.getContext("2d")!.getImageData(0, 0, 1, 1);
}

function median(v: number[]): number {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

/**
 * Drawings of every tool in turn (or of those that never read the bars, with `barless`), spread
 * over the visible bars; texts and captions on some.
 */
function drawingsOver(view: ChartView, count: number, barless = false, only?: string, dashed = false): Drawing[] {
  const main = view.panes[0]!;
  const span = main.scale.max - main.scale.min;
  const first = Math.max(0, Math.ceil(view.indexAt(0)));
  const last = Math.floor(view.indexAt(view.plotW - 1));
  const width = Math.max(1, last - first);
  const types = only ? [only] : allTools.filter((t) => !barless || !t.bars).map((t) => t.type);
  const help = view.input.seedHelp();
  const out: Drawing[] = [];
  for (let k = 0; k < count; k++) {
    const type = types[k % types.length]!;
    const tool = toolByType(type)!;
    const a = first + ((k * 37) % width);
    const at = (step: number, share: number): DrawingPoint => ({
      t: view.timeOfIndex(Math.min(last, a + step)),
      p: main.scale.min + span * (share % 1),
    });
    const base = ((k * 13) % 80) / 100 + 0.1;
    let points: DrawingPoint[];
    if (tool.seed) points = tool.seed(at(0, base), help);
    else if (tool.clicks === 0) points = Array.from({ length: 30 }, (_, i) => at(i, base + 0.05 * Math.sin(i / 3)));
    else points = Array.from({ length: Math.max(1, tool.clicks) }, (_, i) => at(6 + i * (4 + (k % 9)), base + 0.13 * (i % 2 ? 1 : -0.5) + 0.2));
    out.push({
      id: `d${k}`,
      type,
      points,
      style: { ...defaultDrawingStyle, text: k % 3 === 0 ? `Note ${k}` : "", labelsAlways: true, ...(dashed ? { dash: 1 } : {}) },
    });
  }
  return out;
}

/** Of the mix spread over the history, one in this many is in view. */
const IN_VIEW_EVERY = 10;

/** Whether a drawing of the chart may paint in its plot, as its tool reports. */
function inView(view: ChartView, env: DrawingEnv, d: Drawing): boolean {
  const pts = d.points.map((p) => ({ x: view.xOf(view.indexOfTime(p.t)) + 0.5, y: view.yIn(view.panes[0]!, p.p) }));
  return mayPaintIn(toolByType(d.type)!.area?.(env, d, pts) ?? "everywhere", env.w, env.h);
}

/** How many of the chart's drawings may paint in its plot, as their tools report. */
function countInView(view: ChartView): number {
  const env = view.input.env(view.over.getContext("2d")!, false);
  return view.input.store!.list.filter((d) => inView(view, env, d)).length;
}

/**
 * The mix of `drawingsOver` spread over the whole history, as on a chart scrolled back through it,
 * one in `IN_VIEW_EVERY` in view: each moved back by at least 500 bars, spread over the bars
 * before, its prices moved with the bars' (as drawn on the bars of their time). Some still reach
 * the plot from there (a line at a price it shows, a profile reaching the newest bar, lines over
 * the whole plot), as their tool reports: those count among the drawings in view, and of the
 * others one in `IN_VIEW_EVERY` of the mix stays where the mix puts it, over the visible bars,
 * until as many are in view as asked. With `onlyInView`, the drawings in view alone.
 */
function drawingsSpread(view: ChartView, count: number, onlyInView = false): Drawing[] {
  const n = view.series.length;
  const close = view.series.close;
  const first = Math.max(0, Math.ceil(view.indexAt(0)));
  const room = Math.max(1, first - 1_000);
  const env = view.input.env(view.over.getContext("2d")!, false);
  const mix = drawingsOver(view, count);
  const moved = mix.map((d, k) => {
    const back = 500 + ((k * 7_919) % room);
    const from = Math.max(0, Math.min(n - 1, Math.round(view.indexOfTime(d.points[0]!.t))));
    const to = Math.max(0, from - back);
    const rise = close[to]! - close[from]!;
    const points = d.points.map((p) => ({ t: view.timeOfIndex(Math.max(0, Math.min(n - 1, Math.round(view.indexOfTime(p.t)))) - back), p: p.p + rise }));
    return { ...d, points };
  });
  const reaching = moved.map((d) => inView(view, env, d));
  reachingTypes.length = 0;
  for (let k = 0; k < count; k++) if (reaching[k]) reachingTypes.push(mix[k]!.type);
  let placing = spreadInView(count) - reachingTypes.length;
  if (placing < 0) throw new Error(`${reachingTypes.length} drawings moved back still reach the plot, more than the ${spreadInView(count)} meant to be in view`);
  spreadPlaced = 0;
  const out: Drawing[] = [];
  for (let k = 0; k < count; k++) {
    if (reaching[k]) out.push(moved[k]!);
    else if (k % IN_VIEW_EVERY === 0 && placing > 0) {
      placing--;
      spreadPlaced++;
      out.push(mix[k]!);
    } else if (!onlyInView) out.push(moved[k]!);
  }
  return out;
}

/** How many of the spread drawings are in view. */
const spreadInView = (count: number) => Math.ceil(count / IN_VIEW_EVERY);
/** The tools of those moved back that still reach the plot, and how many stay over the visible bars. */
const reachingTypes: string[] = [];
let spreadPlaced = 0;

/** A fresh chart of these bars in the host, with the drawings `list` gives for it; with `beside`, after those already there. */
async function chartWith(bars: Float64Array, list: (view: ChartView) => Drawing[], beside = false): Promise<ChartView> {
  if (!beside) {
    host.replaceChildren();
    collect();
  }
  const el = document.createElement("div");
  el.style.cssText = `position:relative;width:${W}px;height:${H}px`;
  host.appendChild(el);
  const view = new ChartView(el, {}, { tool: toolByType, newDrawingStyle: () => ({ ...defaultDrawingStyle }), clipboard: { text: "" } });
  view.setData(bars);
  view.render();
  const store = new DrawingStore(new OpenDrawingStores(local));
  store.open("");
  store.list = list(view);
  view.setStore(store);
  if (opsWrapped) {
    const input = view.input;
    const paintList = input.paintList.bind(input);
    input.paintList = (c, l, from, to) =>
      counting(() => {
        for (let i = from; i < to; i++) {
          paintingTool(l[i]!.type);
          paintList(c, l, i, i + 1);
        }
      });
  }
  view.render();
  await frame();
  return view;
}

/**
 * What changes from frame to frame: nothing but the picture being painted again ("still"), a tick
 * moving the newest bar's close within its range ("tick"), or the view scrolling a quarter of a
 * bar ("moving"), which moves every drawing.
 */
type FrameMode = "still" | "tick" | "moving" | "drag";

/** A pointer event of the primary button at (x, y) of the chart. */
function pointer(view: ChartView, type: string, x: number, y: number): void {
  const box = view.over.getBoundingClientRect();
  view.over.dispatchEvent(new PointerEvent(type, { clientX: box.left + x, clientY: box.top + y, button: 0, buttons: type === "pointerup" ? 0 : 1, pointerId: 1, isPrimary: true, bubbles: true }));
}

/**
 * Presses the pointer on the first handle of a drawing from the middle of the list on, the first
 * whose handle the press takes; returns where it pressed.
 */
function pressOnDrawing(view: ChartView): { x: number; y: number } {
  const list = view.input.store!.list;
  for (let i = list.length >> 1; i < list.length; i++) {
    const d = list[i]!;
    view.select(d.id);
    view.render();
    const x = view.xOf(view.indexOfTime(d.points[0]!.t));
    const y = view.yIn(view.panes[0]!, d.points[0]!.p);
    pointer(view, "pointerdown", x, y);
    if (view.input.dragState?.kind === "handle") return { x, y };
    pointer(view, "pointerup", x, y);
  }
  throw new Error("no drawing's handle took the press");
}

async function measure(n: number, drawings: number, mode: FrameMode = "still", barless = false, only?: string, dashed = false): Promise<number> {
  const bars = fixtureBars(n, 60, 3);
  const view = await chartWith(bars, (v) => drawingsOver(v, drawings, barless, only, dashed));
  const last = bars.slice(bars.length - BAR_FIELDS);
  const low = last[3]!;
  const high = last[2]!;

  const times: number[] = [];
  const scripts: number[] = [];
  const pressed = mode === "drag" && drawings > 0 ? pressOnDrawing(view) : null;
  for (let k = 0; k < FRAMES; k++) {
    const t0 = performance.now();
    if (pressed) pointer(view, "pointermove", pressed.x + 4 + k, pressed.y + 4 + (k >> 1));
    else if (mode === "tick") {
      last[4] = low + ((high - low) * (k % 7)) / 6;
      last[5] = last[5]! + 1;
      view.update(last.slice());
    } else if (mode === "moving") view.right -= 0.25;
    view.dirtyMain = true;
    view.render();
    const t1 = performance.now();
    flush(view);
    times.push(performance.now() - t0);
    scripts.push(t1 - t0);
  }
  if (pressed) pointer(view, "pointerup", 0, 0);
  view.destroy();
  lastScript = median(scripts);
  return median(times);
}

/**
 * The scrolling frames of `measure`, with the drawings' canvas calls handed to the canvas again
 * with no drawing code running: each frame's calls are kept while the chart paints it, then the
 * same frames are painted again with those calls in place of the drawings (with `thin`, every
 * line 1 px wide at most). Its difference from the frame with no drawings is the canvas's own cost.
 */
async function measureReplay(n: number, drawings: number, thin = false): Promise<number> {
  wrapForReplay();
  const bars = fixtureBars(n, 60, 3);
  const view = await chartWith(bars, (v) => drawingsOver(v, drawings));
  const input = view.input;
  const paintList = input.paintList.bind(input);
  const start = view.right;
  const scroll = () => {
    view.right -= 0.25;
    view.dirtyMain = true;
    view.render();
    flush(view);
  };
  const frames: ReturnType<typeof keeping>[] = [];
  input.paintList = (c, l, from, to) => frames.push(keeping(() => paintList(c, l, from, to)));
  for (let k = 0; k < FRAMES; k++) scroll();
  view.right = start;
  let k = 0;
  input.paintList = () => replay(frames[k]!, thin);
  lastTally = tally(frames[5]!);
  const times: number[] = [];
  for (k = 0; k < FRAMES; k++) {
    const t0 = performance.now();
    scroll();
    times.push(performance.now() - t0);
  }
  view.destroy();
  return median(times);
}

/** The median time of the last `measure` until its frames were asked of the canvases, before they were drawn. */
let lastScript = 0;
let lastTally = { calls: 0, settings: 0 };

// A live chart: 50 ticks a second on the newest bar, at 60 frames a second, so most frames take
// one tick. A new bar opens every 3,000 ticks (one-minute bars), once in the measured frames, so
// the worst frame holds the anchored tools' once-a-bar count over their bars.
const TICKS_PER_SECOND = 50;
const FRAMES_PER_SECOND = 60;
const LIVE_FRAMES = 240;
const TICKS_PER_BAR = 3_000;
const LIVE_TOOLS = 20;

/** 20 anchored volume profiles and 20 anchored VWAPs, anchored from 100 bars to most of the history back. */
function liveDrawings(view: ChartView, n: number): Drawing[] {
  const main = view.panes[0]!;
  const out: Drawing[] = [];
  for (let k = 0; k < LIVE_TOOLS; k++) {
    const back = Math.round(100 + (k / (LIVE_TOOLS - 1)) * (n * 0.9));
    const at = { t: view.timeOfIndex(n - 1 - back), p: (main.scale.min + main.scale.max) / 2 };
    out.push({ id: `p${k}`, type: "avprofile", points: [at], style: { ...defaultDrawingStyle, o: { valueArea: k % 2 === 0 } } });
    out.push({ id: `v${k}`, type: "avwap", points: [{ ...at }], style: { ...defaultDrawingStyle, o: { b1: k % 3 === 0, b2: k % 3 === 0 } } });
  }
  return out;
}

interface LiveFigures {
  median: number;
  p95: number;
  worst: number;
}

async function measureLive(n: number, withTools: boolean, ticking = true): Promise<LiveFigures> {
  const bars = fixtureBars(n, 60, 3);
  const view = await chartWith(bars, (v) => (withTools ? liveDrawings(v, n) : []));
  // The newest bar as the feed sends it: time, open, high, low, close, volume.
  const last = bars.slice(bars.length - BAR_FIELDS);
  let ticks = 0;
  let seed = 5;
  const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  const tick = () => {
    ticks++;
    if (ticks % TICKS_PER_BAR === TICKS_PER_BAR / 2) {
      // A new bar opens at the last close.
      const close = last[4]!;
      last.set([last[0]! + 60, close, close, close, close, 0]);
    }
    const price = Math.round((last[4]! + (rnd() - 0.5) * 0.06) * 100) / 100;
    last[2] = Math.max(last[2]!, price);
    last[3] = Math.min(last[3]!, price);
    last[4] = price;
    last[5] = last[5]! + 1 + Math.floor(rnd() * 5);
    view.update(last.slice());
  };
  const times: number[] = [];
  // Ticks are spread over the frames as they would arrive; a frame that takes none is still painted.
  for (let f = 0; f < LIVE_FRAMES + 20; f++) {
    const due = Math.floor(((f + 1) * TICKS_PER_SECOND) / FRAMES_PER_SECOND) - Math.floor((f * TICKS_PER_SECOND) / FRAMES_PER_SECOND);
    const t0 = performance.now();
    if (ticking) for (let i = 0; i < due; i++) tick();
    view.dirtyMain = true;
    view.render();
    flush(view);
    // The first frames warm the code and the caches up; they are not counted.
    if (f >= 20) times.push(performance.now() - t0);
  }
  view.destroy();
  const sorted = [...times].sort((a, b) => a - b);
  return { median: median(times), worst: sorted[sorted.length - 1]!, p95: sorted[Math.floor(sorted.length * 0.95)]! };
}

async function run(n: number, drawings: number) {
  // One unrecorded round first, so the code is compiled before it is measured.
  await measure(3000, drawings);
  await measure(3000, drawings, "moving");
  const none = await measure(n, 0);
  const withDrawings = await measure(n, drawings);
  const tickNone = await measure(n, 0, "tick");
  const tickDrawings = await measure(n, drawings, "tick");
  const tickBarless = await measure(n, drawings, "tick", true);
  const drag = await measure(n, drawings, "drag");
  await measureReplay(3000, drawings);
  // The scrolling rows are compared with each other: interleaved rounds, each the lowest median.
  const moving: number[][] = [[], [], [], []];
  for (let r = 0; r < 3; r++) {
    moving[0]!.push(await measure(n, 0, "moving"));
    moving[1]!.push(await measure(n, drawings, "moving"));
    moving[2]!.push(await measureReplay(n, drawings));
    moving[3]!.push(await measureReplay(n, drawings, true));
  }
  const [movingNone, movingDrawings, movingCalls, movingThin] = moving.map((v) => Math.min(...v));
  const spread = await spreadRows(n, drawings);
  const live = await liveRows(n);
  return { frames: FRAMES, none, drawings: withDrawings, tickNone, tickDrawings, tickBarless, drag, barlessTools: allTools.filter((t) => !t.bars).length, movingNone, movingDrawings, movingCalls, movingThin, ...spread, asked: lastTally, tools: allTools.length, ...live };
}

/**
 * The live chart without the tools, with them, and with them painted with no ticks. The machine
 * may be shared: interleaved rounds (three unless asked), each figure the round with the lowest median.
 */
async function liveRows(n: number, count = 3) {
  await measureLive(3000, true);
  const rounds: LiveFigures[][] = [[], [], []];
  for (let r = 0; r < count; r++) {
    rounds[0]!.push(await measureLive(n, false));
    rounds[1]!.push(await measureLive(n, true));
    // The same tools painted each frame with no ticks: what the ticks themselves add is the difference.
    rounds[2]!.push(await measureLive(n, true, false));
  }
  const best = (list: LiveFigures[]) => list.reduce((a, b) => (b.median < a.median ? b : a));
  const [liveNone, liveTools, stillTools] = rounds.map(best);
  return { liveFrames: LIVE_FRAMES, liveNone: liveNone!, liveTools: liveTools!, stillTools: stillTools!, liveCount: LIVE_TOOLS };
}

/**
 * Most drawings far back in the history, out of sight, beside those in sight alone and beside no
 * drawings, the view scrolling: three charts of the same bars side by side, taking turns frame by
 * frame, so a machine busy for a while slows each alike. Each round scrolls 60 frames, back and
 * forth in turn, so the view stays about where the drawings were placed; each figure is the
 * round with the lowest median. The drawings in view are counted at the first and the last frame
 * of each round, as their tools report; a count other than the one asked for fails the run, so
 * the rows stay what they say.
 */
async function spreadRows(n: number, drawings: number, rounds = 3) {
  const bars = fixtureBars(n, 60, 3);
  const charts = [
    await chartWith(bars, (v) => drawingsSpread(v, drawings)),
    await chartWith(bars, (v) => drawingsSpread(v, drawings, true), true),
    await chartWith(bars, () => [], true),
  ];
  const want = spreadInView(drawings);
  const check = (when: string) =>
    charts.slice(0, 2).forEach((view, i) => {
      const seen = countInView(view);
      if (seen !== want) throw new Error(`${i === 0 ? "spread" : "in view alone"}: ${seen} drawings in view at the ${when} frame of a round, not ${want}`);
    });
  const medians: number[][] = [[], [], []];
  const scriptMedians: number[][] = [[], [], []];
  // The first round is not counted: it compiles the code.
  for (let r = -1; r < rounds; r++) {
    const step = r % 2 === 0 ? -0.25 : 0.25;
    const times: number[][] = [[], [], []];
    const scripts: number[][] = [[], [], []];
    check("first");
    for (let k = 0; k < FRAMES; k++) {
      charts.forEach((view, i) => {
        const t0 = performance.now();
        view.right += step;
        view.dirtyMain = true;
        view.render();
        const t1 = performance.now();
        flush(view);
        times[i]!.push(performance.now() - t0);
        scripts[i]!.push(t1 - t0);
      });
    }
    check("last");
    if (r < 0) continue;
    times.forEach((t, i) => medians[i]!.push(median(t)));
    scripts.forEach((t, i) => scriptMedians[i]!.push(median(t)));
  }
  for (const view of charts) view.destroy();
  const [spreadAll, spreadAlone, spreadNone] = medians.map((v) => Math.min(...v)) as [number, number, number];
  const [scriptAll, scriptAlone, scriptNone] = scriptMedians.map((v) => Math.min(...v)) as [number, number, number];
  return { spreadAll, spreadAlone, spreadNone, scriptAll, scriptAlone, scriptNone, inView: want, placed: spreadPlaced, reaching: reachingTypes.length, reachingTypes: [...reachingTypes].sort().join(", ") };
}

/**
 * What each tool adds to a frame whose drawings must all be painted again (the view scrolling a
 * quarter bar a frame), per drawing: `each` drawings of the one tool spread as in the mix (with
 * `dashed`, in the dashed line style), beside the same frames with none; the dearest first.
 */
async function tools(n: number, each: number, dashed = false): Promise<{ type: string; ms: number; script: number }[]> {
  await measure(3000, each, "moving", false, "trend", dashed);
  const out: { type: string; ms: number; script: number }[] = [];
  for (const t of allTools) {
    const none = await measure(n, 0, "moving");
    const noneScript = lastScript;
    const withTool = await measure(n, each, "moving", false, t.type, dashed);
    out.push({ type: t.type, ms: (withTool - none) / each, script: (lastScript - noneScript) / each });
  }
  return out.sort((a, b) => b.ms - a.ms);
}

let opsWrapped = false;

/**
 * Where the scrolling frame's drawing time goes by kind of canvas call (see ops.ts): each kind's
 * calls and size per frame, and what the frame saves with the kind left out. The frames take
 * turns, one with nothing left out, then one without each kind, round after round on one chart,
 * so a machine busy for a while slows every kind alike; each figure is the lowest tenth of its frames.
 */
async function ops(n: number, drawings: number, rounds = 100): Promise<{ whole: number; none: number; noise: number; kinds: (OpKind & { ms: number })[] }> {
  wrapCanvas();
  opsWrapped = true;
  await measure(3000, drawings, "moving");
  const none = await measure(n, 0, "moving");
  startCount(null);
  await measure(n, drawings, "moving");
  const seen = kindsSeen(FRAMES);
  // Nothing is left out of two of the turns: how far their medians differ shows the noise.
  const kinds: (string | null)[] = [null, null, ...seen.filter((k) => knockable(k.kind)).map((k) => k.kind)];
  const bars = fixtureBars(n, 60, 3);
  const view = await chartWith(bars, (v) => drawingsOver(v, drawings));
  const times = kinds.map(() => [] as number[]);
  for (let r = 0; r < rounds; r++) {
    // Each round starts its turns at another kind and scrolls back the way the last one went,
    // so the drawings stay in view and no kind always follows the same one.
    const step = r % 2 === 0 ? -0.25 : 0.25;
    for (let j = 0; j < kinds.length; j++) {
      const i = (j + r * 7) % kinds.length;
      startCount(kinds[i]!);
      const t0 = performance.now();
      view.right += step;
      view.dirtyMain = true;
      view.render();
      flush(view);
      times[i]!.push(performance.now() - t0);
    }
  }
  view.destroy();
  startCount(null);
  // The lowest tenth of a kind's frames: a shared machine slows frames at random, rarely the fastest.
  const low = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 10)]!;
  const whole = low(times[0]!);
  const noise = Math.abs(whole - low(times[1]!));
  const without = new Map(kinds.slice(2).map((k, i) => [k, low(times[i + 2]!)]));
  const out = seen.map((k) => ({ ...k, ms: without.has(k.kind) ? whole - without.get(k.kind)! : NaN }));
  return { whole, none, noise, kinds: out.sort((a, b) => (b.ms || 0) - (a.ms || 0)) };
}

declare global {
  interface Window {
    drawingsBench: {
      run: (n: number, drawings: number, perTool?: boolean, dashed?: boolean, byOp?: boolean, spreadOnly?: boolean, liveOnly?: boolean) => ReturnType<typeof run> | ReturnType<typeof tools> | ReturnType<typeof ops> | ReturnType<typeof spreadRows> | ReturnType<typeof liveRows>;
    };
  }
}
window.drawingsBench = {
  run: (n, drawings, perTool, dashed, byOp, spreadOnly, liveOnly) => (liveOnly ? liveRows(n, 5) : spreadOnly ? spreadRows(n, drawings, 5) : byOp ? ops(n, drawings) : perTool ? tools(n, drawings, dashed) : run(n, drawings)),
};
