// The chart benchmark page: our chart, lightweight-charts and uPlot in the same 1200 × 600 host
// on the same bars. Each measurement ends with a one-pixel read of every canvas it painted, so
// the software rasteriser has really drawn the frame before the clock stops.

import { ChartView } from "../../../ui/src/engine/chart/view/ChartView";
import { fixtureBars } from "../../../ui/tests/e2e/pages/chart-fixture";
import { CandlestickSeries, createChart, type UTCTimestamp } from "lightweight-charts";
import uPlot from "uplot";

const W = 1200;
const H = 600;
const host = document.getElementById("host")!;

/** Time spent inside animation-frame callbacks since the last reset (lightweight-charts paints there). */
let rafSpent = 0;
const nativeRaf = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (cb) =>
  nativeRaf((t) => {
    const s = performance.now();
    cb(t);
    rafSpent += performance.now() - s;
  });

const frame = () => new Promise<void>((r) => nativeRaf(() => r()));
/** A macrotask hop without timer clamping: lets queued microtasks (uPlot's commit) run. */
const hop = () =>
  new Promise<void>((r) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => r();
    ch.port2.postMessage(0);
  });

function flush(root: HTMLElement): void {
  for (const c of root.querySelectorAll("canvas")) {
    const ctx = (c as HTMLCanvasElement).getContext("2d");
    ctx?.getImageData(0, 0, 1, 1);
  }
}

