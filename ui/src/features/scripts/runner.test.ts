import { describe, expect, it } from "vitest";
import { runRequest } from "../../worker/run";
import { ScriptError, type ScriptSeries, type WorkerRequest } from "../../engine/scripts/types";
import { ScriptRunner, timeoutMessage, type WorkerLike } from "./runner";

/** A worker that handles its queue only when the test says so. */
class StepWorker implements WorkerLike {
  onmessage: ((ev: MessageEvent) => void) | null = null;
  onerror: ((ev: ErrorEvent) => void) | null = null;
  queue: WorkerRequest[] = [];
  terminated = false;
  postMessage(msg: unknown, transfer: Transferable[]): void {
    expect(transfer.length).toBe(6);
    this.queue.push(msg as WorkerRequest);
  }
  terminate(): void {
    this.terminated = true;
  }
  /** Takes the next request up: tells the page it started. */
  start(): WorkerRequest {
    const m = this.queue[0];
    this.onmessage?.({ data: { id: m.id, started: true } } as MessageEvent);
    return m;
  }
  /** Finishes the request taken up. */
  finish(): void {
    const m = this.queue.shift()!;
    this.onmessage?.({ data: runRequest(m) } as MessageEvent);
  }
}

class Clock {
  now = 0;
  timers: { at: number; fn: () => void; live: boolean }[] = [];
  set = (fn: () => void, ms: number) => {
    const t = { at: this.now + ms, fn, live: true };
    this.timers.push(t);
    return t;
  };
  clear = (h: unknown) => {
    (h as { live: boolean }).live = false;
  };
  advance(ms: number) {
    this.now += ms;
    for (const t of this.timers) if (t.live && t.at <= this.now) (t.live = false), t.fn();
  }
}

function setup() {
  const clock = new Clock();
  const workers: StepWorker[] = [];
  const runner = new ScriptRunner({
    createWorker: () => {
      const w = new StepWorker();
      workers.push(w);
      return w;
    },
    setTimer: clock.set,
    clearTimer: clock.clear,
  });
  return { clock, workers, runner };
}

function series(n = 5): ScriptSeries {
  const a = () => Float64Array.from({ length: n }, (_, i) => 1 + i);
  return { time: a(), open: a(), high: a(), low: a(), close: a(), volume: a() };
}

const settled = <T>(p: Promise<T>) => p.then((v) => ({ ok: true as const, v }), (e: ScriptError) => ({ ok: false as const, e }));

describe("script runner", () => {
  it("makes one worker on first use, copies the bars and resolves replies in order", async () => {
    const { workers, runner } = setup();
    const bars = series();
    const a = runner.runScript({ code: "plot(close)", series: bars, params: {}, backtest: null });
    const b = runner.runScript({ code: "throw new Error('no')", series: bars, params: {}, backtest: null });
    expect(workers.length).toBe(1);
    // The worker holds one run at a time; the next waits in the page with its one copy of the bars.
    expect(workers[0].queue.map((m) => m.id)).toEqual([1]);
    expect(workers[0].queue[0].req.series.close).not.toBe(bars.close);
    workers[0].start();
    workers[0].finish();
    workers[0].start();
    workers[0].finish();
    expect([...(await a).plots[0].data]).toEqual([1, 2, 3, 4, 5]);
    const err = await settled(b);
    expect(err.ok ? null : [err.e.message, err.e.line]).toEqual(["no", 1]);
    expect(runner.pending).toBe(0);
  });

  it("starts a run's time limit when the worker takes it up, not when it is posted", async () => {
    const { clock, workers, runner } = setup();
    const backtest = settled(runner.runScript({ code: "", series: series(), params: {}, backtest: null }, 90_000));
    const chart = settled(runner.runScript({ code: "plot(1)", series: series(), params: {}, backtest: null }, 8_000));
    const w = workers[0];
    w.start();
    clock.advance(60_000); // a long backtest, well past the chart script's own limit
    w.finish();
    w.start();
    clock.advance(7_000);
    w.finish();
    expect((await backtest).ok).toBe(true);
    expect((await chart).ok).toBe(true);
    expect(w.terminated).toBe(false);
  });

  it("ends an overstaying run with the time-out message and runs the queued ones in a fresh worker", async () => {
    const { clock, workers, runner } = setup();
    const loop = settled(runner.runScript({ code: "for (;;) {}", series: series(), params: {}, backtest: null }));
    const next = settled(runner.runScript({ code: "plot(2)", series: series(), params: {}, backtest: null }));
    workers[0].start();
    clock.advance(7_999);
    expect(runner.pending).toBe(2);
    clock.advance(1);
    const r = await loop;
    expect(r.ok ? null : [r.e.message, r.e.line]).toEqual(["The script was stopped after 8 seconds. It may contain an endless loop.", null]);
    expect(workers[0].terminated).toBe(true);
    expect(workers.length).toBe(2);
    expect(workers[1].queue.map((m) => m.req.code)).toEqual(["plot(2)"]);
    workers[1].start();
    workers[1].finish();
    const n = await next;
    expect(n.ok && [...n.v.plots[0].data]).toEqual([2, 2, 2, 2, 2]);
  });

  it("fails every waiting run when the worker cannot start, and starts afresh on the next run", async () => {
    const { workers, runner } = setup();
    const a = settled(runner.runScript({ code: "", series: series(), params: {}, backtest: null }));
    const b = settled(runner.runScript({ code: "", series: series(), params: {}, backtest: null }));
    workers[0].onerror?.({ message: "", preventDefault() {} } as ErrorEvent);
    for (const r of [await a, await b]) expect(r.ok ? "" : r.e.message).toBe("The script could not be started.");
    void runner.runScript({ code: "", series: series(), params: {}, backtest: null });
    expect(workers.length).toBe(2);
  });

  it.each([
    [8_000, "8 seconds"],
    [90_000, "90 seconds"],
    [2_400, "2 seconds"],
  ])("words a limit of %i ms as %s", (ms, words) => {
    expect(timeoutMessage(ms)).toContain(`after ${words}.`);
  });
});
