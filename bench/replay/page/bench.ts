// The replay benchmark page: our chart in a 1200 × 600 host on one-minute bars made from a busy
// day of ticks, replayed tick by tick at the highest speed with the replay's practice account
// taking every price, beside the same chart repainting the same bars on every frame without a
// replay. The frames are the page's own animation frames; each paint ends with a one-pixel read
// of the canvas so the software rasteriser has really drawn it before the clock stops.

import { ChartView } from "../../../ui/src/engine/chart/view/ChartView";
import { ticksToBars, BAR_FIELDS } from "../../../ui/src/engine/bars";
import { ReplayController, replaySpeeds, type ReplayEnv } from "../../../ui/src/engine/replay/controller";
import { PracticeAccount } from "../../../ui/src/engine/practice/account";
import { eurusd, spec } from "../../../ui/tests/fixtures/symbol-specs";

const W = 1200;
const H = 600;
const DAY_MS = 86_400_000;
/** The replayed day begins here (a Wednesday, server clock); three days of history before it. */
const DAY0 = Date.UTC(2026, 0, 14);
const KEY = "sim|EURUSD";

const frame = () => new Promise<number>((r) => requestAnimationFrame((t) => r(t)));
const collect = () => (window as unknown as { gc?: () => void }).gc?.();

function quantile(v: number[], q: number): number {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * q))] ?? 0;
}

