import { describe, expect, it } from "vitest";
import {
  BarBuffer,
  barData,
  resampleBars,
  ticksToBars,
  type BarHandler,
  type BarSource,
  type Tick,
} from "./bars";

/** Flat bars from [time, o, h, l, c, v] rows. */
function flat(...rows: number[][]): Float64Array {
  return Float64Array.from(rows.flat());
}

/** A bar whose prices are all `p`, volume 1. */
function bar(t: number, p = t): number[] {
  return [t, p, p, p, p, 1];
}

function times(b: BarBuffer): number[] {
  return Array.from(b.time.subarray(0, b.length));
}

function rows(f: Float64Array): number[][] {
  const out: number[][] = [];
  for (let i = 0; i + 6 <= f.length; i += 6) out.push(Array.from(f.subarray(i, i + 6)));
  return out;
}

describe("BarBuffer", () => {
  it("grows only when it lacks room, then to half again the room needed, keeping the bars", () => {
    const b = new BarBuffer();
    b.reserve(10);
    expect(b.capacity).toBe(1024);
    b.set(flat(bar(1), bar(2)));
    b.reserve(1025);
    expect(b.capacity).toBe(1538);
    expect(times(b)).toEqual([1, 2]);
    b.reserve(1000);
    expect(b.capacity).toBe(1538);
  });

  it("moves the bars right in place when the columns have room for the shift", () => {
    const b = new BarBuffer();
    b.set(flat(bar(10), bar(20)));
    const before = b.time;
    b.reserve(10, 3);
    expect(b.time).toBe(before);
    expect(Array.from(b.time.subarray(3, 5))).toEqual([10, 20]);
    expect(Array.from(b.close.subarray(3, 5))).toEqual([10, 20]);
    // Without room the columns grow, and the shifted bars come with them.
    b.length = 2;
    b.reserve(b.capacity + 1, 5);
    expect(b.time).not.toBe(before);
    expect(Array.from(b.time.subarray(5, 7))).toEqual([10, 20]);
  });

  it("holds pages of history in columns within twice the bars held", () => {
    const b = new BarBuffer();
    const page = (end: number, n: number) => {
      const f = new Float64Array(n * 6);
      for (let i = 0; i < n; i++) f[i * 6] = end - (n - i);
      return f;
    };
    b.set(page(10_000_000, 3000));
    let grown = 0;
    for (let k = 0; k < 250; k++) {
      const before = b.time;
      expect(b.prepend(page(b.time[0]!, 4000))).toBe(4000);
      if (b.time !== before) grown++;
      expect(b.capacity).toBeLessThanOrEqual(2 * b.length);
    }
    expect(b.length).toBe(1_003_000);
    // Growth is geometric: a million bars take a handful of copies, not one per page.
    expect(grown).toBeLessThan(20);
    for (let i = 1; i < b.length; i++) if (!(b.time[i]! > b.time[i - 1]!)) throw new Error(`out of order at ${i}`);
  });

  it("keeps columns big enough for a bulk replace, and lets go of ones far too big", () => {
    const b = new BarBuffer();
    const many = (n: number) => {
      const f = new Float64Array(n * 6);
      for (let i = 0; i < n; i++) f[i * 6] = i;
      return f;
    };
    b.set(many(50_000));
    const cols = b.close;
    b.set(many(3000));
    expect(b.close).toBe(cols);
    const c = new BarBuffer();
    c.copyFrom(b);
    const copied = c.time;
    c.copyFrom(b, 10);
    expect(c.time).toBe(copied);
    b.set(many(1_000_000));
    b.set(many(3000));
    expect(b.capacity).toBeLessThan(10_000);
    expect(times(b).slice(-2)).toEqual([2998, 2999]);
  });

  describe("when memory for larger columns cannot be had", () => {
    // What the page's engine throws when an array buffer cannot be allocated: here after two
    // large columns were had, so growing the six fails half way.
    const failing = (min: number) => {
      const Real = Float64Array;
      let granted = 0;
      class Failing extends Real {
        constructor(n: number) {
          if (n >= min && ++granted > 2) throw new RangeError("Array buffer allocation failed");
          super(n);
        }
      }
      Object.defineProperty(Real.prototype, "constructor", { value: Failing, configurable: true, writable: true });
      return () => Object.defineProperty(Real.prototype, "constructor", { value: Real, configurable: true, writable: true });
    };
    const older = (first: number, n: number) => {
      const f = new Float64Array(n * 6);
      for (let i = 0; i < n; i++) f.set(bar(first - n + i), i * 6);
      return f;
    };

    it.each([
      ["prepend", (b: BarBuffer) => b.prepend(older(b.time[0]!, 4000))],
      ["update", (b: BarBuffer) => b.update(flat(bar(b.time[b.length - 1]! + 1)))],
      ["set", (b: BarBuffer) => b.set(older(0, 5000))],
      ["copyFrom", (b: BarBuffer) => {
        const big = new BarBuffer();
        big.set(older(0, 600));
        big.length = 5000;
        b.copyFrom(big);
      }],
    ] as const)("%s throws and leaves every column as it was", (_, op) => {
      const b = new BarBuffer();
      b.set(older(100_000, 768));
      const room = b.capacity - b.length;
      b.update(older(100_000 + room, room));
      expect(b.length).toBe(b.capacity);
      const before = b.columns().map((c) => Array.from(c.subarray(0, b.length)));
      const length = b.length;
      const restore = failing(b.capacity + 1);
      try {
        expect(() => op(b)).toThrow(RangeError);
      } finally {
        restore();
      }
      expect(b.length).toBe(length);
      expect(b.columns().map((c) => Array.from(c.subarray(0, b.length)))).toEqual(before);
      expect(b.columns().every((c) => c.length === b.capacity)).toBe(true);
    });
  });

  it("keeps 256 spare places after set and copyFrom", () => {
    const b = new BarBuffer();
    const many = new Float64Array(6 * 2000);
    for (let i = 0; i < 2000; i++) many[i * 6] = i;
    b.set(many);
    expect(b.length).toBe(2000);
    expect(b.capacity).toBeGreaterThanOrEqual(2256);
    const c = new BarBuffer();
    c.copyFrom(b, 1500);
    expect(c.length).toBe(1500);
    expect(c.time[1499]).toBe(1499);
    c.copyFrom(b, 99_999);
    expect(c.length).toBe(2000);
  });

  it("set ignores a trailing partial bar", () => {
    const b = new BarBuffer();
    b.set(Float64Array.from([...bar(1), 9, 9]));
    expect(b.length).toBe(1);
  });

  it.each([
    [[], 5, -1],
    [[10, 20, 30], 5, -1],
    [[10, 20, 30], 10, 0],
    [[10, 20, 30], 25, 1],
    [[10, 20, 30], 30, 2],
    [[10, 20, 30], 99, 2],
  ])("indexAtOrBefore in %j of %i is %i", (ts, t, want) => {
    const b = new BarBuffer();
    b.set(flat(...ts.map((x) => bar(x))));
    expect(b.indexAtOrBefore(t)).toBe(want);
  });

  it.each([
    ["only strictly older bars enter", [30, 40], [10, 20, 30, 35], 2, [10, 20, 30, 40]],
    ["nothing older adds nothing", [30, 40], [30, 35, 50], 0, [30, 40]],
    ["an empty buffer takes them all", [], [1, 2], 2, [1, 2]],
  ])("prepend: %s", (_name, have, add, added, want) => {
    const b = new BarBuffer();
    b.set(flat(...have.map((x) => bar(x))));
    expect(b.prepend(flat(...add.map((x) => bar(x))))).toBe(added);
    expect(times(b)).toEqual(want);
  });

  it("update appends newer bars and overwrites one of the last 8 with an equal time", () => {
    const b = new BarBuffer();
    b.set(flat(...[1, 2, 3, 4, 5, 6, 7, 8, 9, 10].map((x) => bar(x))));
    const added = b.update(flat(bar(3, 99), bar(10, 77), bar(11, 55), bar(11, 56), bar(4, 88)));
    expect(added).toBe(1);
    expect(times(b)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
    // 3 was the 8th newest before 11 came: still searched; 4 (after 11) is 8th newest too.
    expect(b.close[2]).toBe(99);
    expect(b.close[3]).toBe(88);
    expect(b.close[9]).toBe(77);
    expect(b.close[10]).toBe(56);
  });

  it("update drops a bar as old as the 10th newest", () => {
    const b = new BarBuffer();
    b.set(flat(...[1, 2, 3, 4, 5, 6, 7, 8, 9, 10].map((x) => bar(x))));
    expect(b.update(flat(bar(1, 99), bar(2, 98), bar(4, 97)))).toBe(0);
    expect(b.close[0]).toBe(1);
    expect(b.close[1]).toBe(2);
    expect(b.close[3]).toBe(97);
  });

  it("update of a time between bars is dropped", () => {
    const b = new BarBuffer();
    b.set(flat(bar(10), bar(20)));
    expect(b.update(flat(bar(15)))).toBe(0);
    expect(times(b)).toEqual([10, 20]);
  });
});

describe("ticksToBars", () => {
  it.each([
    ["one bar per period, counting ticks", [[1000, 1.5, 1.6], [4000, 1.7, 1.8], [4999, 1.4, 1.5], [5000, 1.6, 1.7]], 5,
      [[0, 1.5, 1.7, 1.4, 1.4, 3], [5, 1.6, 1.6, 1.6, 1.6, 1]]],
    ["a tick without a bid never makes a price of 0", [[1000, NaN, 1.6], [2000, 1.5, 1.6], [3000, NaN, NaN], [4000, 1.4, 1.5]], 5,
      [[0, 1.5, 1.5, 1.4, 1.4, 2]]],
    ["a bar made only of bid-less ticks does not exist", [[1000, 1.5, 1.6], [6000, NaN, 1.6]], 5,
      [[0, 1.5, 1.5, 1.5, 1.5, 1]]],
    ["negative times floor to earlier periods", [[-1, 2, 2]], 5, [[-5, 2, 2, 2, 2, 1]]],
    ["no ticks, no bars", [], 1, []],
    ["ticks out of order still give every bar", [[0, 1, 1], [9000, 2, 2], [0, 3, 3], [9000, 4, 4], [0, 5, 5], [9000, 6, 6]], 1,
      [[0, 1, 1, 1, 1, 1], [9, 2, 2, 2, 2, 1], [0, 3, 3, 3, 3, 1], [9, 4, 4, 4, 4, 1], [0, 5, 5, 5, 5, 1], [9, 6, 6, 6, 6, 1]]],
  ])("%s", (_name, ticks, seconds, want) => {
    expect(rows(ticksToBars(Float64Array.from(ticks.flat()), seconds))).toEqual(want);
  });
});

describe("resampleBars", () => {
  it("groups on whole periods: first open, extreme high and low, last close, summed volume", () => {
    const out = resampleBars(flat([60, 1, 5, 1, 2, 10], [120, 2, 3, 0.5, 2.5, 20], [180, 2.5, 2.6, 2.4, 2.45, 5], [300, 3, 3, 3, 3, 1]), 180);
    expect(rows(out)).toEqual([
      [0, 1, 5, 0.5, 2.5, 30],
      [180, 2.5, 3, 2.4, 3, 6],
    ]);
  });
});

describe("server clock", () => {
  it("is the system clock until an offset is given", () => {
    const now = () => 1_000_000;
    expect(barData(new FakeSource(), { now }).serverNow("T")).toBe(1_000_000);
    const data = barData(new FakeSource(), { now, serverOffset: (t) => (t === "T" ? 7200 : 0) });
    expect(data.serverNow("T")).toBe(1_000_000 + 7_200_000);
    expect(data.serverNow("other")).toBe(1_000_000);
  });
});

/** A core stand-in that records requests and answers them by hand. */
class FakeSource implements BarSource {
  barsCalls: { tf: number; to: number; count: number; answer: (v: Float64Array) => void; fail: (e: Error) => void }[] = [];
  tickCalls: { from: number; to: number; answer: (v: Float64Array) => void; fail: (e: Error) => void }[] = [];
  subs: { tf: number; handlers: BarHandler; ended: boolean }[] = [];
  autoTicks?: (from: number, to: number) => Float64Array | Error;
  autoBars?: (tf: number, to: number, count: number) => Float64Array;

  bars(_term: string, _symbol: string, tf: number, to: number, count: number): Promise<Float64Array> {
    if (this.autoBars) return Promise.resolve(this.autoBars(tf, to, count));
    return new Promise((answer, fail) => this.barsCalls.push({ tf, to, count, answer, fail }));
  }

  ticks(_term: string, _symbol: string, from: number, to: number): Promise<Float64Array> {
    if (this.autoTicks) {
      this.tickCalls.push({ from, to, answer: () => {}, fail: () => {} });
      const v = this.autoTicks(from, to);
      return v instanceof Error ? Promise.reject(v) : Promise.resolve(v);
    }
    return new Promise((answer, fail) => this.tickCalls.push({ from, to, answer, fail }));
  }

  subscribe(_term: string, _symbol: string, tf: number, handlers: BarHandler): () => void {
    const s = { tf, handlers, ended: false };
    this.subs.push(s);
    return () => {
      s.ended = true;
    };
  }
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("loadBars", () => {
  it("passes terminal timeframes straight through", async () => {
    const src = new FakeSource();
    src.autoBars = () => flat(bar(60));
    const got = await barData(src).loadBars("T", "EURUSD", 5, 123, 10);
    expect(rows(got)).toEqual([bar(60)]);
  });

  it("rejects with the core's message when the bars request fails", async () => {
    const src = new FakeSource();
    const p = barData(src).loadBars("T", "EURUSD", 16385, 0, 10);
    src.barsCalls[0]!.fail(new Error("The terminal is not connected."));
    await expect(p).rejects.toThrow("The terminal is not connected.");
  });

  it.each([
    // 45 minutes, 100 bars: 303 bars of 15 minutes; a full answer drops its possibly partial first group.
    ["full answer", 303, 100],
    ["short answer", 302, 100],
  ])("45-minute load, %s", async (_name, answered, expectBars) => {
    const src = new FakeSource();
    let asked = { tf: 0, count: 0 };
    src.autoBars = (tf, _to, count) => {
      asked = { tf, count };
      // 15-minute bars ending at a group end; the first group is cut when 303 come back.
      const start = 2700 * 1000 - answered * 900 + 2700;
      return flat(...Array.from({ length: answered }, (_, i) => bar(start + i * 900, i)));
    };
    const got = await barData(src).loadBars("T", "X", 1_000_045, 0, 100);
    expect(asked).toEqual({ tf: 15, count: 303 });
    const r = rows(got);
    expect(r.length).toBe(expectBars);
    expect(r.every((b) => b[0]! % 2700 === 0)).toBe(true);
    expect(r.every((b) => b[5] === 3)).toBe(true);
  });

  it("caps a resampled load at 50,000 base bars", async () => {
    const src = new FakeSource();
    let count = 0;
    src.autoBars = (_tf, _to, c) => ((count = c), new Float64Array(0));
    await barData(src).loadBars("T", "X", 1_000_007, 0, 10_000);
    expect(count).toBe(50_000);
  });
});

describe("loadSecondBars", () => {
  it("starts with a page of 1.25 times the bars asked and doubles it on empty pages up to 12 hours", async () => {
    const src = new FakeSource();
    src.autoTicks = () => new Float64Array(0);
    const got = await barData(src, { now: () => 1_000_000_000 }).loadBars("T", "X", 2_000_005, 0, 3000);
    expect(got.length).toBe(0);
    const spans = src.tickCalls.map((c) => c.to - c.from);
    expect(spans[0]).toBe(18_750_000);
    expect(spans).toEqual([18_750_000, 37_500_000, 43_200_000, 43_200_000, 43_200_000, 43_200_000, 43_200_000, 43_200_000, 43_200_000, 43_200_000]);
    // The first page ends at the end of the bar a minute past now.
    expect(src.tickCalls[0]!.to).toBe(Math.ceil((1_000_000_000 + 60_000) / 5000) * 5000);
  });

  it("leaves no hole between pages after an empty page", async () => {
    const src = new FakeSource();
    src.autoTicks = () => new Float64Array(0);
    await barData(src).loadBars("T", "X", 2_000_001, 1_000_000, 100);
    for (let i = 1; i < src.tickCalls.length; i++) expect(src.tickCalls[i]!.to).toBe(src.tickCalls[i - 1]!.from);
  });

  it("ends the page for a given time at the end of that time's bar", async () => {
    const src = new FakeSource();
    src.autoTicks = () => new Float64Array(0);
    await barData(src).loadBars("T", "X", 2_000_005, 1_000_002, 10);
    expect(src.tickCalls[0]!.to).toBe(1_000_005_000);
    expect(src.tickCalls[0]!.to - src.tickCalls[0]!.from).toBe(600_000);
  });

  it("joins pages oldest first and returns the last bars asked for", async () => {
    const src = new FakeSource();
    // One tick at the start of every 5-second bar, everywhere.
    src.autoTicks = (from, to) => {
      const out: number[] = [];
      for (let t = from; t < to; t += 5000) out.push(t, t / 1e6, t / 1e6);
      return Float64Array.from(out);
    };
    const got = await barData(src).loadBars("T", "X", 2_000_005, 9_999_995, 200);
    const r = rows(got);
    expect(r.length).toBe(200);
    expect(r[r.length - 1]![0]).toBe(9_999_995);
    for (let i = 1; i < r.length; i++) expect(r[i]![0]! - r[i - 1]![0]!).toBe(5);
  });

  it.each([
    ["fails when the first page fails", [new Error("No ticks for this symbol.")], "No ticks for this symbol."],
    ["returns what was collected when a later page fails", [Float64Array.of(1_000_000_000, 1, 1), new Error("x")], 1],
    ["fails when every page before the failed one was empty", [new Float64Array(0), new Error("Terminal disconnected")], "Terminal disconnected"],
    ["returns what was collected when a page after a kept and an empty one fails", [Float64Array.of(1_000_000_000, 1, 1), new Float64Array(0), new Error("x")], 1],
  ])("%s", async (_name, answers, want) => {
    const src = new FakeSource();
    let k = 0;
    src.autoTicks = () => answers[Math.min(k++, answers.length - 1)]!;
    const p = barData(src).loadBars("T", "X", 2_000_001, 1_000_000, 50);
    if (typeof want === "string") await expect(p).rejects.toThrow(want);
    else expect((await p).length / 6).toBe(want);
  });
});

describe("live second feed", () => {
  function start() {
    const src = new FakeSource();
    const bars: number[][][] = [];
    const ticks: Tick[] = [];
    const stop = barData(src, { now: () => 100_000 }).subscribeBars("T", "X", 2_000_005, {
      onBars: (b) => bars.push(rows(b)),
      onTick: (t) => ticks.push(t),
    });
    return { src, bars, ticks, stop };
  }

  it("asks for ticks from the bar before the current one, then replays live ticks queued meanwhile", async () => {
    const { src, bars, ticks } = start();
    expect(src.subs[0]!.tf).toBe(1);
    expect(src.tickCalls[0]).toMatchObject({ from: 95_000, to: 160_000 });
    const live = src.subs[0]!.handlers;
    live.onTick({ time: 101_000, bid: 2, ask: 2.1 });
    live.onTick({ time: 99_000, bid: 9, ask: 9 });
    expect(bars).toEqual([]);
    expect(ticks.length).toBe(2);
    src.tickCalls[0]!.answer(Float64Array.of(96_000, 1, 1.1, 99_000, 1.5, 1.6));
    await flush();
    // History 96 s and 99 s, then the queued 101 s; the queued 99 s is not newer and is ignored.
    expect(bars).toEqual([[[95, 1, 1.5, 1, 1.5, 2], [100, 2, 2, 2, 2, 1]]]);
    live.onBars(flat(bar(60)));
    live.onTick({ time: 102_000, bid: null, ask: 3 });
    live.onTick({ time: 103_000, bid: 3, ask: 3.1 });
    expect(bars.length).toBe(2);
    expect(bars[1]).toEqual([[95, 1, 1.5, 1, 1.5, 2], [100, 2, 3, 2, 3, 2]]);
    live.onTick({ time: 106_000, bid: 2.5, ask: 2.6 });
    expect(bars[2]).toEqual([[100, 2, 3, 2, 3, 2], [105, 2.5, 2.5, 2.5, 2.5, 1]]);
  });

  it("keeps running on live ticks when its start-up request fails", async () => {
    const { src, bars } = start();
    src.tickCalls[0]!.fail(new Error("no"));
    await flush();
    src.subs[0]!.handlers.onTick({ time: 101_000, bid: 2, ask: 2.1 });
    expect(bars).toEqual([[[100, 2, 2, 2, 2, 1]]]);
  });

  it("ignores its start-up answer after it was stopped and ends the subscription", async () => {
    const { src, bars, stop } = start();
    stop();
    expect(src.subs[0]!.ended).toBe(true);
    src.tickCalls[0]!.answer(Float64Array.of(96_000, 1, 1.1));
    await flush();
    expect(bars).toEqual([]);
  });
});

describe("resampled live feed", () => {
  it("replays base bars queued during start-up and sends the last two groups", async () => {
    const src = new FakeSource();
    const out: number[][][] = [];
    barData(src).subscribeBars("T", "X", 1_000_045, { onBars: (b) => out.push(rows(b)), onTick: () => {} });
    expect(src.subs[0]!.tf).toBe(15);
    expect(src.barsCalls[0]).toMatchObject({ tf: 15, to: 0, count: 8 });
    src.subs[0]!.handlers.onBars(flat([8100, 5, 9, 5, 9, 1]));
    expect(out).toEqual([]);
    src.barsCalls[0]!.answer(flat(bar(2700, 1), bar(3600, 2), bar(4500, 3), bar(5400, 4), bar(6300, 5), bar(7200, 6)));
    await flush();
    expect(out[0]).toEqual([[2700, 1, 3, 1, 3, 3], [5400, 4, 6, 4, 6, 3]]);
    expect(out[1]).toEqual([[5400, 4, 6, 4, 6, 3], [8100, 5, 9, 5, 9, 1]]);
    src.subs[0]!.handlers.onBars(flat([8100, 5, 10, 5, 10, 2]));
    expect(out[2]).toEqual([[5400, 4, 6, 4, 6, 3], [8100, 5, 10, 5, 10, 2]]);
  });

  it("drops updates queued before a failed start-up and then runs on live bars", async () => {
    const src = new FakeSource();
    const out: number[][][] = [];
    barData(src).subscribeBars("T", "X", 1_000_045, { onBars: (b) => out.push(rows(b)), onTick: () => {} });
    src.subs[0]!.handlers.onBars(flat(bar(2700)));
    src.barsCalls[0]!.fail(new Error("x"));
    await flush();
    expect(out).toEqual([]);
    src.subs[0]!.handlers.onBars(flat(bar(3600, 7)));
    expect(out).toEqual([[[2700, 7, 7, 7, 7, 1]]]);
  });
});