function median(v: number[]): number {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

/** Collects garbage between measurements when the page may (the runner starts Chromium so). */
const collect = () => (window as unknown as { gc?: () => void }).gc?.();

function fresh(): HTMLElement {
  host.replaceChildren();
  collect();
  const el = document.createElement("div");
  el.style.cssText = `position:relative;width:${W}px;height:${H}px`;
  host.appendChild(el);
  return el;
}

const cache = new Map<number, Float64Array>();
function bars(n: number): Float64Array {
  let b = cache.get(n);
  if (!b) cache.set(n, (b = fixtureBars(n, 60, 3)));
  return b;
}

interface Figures {
  first: number;
  pan: number;
  cross?: number;
}

interface OurFigures extends Figures {
  /** First paint in a new pane: its columns are made for this load. */
  firstNew: number;
  /** Of a reused pane's load, the part spent taking the bars into its columns (per load). */
  copy: number;
  /** The whole of `setData`, the copy-in with it. */
  load: number;
  /** A plain copy of the same bytes into memory already touched (per copy): value by value. */
  plainCopy: number;
  /** The same, as one block move (the engine's own copy of a whole array). */
  blockCopy: number;
}

const PAN_FRAMES = 30;

/** Median per call of `fn`, each sample timing enough calls to be well above the clock's grain. */
function perCall(n: number, fn: () => void): number {
  return perCallTurns(n, [fn])[0]!;
}

/**
 * Median per call of each of `fns`, their samples taking turns (the first of them changed every
 * turn), so that a figure and the reference it is set beside meet the same machine: timed one
 * after the other, a copy of some 0.2 ms and its reference a second later moved apart by half on a
 * shared machine. Each sample times calls enough for some 5 ms, far above the clock's grain.
 */
function perCallTurns(n: number, fns: readonly (() => void)[]): number[] {
  const reps = Math.max(1, Math.ceil(2_500_000 / n));
  // Unrecorded calls first, so the engine has compiled what is timed.
  for (const fn of fns) for (let r = 0; r < Math.max(reps, 50); r++) fn();
  const samples: number[][] = fns.map(() => []);
  for (let k = 0; k < 9; k++) {
    for (let j = 0; j < fns.length; j++) {
      const i = (j + k) % fns.length;
      const fn = fns[i]!;
      const t0 = performance.now();
      for (let r = 0; r < reps; r++) fn();
      samples[i]!.push((performance.now() - t0) / reps);
    }
  }
  return samples.map(median);
}

async function ours(n: number, type: "candles" | "line"): Promise<OurFigures> {
  const flat = bars(n);
  // A new pane for each load: its columns are made for the bars.
  const firstsNew: number[] = [];
  for (let k = 0; k < 5; k++) {
    const el = fresh();
    const view = new ChartView(el, {});
    view.setChartType(type);
    await frame();
    const t0 = performance.now();
    view.setData(flat);
    view.render();
    flush(el);
    firstsNew.push(performance.now() - t0);
    view.destroy();
  }
  // One pane loading again and again, as on a change of symbol or timeframe: the pane clears
  // its chart and the load copies into the columns the last one used.
  const el = fresh();
  const v = new ChartView(el, {});
  v.setChartType(type);
  v.setData(flat);
  v.render();
  const firsts: number[] = [];
  for (let k = 0; k < 5; k++) {
    v.clear();
    await frame();
    const t0 = performance.now();
    v.setData(flat);
    v.render();
    flush(el);
    firsts.push(performance.now() - t0);
  }
  const load = perCall(n, () => v.setData(flat));
  const warm = new Float64Array(flat.length);
  warm.set(flat);
  const [copy, plainCopy, blockCopy] = perCallTurns(n, [
    () => v.series.set(flat),
    () => {
      for (let i = 0; i < flat.length; i++) warm[i] = flat[i]!;
    },
    () => warm.set(flat),
  ]);
  // The default zoom shows the newest bars; a pan moves 40 bars a frame.
  v.setData(flat);
  v.render();
  const pans: number[] = [];
  for (let k = 0; k < PAN_FRAMES; k++) {
    const t0 = performance.now();
    v.right -= 40;
    v.invalidate(true, false);
    v.render();
    flush(el);
    pans.push(performance.now() - t0);
  }
  const crosses: number[] = [];
  for (let k = 0; k < PAN_FRAMES; k++) {
    const t0 = performance.now();
    v.pointerAt(100 + k * 17, 150 + k * 5);
    v.render();
    v.over.getContext("2d")!.getImageData(0, 0, 1, 1);
    crosses.push(performance.now() - t0);
  }
  v.destroy();
  return { first: median(firsts), firstNew: median(firstsNew), copy, load, plainCopy, blockCopy, pan: median(pans), cross: median(crosses) };
}

/**
 * Scrolls a chart back page by page as its history loads (3,000 bars, then pages of 4,000
 * older ones) to `total` bars; the memory its bar columns then hold, per bar.
 */
async function history(total: number) {
  const el = fresh();
  const view = new ChartView(el, {});
  view.setChartType("candles");
  const PAGE = 4000;
  const page = fixtureBars(PAGE, 60, 5);
  view.setData(bars(3000));
  view.render();
  const t0 = performance.now();
  let pages = 0;
  while (view.series.length < total) {
    const first = view.series.time[0]!;
    for (let i = 0; i < PAGE; i++) page[i * 6] = first - (PAGE - i) * 60;
    view.prependData(page);
    pages++;
    // A frame now and then, as the chart paints while it is scrolled back.
    if (pages % 25 === 0) view.render();
  }
  const ms = performance.now() - t0;
  const held = view.series.length;
  const slots = view.series.capacity;
  view.destroy();
  return { held, slots, pages, ms, columnBytes: slots * 6 * 8, barBytes: held * 6 * 8 };
}

async function lightweight(n: number): Promise<Figures> {
  const flat = bars(n);
  const data = [];
  for (let i = 0; i < n; i++) {
    const o = i * 6;
    data.push({ time: flat[o]! as UTCTimestamp, open: flat[o + 1]!, high: flat[o + 2]!, low: flat[o + 3]!, close: flat[o + 4]! });
  }
  const firsts: number[] = [];
  let chart: ReturnType<typeof createChart> | null = null;
  for (let k = 0; k < 5; k++) {
    chart?.remove();
    const el = fresh();
    chart = createChart(el, { width: W, height: H });
    const series = chart.addSeries(CandlestickSeries);
    await frame();
    await frame();
    rafSpent = 0;
    const t0 = performance.now();
    series.setData(data);
    const sync = performance.now() - t0;
    await frame();
    await frame();
    const f0 = performance.now();
    flush(el);
    firsts.push(sync + rafSpent + (performance.now() - f0));
  }
  const c = chart!;
  const ts = c.timeScale();
  const pans: number[] = [];
  let pos = 0;
  for (let k = 0; k < PAN_FRAMES; k++) {
    rafSpent = 0;
    const t0 = performance.now();
    pos -= 40;
    ts.scrollToPosition(pos, false);
    const sync = performance.now() - t0;
    await frame();
    const f0 = performance.now();
    flush(host);
    pans.push(sync + rafSpent + (performance.now() - f0));
  }
  c.remove();
  return { first: median(firsts), pan: median(pans) };
}

async function uplotLine(n: number): Promise<Figures> {
  const flat = bars(n);
  const xs = new Float64Array(n);
  const ys = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    xs[i] = flat[i * 6]!;
    ys[i] = flat[i * 6 + 4]!;
  }
  const data = [xs, ys] as unknown as uPlot.AlignedData;
  const firsts: number[] = [];
  let u: uPlot | null = null;
  const visible = 150; // about as many bars as our default zoom shows
  for (let k = 0; k < 5; k++) {
    u?.destroy();
    const el = fresh();
    u = new uPlot({ width: W, height: H, series: [{}, { stroke: "#5aa9e6", width: 1.5 }], scales: { x: { time: true } } }, [[], []], el);
    await frame();
    const t0 = performance.now();
    u.setData(data, false);
    u.setScale("x", { min: xs[n - visible]!, max: xs[n - 1]! });
    await hop();
    flush(el);
    firsts.push(performance.now() - t0);
  }
  const p = u!;
  const pans: number[] = [];
  let right = n - 1;
  for (let k = 0; k < PAN_FRAMES; k++) {
    const t0 = performance.now();
    right -= 40;
    p.setScale("x", { min: xs[right - visible]!, max: xs[right]! });
    await hop();
    flush(host);
    pans.push(performance.now() - t0);
  }
  p.destroy();
  return { first: median(firsts), pan: median(pans) };
}

async function run(sizes: number[], historyBars: number) {
  // One unrecorded round first, so every library is measured with its code already compiled.
  await ours(3000, "candles");
  await ours(3000, "line");
  await lightweight(3000);
  await uplotLine(3000);
  const rows = [];
  for (const n of sizes) {
    const candles = await ours(n, "candles");
    const line = await ours(n, "line");
    const lwc = await lightweight(n);
    const up = await uplotLine(n);
    rows.push({ n, candles, line, lwc, uplot: up });
  }
  return { rows, history: await history(historyBars) };
}

declare global {
  interface Window {
    chartBench: { run: typeof run };
  }
}
window.chartBench = { run };