/** A seeded walk of ticks, `perSecond` on average, over `days` days ending with the replayed one. */
function busyTicks(days: number, perSecond: number): Float64Array {
  let r = 17;
  const rand = () => (r = (r * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
  const from = DAY0 - (days - 1) * DAY_MS;
  const to = DAY0 + DAY_MS;
  const out = new Float64Array(Math.ceil(((to - from) / 1000) * perSecond * 1.2) * 3);
  let n = 0;
  let bid = 1.1;
  for (let t = from; t < to && n + 3 <= out.length; t += 1 + Math.floor(rand() * (2000 / perSecond))) {
    bid = Math.max(0.5, bid + (rand() - 0.5) * 0.0002);
    out[n] = t;
    out[n + 1] = Number(bid.toFixed(5));
    out[n + 2] = Number((bid + 0.00012).toFixed(5));
    n += 3;
  }
  return out.slice(0, n);
}

/** The ticks from `fromMs` up to `toMs`, as the core's tick request answers. */
function slice(ticks: Float64Array, fromMs: number, toMs: number): Float64Array {
  const n = ticks.length / 3;
  const at = (t: number) => {
    let lo = 0;
    let hi = n;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (ticks[mid * 3]! < t) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  return ticks.slice(at(fromMs) * 3, at(toMs) * 3);
}

function newView(bars: Float64Array): ChartView {
  const host = document.getElementById("host")!;
  host.replaceChildren();
  const el = document.createElement("div");
  el.style.cssText = `position:relative;width:${W}px;height:${H}px`;
  host.appendChild(el);
  const view = new ChartView(el, {});
  view.setData(bars);
  return view;
}

/** Main-thread work of the current frame so far, in ms. */
let frameWork = 0;

/** Times every paint of the view, including the canvas read that makes the rasteriser finish. */
function timePaints(view: ChartView): void {
  const paint = view.render.bind(view);
  view.render = () => {
    const t0 = performance.now();
    paint();
    view.mctx.getImageData(0, 0, 1, 1);
    frameWork += performance.now() - t0;
  };
}

/**
 * Waits for the next frame and returns the work of the one before: its paint (the chart paints
 * in its own frame callback, which comes before ours) and whatever ran after it.
 */
async function nextFrame(): Promise<number> {
  await frame();
  const w = frameWork;
  frameWork = 0;
  return w;
}

interface Figures {
  fps: number;
  frames: number;
  /** Main-thread work of a frame: the replay step, the prices to the account, the paint. */
  workMedian: number;
  workP95: number;
  bars: number;
  prices: number;
}

async function replay(bars: Float64Array, ticks: Float64Array, seconds: number): Promise<Figures> {
  collect();
  const view = newView(bars);
  timePaints(view);
  const account = new PracticeAccount(10_000);
  account.setSpec(KEY, spec(eurusd));
  let prices = 0;
  const pending: (() => void)[] = [];
  const env: ReplayEnv = {
    ticks: async (_t, _s, from, to) => slice(ticks, from, to),
    bars: async () => new Float64Array(0),
    now: () => performance.now(),
    // The controller's step runs inside the measured frame.
    frame: (fn) => pending.push(fn),
    cancelFrame: () => void pending.splice(0),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
  const ctl = new ReplayController(
    view,
    {
      term: "sim",
      symbol: "EURUSD",
      tfSeconds: 60,
      ticks: true,
      spread: 0.00012,
      onPrice: (t, bid, ask, inBar) => {
        prices++;
        account.onQuote(KEY, t, bid, ask, true, inBar);
      },
      onPricesDone: () => {},
    },
    () => {},
    env,
  );
  const start = view.series.indexAtOrBefore(DAY0 / 1000);
  ctl.begin(start);
  ctl.setSpeed(replaySpeeds[replaySpeeds.length - 1]!);
  // Positions and orders that every price is checked against.
  const q = slice(ticks, DAY0 - 60_000, DAY0).slice(-3);
  account.onQuote(KEY, q[0]!, q[1]!, q[2]!, true);
  account.place({ key: KEY, symbol: "EURUSD", side: "buy", volume: 0.1, sl: q[1]! - 0.01, tp: q[1]! + 0.01 });
  account.place({ key: KEY, symbol: "EURUSD", side: "sell", volume: 0.1 });
  for (let k = 0; k < 20; k++) account.place({ key: KEY, symbol: "EURUSD", side: "buy", kind: "limit", price: q[1]! - 0.002 - k * 0.0005, volume: 0.01 });
  ctl.play();
  const stepFrame = () => {
    const fns = pending.splice(0);
    const t0 = performance.now();
    for (const fn of fns) fn();
    frameWork += performance.now() - t0;
  };
  // Warm up (the first tick windows load) before counting.
  for (let k = 0; k < 30; k++) {
    await nextFrame();
    stepFrame();
  }
  const work: number[] = [];
  const barsAt = ctl.position.index;
  const pricesAt = prices;
  const t0 = performance.now();
  let frames = 0;
  while (performance.now() - t0 < seconds * 1000) {
    const w = await nextFrame();
    if (frames > 0) work.push(w);
    stepFrame();
    frames++;
  }
  const elapsed = performance.now() - t0;
  const played = ctl.position.index - barsAt;
  ctl.dispose();
  view.destroy();
  return { fps: (frames * 1000) / elapsed, frames, workMedian: quantile(work, 0.5), workP95: quantile(work, 0.95), bars: played, prices: prices - pricesAt };
}

/** The same chart painting the same bars on every frame, with a live-like update of the last one. */
async function still(bars: Float64Array, seconds: number): Promise<Figures> {
  collect();
  const view = newView(bars);
  timePaints(view);
  const last = bars.slice(bars.length - BAR_FIELDS);
  for (let k = 0; k < 30; k++) {
    view.update(last);
    await nextFrame();
  }
  const work: number[] = [];
  const t0 = performance.now();
  let frames = 0;
  while (performance.now() - t0 < seconds * 1000) {
    const t1 = performance.now();
    view.update(last);
    frameWork += performance.now() - t1;
    const w = await nextFrame();
    if (frames > 0) work.push(w);
    frames++;
  }
  const elapsed = performance.now() - t0;
  view.destroy();
  return { fps: (frames * 1000) / elapsed, frames, workMedian: quantile(work, 0.5), workP95: quantile(work, 0.95), bars: 0, prices: 0 };
}

async function run(perSecond: number, seconds: number) {
  const ticks = busyTicks(4, perSecond);
  const bars = ticksToBars(ticks, 60);
  // One short unrecorded round first, so the code is compiled before it is measured.
  await replay(bars, ticks, 1);
  const r = await replay(bars, ticks, seconds);
  const s = await still(bars, seconds);
  return { ticks: ticks.length / 3, bars: bars.length / BAR_FIELDS, replay: r, still: s };
}

declare global {
  interface Window {
    replayBench: { run: typeof run };
  }
}
window.replayBench = { run };
