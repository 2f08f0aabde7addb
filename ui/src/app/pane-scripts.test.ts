import { createRoot } from "solid-js";
import { expect, it } from "vitest";
import { ChartModel as ChartEngine } from "../engine/chart/model";
import type { WorkerMessage, WorkerRequest } from "../engine/scripts/types";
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
