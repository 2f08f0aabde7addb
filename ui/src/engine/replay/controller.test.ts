import { describe, expect, it } from "vitest";
import { BarBuffer, type FlatBars } from "../bars";
import type { ReplayState } from "../workspace/types";
import { finerSource, ReplayController, type ReplayEnv } from "./controller";

/** Hourly bars: open o, high o+4, low o-4, close o+2, volume 100. */
function hourly(n: number, t0 = 3_600_000): BarBuffer {
  const b = new BarBuffer();
  const flat: number[] = [];
  for (let i = 0; i < n; i++) {
    const o = 100 + i;
    flat.push(t0 + i * 3_600, o, o + 4, o - 4, o + 2, 100);
  }
  b.set(Float64Array.from(flat));
  return b;
}

/** A chart that records what it is shown. */
function fakeChart(bars: BarBuffer) {
  const series = new BarBuffer();
  series.copyFrom(bars);
  return {
    series,
    replaceSeries(buffer: BarBuffer, count: number) {
      series.copyFrom(buffer, count);
    },
    update(flat: FlatBars) {
      series.update(flat);
    },
    last() {
      const i = series.length - 1;
      return { n: series.length, t: series.time[i], o: series.open[i], h: series.high[i], l: series.low[i], c: series.close[i], v: series.volume[i] };
    },
  };
}

/** Frames and timers run by the test; answers come from the given functions. */
function fakeEnv(data: Partial<Pick<ReplayEnv, "ticks" | "bars">> = {}) {
  let now = 1_000;
  const frames: (() => void)[] = [];
  const timers: (() => void)[] = [];
  const env: ReplayEnv = {
    ticks: data.ticks ?? (async () => new Float64Array(0)),
    bars: data.bars ?? (async () => new Float64Array(0)),
    now: () => now,
    frame: (fn) => frames.push(fn),
    cancelFrame: () => frames.splice(0),
    setTimeout: (fn) => timers.push(fn),
    clearTimeout: () => timers.splice(0),
  };
  return {
    env,
    /** Advances the clock by `ms` and runs one frame. */
    frame(ms: number) {
      now += ms;
      const fns = frames.splice(0);
      for (const fn of fns) fn();
    },
    async settle() {
      for (let k = 0; k < 20; k++) {
        await Promise.resolve();
        const fns = timers.splice(0);
        for (const fn of fns) fn();
      }
    },
  };
}

function setup(opts: { tf?: number; ticks?: boolean; n?: number; data?: Partial<Pick<ReplayEnv, "ticks" | "bars">> } = {}) {
  const bars = hourly(opts.n ?? 10);
  const chart = fakeChart(bars);
  const env = fakeEnv(opts.data);
  const states: ReplayState[] = [];
  const prices: [number, number, number, boolean][] = [];
  const c = new ReplayController(
    chart,
    {
      term: "T",
      symbol: "EURUSD",
      tfSeconds: opts.tf ?? 3_600,
      ticks: opts.ticks ?? false,
      spread: 0.5,
      onPrice: (t, bid, ask, inBar) => prices.push([t, bid, ask, inBar]),
      onPricesDone: () => {},
    },
    (s) => states.push(s),
    env.env,
  );
  return { bars, chart, env, states, prices, c, last: () => states[states.length - 1]! };
}

describe("finer sources", () => {
  it.each([
    [60, null],
    [300, "1m bars"],
    [3_600, "1m bars"],
    [86_400, "5m bars"],
    [604_800, "1h bars"],
  ])("a %i s chart forms its bars from %s", (tf, label) => {
    expect(finerSource(tf)?.label ?? null).toBe(label);
  });
});

