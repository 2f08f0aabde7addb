import { createRoot } from "solid-js";
import { expect, it } from "vitest";
import { ChartModel as ChartEngine } from "../engine/chart/model";
import { ScriptError, type WorkerMessage, type WorkerRequest } from "../engine/scripts/types";
import { createPaneRuntime } from "../features/chart-pane/runtime";
import { ScriptRunner, type WorkerLike } from "../features/scripts/runner";
import { fakeApp, HandClock, HeldFeed, makeBars, makeModel, paneDeps, settle, terminalRecord } from "../../tests/fixtures/pane";

// The pane hands its script runs views of the chart's own columns; the runner must copy them
// for the worker. A transfer would detach the columns and empty the chart under the user.
it("a chart script's run leaves the chart's own columns whole", async () => {
  const received: WorkerRequest[] = [];
  const worker: WorkerLike = {
    onmessage: null,
    onerror: null,
    // Moves whatever it is told to transfer, as a real worker's postMessage does.
    postMessage(msg, transfer) {
      const moved = structuredClone(msg, { transfer }) as WorkerRequest;
      received.push(moved);
      const reply = (m: unknown) => queueMicrotask(() => worker.onmessage?.({ data: m as WorkerMessage } as MessageEvent));
      reply({ id: moved.id, started: true });
      reply({ id: moved.id, ok: true, result: { name: "Copy", overlay: true, levels: [], inputs: [], plots: [{ title: "C", color: "#000000", kind: "line", data: moved.req.series.close }], isStrategy: false, backtest: null, logs: [] } });
    },
    terminate() {},
  };
  const runner = new ScriptRunner({ createWorker: () => worker });
  const app = fakeApp([terminalRecord("T1")]);
  const feed = new HeldFeed();
  const clock = new HandClock();
  const deps = paneDeps(app, feed, clock, [{ id: "s1", name: "Mine", code: "plot(close)", example: false }]);
  deps.data.runScript = (req) => runner.runScript(req);
  const model = makeModel({ term: "T1", symbol: "EURUSD", tf: 16385 });
  const chart = new ChartEngine();
  const dispose = createRoot((d) => {
    createPaneRuntime(deps, model, { model: chart });
    return d;
  });
  try {
    feed.takeBars().resolve(makeBars(100, 1_700_000_000, 3600));
    await settle();
    model.setScripts([{ uid: "x2", scriptId: "s1", params: {} }]);
    clock.advance(350);
    await settle(20);
    expect(received.length).toBe(1);
    expect(chart.series.close.byteLength).toBeGreaterThan(0);
    expect([chart.series.length, chart.series.close[99]]).toEqual([100, makeBars(100, 1_700_000_000, 3600)[99 * 6 + 4]]);
    expect(chart.data.runs.map((r) => r.inst.def)).toEqual(["script:x2"]);
  } finally {
    dispose();
  }
});

// A script that failed fails the same way on the next bar; running it again with every live
// update only costs the processor. It runs again once its source or inputs change.
it("a failed chart script is not run again with each live bar, only once its inputs change", async () => {
  const app = fakeApp([terminalRecord("T1")]);
  const feed = new HeldFeed();
  const clock = new HandClock();
  const deps = paneDeps(app, feed, clock, [{ id: "s1", name: "Mine", code: "plot(close)", example: false }]);
  const model = makeModel({ term: "T1", symbol: "EURUSD", tf: 16385 });
  const chart = new ChartEngine();
  let rt!: ReturnType<typeof createPaneRuntime>;
  const dispose = createRoot((d) => {
    rt = createPaneRuntime(deps, model, { model: chart });
    return d;
  });
  const last = 1_700_000_000;
  // What the view does when it paints: the chart's data changed, so the scripts run again.
  const live = (k: number) => {
    feed.liveSubs()[0]!.handler.onBars(makeBars(1, last + k * 3600, 3600));
    chart.recalc();
  };
  const runsAfter = async () => {
    clock.advance(350);
    await settle(20);
    return feed.scripts.length;
  };
  try {
    feed.takeBars().resolve(makeBars(100, last, 3600));
    await settle();
    model.setScripts([{ uid: "x", scriptId: "s1", params: {} }]);
    expect(await runsAfter()).toBe(1);
    feed.scripts.shift()!.reject(new ScriptError("fetch() is not available in scripts: a script cannot reach the network.", 2));
    await settle(20);
    // The legend names the script with what it failed with, and keeps saying so.
    const failed = [{ uid: "x", title: "Mine", note: "Line 2: fetch() is not available in scripts: a script cannot reach the network." }];
    expect(rt.scriptNotes()).toEqual(failed);
    for (let k = 1; k <= 3; k++) {
      live(k);
      expect(await runsAfter()).toBe(0);
      expect(rt.scriptNotes()).toEqual(failed);
    }
    model.setScripts([{ uid: "x", scriptId: "s1", params: { length: 5 } }]);
    expect(await runsAfter()).toBe(1);
    // A run that succeeds is run again with the next bar, as before.
    feed.scripts.shift()!.resolve({ name: "Mine", overlay: true, levels: [], inputs: [], plots: [], isStrategy: false, backtest: null, logs: [] });
    await settle(20);
    expect(rt.scriptNotes()).toEqual([]);
    live(4);
    expect(await runsAfter()).toBe(1);
  } finally {
    dispose();
  }
});