describe("ReplayController", () => {
  it("jumps, clamping to the second bar, and exits showing every bar again", () => {
    const r = setup({ tf: 60 });
    r.c.begin(0);
    expect(r.chart.series.length).toBe(2);
    expect(r.last()).toMatchObject({ status: "paused", source: "whole bars" });
    r.c.jump(5);
    expect(r.chart.series.length).toBe(6);
    r.c.exit();
    expect(r.chart.series.length).toBe(10);
    expect(r.last()).toMatchObject({ status: "off", time: 0 });
  });

  it("forms a bar over a second at speed 1, completes at most one bar a frame, and ends", () => {
    const r = setup({ tf: 60 });
    r.c.begin(1);
    r.c.play();
    r.env.frame(16); // first frame counts 16 ms: bar 2 opens and forms
    expect(r.chart.last().n).toBe(3);
    expect(r.c.position.index).toBe(2);
    for (let k = 0; k < 3; k++) r.env.frame(100);
    expect(r.chart.last().o).toBe(102);
    // A path from the bar itself: open, low, high, close a quarter of the bar apart.
    expect(r.prices.map((p) => p[1])).toEqual([102, 98]);
    expect(r.prices.map((p) => p[3])).toEqual([false, true]);
    expect(r.prices[0]![2]).toBe(102.5);
    expect(r.chart.last()).toMatchObject({ h: 102, l: 98, c: 98 });
    r.env.frame(100_000); // a long gap counts as 100 ms
    expect(r.c.position.fraction).toBeCloseTo(0.416);
    for (let k = 0; k < 6; k++) r.env.frame(100);
    expect(r.c.position).toMatchObject({ index: 2, fraction: 1 });
    r.env.frame(100);
    expect(r.c.position.index).toBe(3);
    r.c.setSpeed(10);
    for (let k = 0; k < 30; k++) r.env.frame(100);
    expect(r.last().status).toBe("ended");
    expect(r.chart.series.length).toBe(10);
    expect(r.chart.last()).toMatchObject({ o: 109, h: 113, l: 105, c: 111, v: 100 });
  });

  it("steps forward (finishing a forming bar first) and back", () => {
    const r = setup({ tf: 60 });
    r.c.begin(3);
    r.c.play();
    r.env.frame(16);
    expect(r.c.position).toMatchObject({ index: 4 });
    expect(r.c.position.fraction).toBeLessThan(1);
    r.c.stepForward();
    expect(r.last().status).toBe("paused");
    expect(r.c.position).toMatchObject({ index: 4, fraction: 1 });
    expect(r.chart.last()).toMatchObject({ n: 5, c: 106 });
    r.c.stepForward();
    expect(r.c.position.index).toBe(5);
    r.c.stepBack();
    r.c.stepBack();
    expect(r.c.position.index).toBe(3);
    expect(r.chart.series.length).toBe(4);
  });

  it("starts at a time inside a bar, showing the part before it without handing those prices on", () => {
    const r = setup({ tf: 60 });
    const t = r.bars.time[4]! + 1_800;
    r.c.beginAtTime(t);
    expect(r.c.position.index).toBe(4);
    expect(r.c.position.fraction).toBeCloseTo(0.5);
    expect(r.last().time).toBeCloseTo(t);
    expect(r.chart.last()).toMatchObject({ n: 5, o: 104, h: 108, l: 100, c: 108 });
    expect(r.prices).toEqual([]);
    // At a bar's very open the previous bar is taken whole.
    r.c.exit();
    r.c.beginAtTime(r.bars.time[6]!);
    expect(r.c.position).toMatchObject({ index: 5, fraction: 1 });
  });

  // Bar 4 opens at 104 with high 108, low 100 and close 106 (volume 100): its path is open, low,
  // high, close a quarter of the bar apart; a falling bar (close 101) goes open, high, low, close.
  it.each([
    [0.1, 106, { o: 104, h: 104, l: 104, c: 104, v: 25 }],
    [0.25, 106, { o: 104, h: 104, l: 100, c: 100, v: 50 }],
    [0.4, 106, { o: 104, h: 104, l: 100, c: 100, v: 50 }],
    [0.5, 106, { o: 104, h: 108, l: 100, c: 108, v: 75 }],
    [0.9, 106, { o: 104, h: 108, l: 100, c: 106, v: 100 }],
    [0.3, 101, { o: 104, h: 108, l: 104, c: 108, v: 50 }],
    [0.6, 101, { o: 104, h: 108, l: 100, c: 100, v: 75 }],
    [0.8, 101, { o: 104, h: 108, l: 100, c: 101, v: 100 }],
  ])("shows the forming bar at %d of its length (close %d) as %o", (f, close, want) => {
    const r = setup({ tf: 60 });
    r.chart.series.close[4] = close;
    r.c.beginAtTime(r.bars.time[4]! + f * 3_600);
    expect(r.chart.last()).toMatchObject({ n: 5, ...want });
    r.c.stepForward();
    expect(r.chart.last()).toMatchObject({ n: 5, o: 104, h: 108, l: 100, c: close, v: 100 });
  });

  it("forms bars from finer bars, four prices each spread over the bar", async () => {
    const asked: number[] = [];
    const r = setup({
      tf: 3_600,
      data: {
        bars: async (_t, _s, tf, to) => {
          asked.push(tf);
          const flat: number[] = [];
          for (let t = 3_600_000; t <= to; t += 60) flat.push(t, 200, 201, 199, 200.5, 1);
          return Float64Array.from(flat);
        },
      },
    });
    r.c.begin(1);
    expect(r.last().source).toBe("1m bars");
    r.c.stepForward();
    await r.env.settle();
    expect(asked[0]).toBe(1);
    expect(r.c.position).toMatchObject({ index: 2, fraction: 1 });
    expect(r.prices.length).toBe(60 * 4);
    expect(r.prices[1]![0] - r.prices[0]![0]).toBe(15_000);
  });

  it("falls back from ticks to finer bars when the terminal answers no ticks where the chart has bars", async () => {
    const r = setup({ tf: 3_600, ticks: true, data: { bars: async () => Float64Array.of(3_610_800, 1, 2, 0, 1, 1) } });
    r.c.begin(1);
    expect(r.last().source).toBe("real ticks");
    r.c.stepForward();
    await r.env.settle();
    expect(r.states.some((s) => s.source === "1m bars")).toBe(true);
    expect(r.c.position.index).toBe(2);
  });

  it("uses real ticks as they come and drops answers to a position left behind", async () => {
    const t2 = 3_600_000 + 2 * 3_600;
    const t3 = t2 + 3_600;
    let release: (a: Float64Array) => void = () => {};
    const r = setup({
      tf: 60,
      ticks: true,
      data: { ticks: () => new Promise((res) => (release = res)) },
    });
    r.c.begin(2);
    r.c.stepForward();
    r.c.stepBack(); // leaves before the answer
    release(Float64Array.of(t3 * 1000 + 5, 150, 150.2));
    await r.env.settle();
    expect(r.prices).toEqual([]);
    r.c.stepForward();
    release(Float64Array.of(t2 * 1000 + 5, 150, 150.2, t2 * 1000 + 7, 151, 151.1));
    await r.env.settle();
    expect(r.prices).toEqual([
      [t2 * 1000 + 5, 150, 150.2, false],
      [t2 * 1000 + 7, 151, 151.1, false],
    ]);
  });

  it("keeps its place when older bars are added in front", () => {
    const r = setup({ tf: 60 });
    r.c.begin(2);
    const older = Float64Array.of(3_600_000 - 7_200, 1, 1, 1, 1, 1, 3_600_000 - 3_600, 1, 1, 1, 1, 1);
    expect(r.c.onPrepend(older)).toBe(2);
    expect(r.c.position.index).toBe(4);
    expect(r.chart.series.length).toBe(5);
  });
});
