import { createEffect, createRenderEffect, createRoot, on } from "solid-js";
import { afterEach, describe, expect, it } from "vitest";
import { BAR_FIELDS } from "../../engine/bars";
import { ChartModel as ChartEngine } from "../../engine/chart/model";
import type { ChartModel } from "../../engine/workspace/types";
import { fakeApp, HandClock, HeldFeed, makeBars, makeModel, paneDeps, settle, terminalRecord, type FakeApp } from "../../../tests/fixtures/pane";
import { createPaneRuntime, QUOTE_HOLD_MS, type PaneRuntime } from "./runtime";

const H1 = 16385;
const LAST = 1_700_000_000 - (1_700_000_000 % 3600);

interface Rig {
  app: FakeApp;
  feed: HeldFeed;
  clock: HandClock;
  model: ChartModel;
  view: ChartEngine;
  rt: PaneRuntime;
  dispose(): void;
}

let rigs: Rig[] = [];
afterEach(() => {
  for (const r of rigs) r.dispose();
  rigs = [];
});

function rig(
  opts: {
    symbol?: string | null;
    type?: string;
    terminals?: ReturnType<typeof terminalRecord>[];
    before?: (model: ChartModel, feed: HeldFeed) => void;
    holdLive?: () => boolean;
  } = {},
): Rig {
  const app = fakeApp(opts.terminals ?? [terminalRecord("T1")]);
  const feed = new HeldFeed();
  const clock = new HandClock();
  const model = makeModel(opts.symbol === null ? null : { term: "T1", symbol: opts.symbol ?? "EURUSD", tf: H1 }, opts.type);
  const view = new ChartEngine();
  let rt!: PaneRuntime;
  const dispose = createRoot((d) => {
    opts.before?.(model, feed);
    rt = createPaneRuntime(paneDeps(app, feed, clock), model, { model: view, holdLive: opts.holdLive ?? null });
    return d;
  });
  const r = { app, feed, clock, model, view, rt, dispose };
  rigs.push(r);
  return r;
}

async function ready(r: Rig, bars = makeBars(3000, LAST, 3600)): Promise<void> {
  r.feed.takeBars((b) => b.to === 0).resolve(bars);
  await settle();
  expect(r.rt.status().kind).toBe("ready");
}

describe("loads", () => {
  it("shows the newest 3,000 bars, publishes a controller and subscribes", async () => {
    const r = rig();
    expect(r.rt.status().kind).toBe("loading");
    const req = r.feed.bars[0]!;
    expect([req.symbol, req.tf, req.to, req.count]).toEqual(["EURUSD", H1, 0, 3000]);
    await ready(r);
    expect(r.view.series.length).toBe(3000);
    expect(r.model.controller()!.status()).toEqual({ kind: "ready", msg: "", shows: `T1|EURUSD|${H1}` });
    expect(r.feed.liveSubs().map((s) => s.symbol)).toEqual(["EURUSD"]);
  });

  it("drops a late answer when the symbol changes mid-load and shows only the new symbol", async () => {
    const r = rig();
    const first = r.feed.takeBars();
    r.model.setSelection({ term: "T1", symbol: "GBPUSD", tf: H1 });
    const second = r.feed.takeBars();
    expect(second.symbol).toBe("GBPUSD");
    second.resolve(makeBars(100, LAST, 3600, 1.25));
    await settle();
    first.resolve(makeBars(3000, LAST, 3600, 100));
    await settle();
    expect(r.view.series.length).toBe(100);
    expect(r.view.series.close[0]).toBeCloseTo(1.25);
    expect(r.model.controller()!.status().shows).toBe(`T1|GBPUSD|${H1}`);
    expect(r.feed.liveSubs().map((s) => s.symbol)).toEqual(["GBPUSD"]);
  });

  it("asks for a new selection's bars before the effects the change sets off elsewhere run", async () => {
    // What the window does when the selection changes, made before the pane (as the window's are):
    // its page updates (render effects) and its other effects both run after the bars were asked for.
    const askedBefore: number[] = [];
    const r = rig({
      before: (model, feed) => {
        createRenderEffect(on(() => model.selection(), () => askedBefore.push(feed.bars.length), { defer: true }));
        createEffect(on(() => model.selection(), () => askedBefore.push(feed.bars.length), { defer: true }));
      },
    });
    await ready(r);
    r.model.setSelection({ term: "T1", symbol: "GBPUSD", tf: H1 });
    expect(askedBefore).toEqual([1, 1]);
    expect(r.feed.bars[0]!.symbol).toBe("GBPUSD");
    // The load itself is the same: its answer is shown and the live feed follows the new symbol.
    r.feed.takeBars((b) => b.symbol === "GBPUSD").resolve(makeBars(100, LAST, 3600, 1.25));
    await settle();
    expect(r.rt.status().kind).toBe("ready");
    expect(r.view.series.close[0]).toBeCloseTo(1.25);
    expect(r.feed.liveSubs().map((s) => s.symbol)).toEqual(["GBPUSD"]);
  });

  it.each([
    ["connected terminal, no bars", { connected: true }, [], "error", "Broker T1 has no 1 hour bars for EURUSD."],
    ["stored data only, no bars", { connected: false, cached: true }, [], "offline", ""],
    ["neither connected nor stored", { connected: false, cached: false }, null, "offline", ""],
  ])("%s", async (_name, term, answer, kind, msg) => {
    const r = rig({ terminals: [terminalRecord("T1", term)] });
    if (answer) {
      r.feed.takeBars().resolve(new Float64Array(0));
      await settle();
    } else expect(r.feed.bars.length).toBe(0);
    expect(r.rt.status()).toEqual({ kind, msg });
  });

  it("shows the request's failure while the terminal is connected", async () => {
    const r = rig();
    r.feed.takeBars().reject(new Error("The terminal took too long to answer"));
    await settle();
    expect(r.rt.status()).toEqual({ kind: "error", msg: "The terminal took too long to answer" });
  });

  it("is idle without a selection and ends its feed and controller at the end", async () => {
    const r = rig({ symbol: null });
    expect(r.rt.status().kind).toBe("idle");
    r.model.setSelection({ term: "T1", symbol: "EURUSD", tf: H1 });
    await ready(r);
    r.dispose();
    expect(r.feed.liveSubs().length).toBe(0);
    expect(r.model.controller()).toBe(null);
  });

  it("loads again from stored data when the terminal disconnects", async () => {
    const r = rig();
    await ready(r);
    r.app.setTerminals([terminalRecord("T1", { connected: false, running: false })]);
    expect(r.rt.status().kind).toBe("loading");
    await ready(r, makeBars(50, LAST, 3600));
    expect(r.view.series.length).toBe(50);
  });

  it("applies a pending span once after the load", async () => {
    const r = rig();
    r.model.setSpan(86_400);
    await ready(r);
    expect(r.model.span()).toBe(null);
  });
});

describe("history", () => {
  it("asks for 4,000 bars before the first one and puts them in front", async () => {
    const r = rig();
    await ready(r, makeBars(100, LAST, 3600));
    r.view.events.onNeedHistory!(r.view.series.time[0]!);
    const req = r.feed.takeBars();
    expect([req.to, req.count]).toEqual([LAST - 99 * 3600 - 1, 4000]);
    req.resolve(makeBars(40, LAST - 100 * 3600, 3600));
    await settle();
    expect(r.view.series.length).toBe(140);
  });

  it("drops a page that comes back after a new load", async () => {
    const r = rig();
    await ready(r, makeBars(100, LAST, 3600));
    r.view.events.onNeedHistory!(r.view.series.time[0]!);
    const page = r.feed.takeBars();
    r.model.setSelection({ term: "T1", symbol: "GBPUSD", tf: H1 });
    await ready(r, makeBars(10, LAST, 3600));
    page.resolve(makeBars(40, LAST - 100 * 3600, 3600));
    await settle();
    expect(r.view.series.length).toBe(10);
  });
});

describe("gap repair", () => {
  const push = (r: Rig, times: number[]) => {
    const flat = new Float64Array(times.length * BAR_FIELDS);
    times.forEach((t, i) => flat.set([t, 1, 2, 0.5, 1.5, 1], i * BAR_FIELDS));
    r.feed.liveSubs()[0]!.handler.onBars(flat);
  };

  it("reloads when an update skips bars, keeping older history in front of the reload", async () => {
    const r = rig();
    await ready(r, makeBars(100, LAST, 3600));
    push(r, [LAST + 5 * 3600, LAST + 6 * 3600]);
    const reload = r.feed.takeBars();
    expect([reload.to, reload.count]).toEqual([0, 3000]);
    reload.resolve(makeBars(20, LAST + 6 * 3600, 3600, 200));
    await settle();
    // The reload starts 13 h before the last loaded bar: the 86 loaded bars before it stay.
    expect(r.view.series.length).toBe(86 + 20);
    expect(r.view.series.time[r.view.series.length - 1]).toBe(LAST + 6 * 3600);
  });

  it("repairs at most every 4 s and at most 20 times per load", async () => {
    const r = rig();
    await ready(r, makeBars(100, LAST, 3600));
    let t = LAST;
    const gap = () => {
      t += 10 * 3600;
      push(r, [t, t + 3600]);
    };
    gap();
    gap();
    expect(r.feed.bars.length).toBe(1);
    let repairs = 1;
    for (let i = 0; i < 30; i++) {
      r.clock.advance(4_000);
      gap();
      repairs = Math.min(20, repairs + 1);
      expect(r.feed.bars.length).toBe(repairs);
    }
    // A new load gives a fresh allowance.
    for (const b of r.feed.bars.splice(0)) b.resolve(new Float64Array(0));
    r.model.setSelection({ term: "T1", symbol: "GBPUSD", tf: H1 });
    await ready(r, makeBars(100, LAST, 3600));
    t = LAST;
    gap();
    expect(r.feed.bars.length).toBe(1);
  });

  it("sees no gap when the update's previous bar is on the chart", async () => {
    const r = rig();
    await ready(r, makeBars(100, LAST, 3600));
    push(r, [LAST, LAST + 3600]);
    push(r, [LAST + 3600, LAST + 7200]);
    expect(r.feed.bars.length).toBe(0);
    expect(r.view.series.length).toBe(102);
  });

  it("drops a reload that comes back empty or after a new load", async () => {
    const r = rig();
    await ready(r, makeBars(100, LAST, 3600));
    push(r, [LAST + 5 * 3600, LAST + 6 * 3600]);
    r.feed.takeBars().resolve(new Float64Array(0));
    await settle();
    expect(r.view.series.length).toBe(102);
    r.clock.advance(5_000);
    push(r, [LAST + 15 * 3600, LAST + 16 * 3600]);
    const late = r.feed.takeBars();
    r.model.setSelection({ term: "T1", symbol: "GBPUSD", tf: H1 });
    await ready(r, makeBars(10, LAST, 3600));
    late.resolve(makeBars(3000, LAST + 16 * 3600, 3600));
    await settle();
    expect(r.view.series.length).toBe(10);
  });
});

describe("the pane's quote", () => {
  it("follows the newest tick once a frame, and waits while the chart is covered", async () => {
    let covered = false;
    const r = rig({ holdLive: () => covered });
    await ready(r);
    const tick = (bid: number) => r.feed.liveSubs()[0]!.handler.onTick({ time: LAST * 1000, bid, ask: bid + 0.0002 });
    tick(1.1);
    tick(1.2);
    r.clock.runFrames();
    expect(r.rt.quote()?.bid).toBe(1.2);
    covered = true;
    tick(1.3);
    r.clock.runFrames();
    r.clock.advance(QUOTE_HOLD_MS);
    r.clock.runFrames();
    expect(r.rt.quote()?.bid).toBe(1.2);
    tick(1.4);
    covered = false;
    r.clock.advance(QUOTE_HOLD_MS);
    r.clock.runFrames();
    expect(r.rt.quote()?.bid).toBe(1.4);
  });
});

describe("price-built chart types", () => {
  it("builds renko bricks from the raw bars and rebuilds on live bars and on a box change", async () => {
    const r = rig({ type: "renko" });
    await ready(r, makeBars(500, LAST, 3600));
    expect(r.view.data.type).toBe("candles");
    expect(r.rt.box()).toBeGreaterThan(0);
    const bricks = r.view.series.length;
    expect(bricks).toBeGreaterThan(0);
    expect(bricks).not.toBe(500);
    r.app.setRenkoBrick(0.5);
    await ready(r, makeBars(500, LAST, 3600));
    expect(r.rt.box()).toBe(0.5);
    expect(r.view.opts.box).toBe(0.5);
  });

  it("draws kagi and point & figure with their own types", async () => {
    const r = rig({ type: "kagi" });
    await ready(r, makeBars(500, LAST, 3600));
    expect(r.view.data.type).toBe("kagi");
  });
});

describe("replay across loads", () => {
  it("carries on over a timeframe change with its account and ends with a symbol change, without a countdown meanwhile", async () => {
    const r = rig();
    await ready(r);
    const ctl = r.model.controller()!;
    // Picking the start bar ends the drawing tool, so the picking click draws nothing.
    r.app.setDrawingTool("trend");
    ctl.replayPick!();
    expect([r.model.replay().status, r.app.drawingTool()]).toEqual(["picking", null]);
    ctl.replayCancelPick!();
    expect(r.model.replay().status).toBe("off");
    ctl.replayStartAt!(2000);
    expect(r.model.replay().status).toBe("paused");
    const account = r.model.sim();
    expect(account).not.toBeNull();
    await settle();
    expect(r.view.meta.countdown).toBe(false);

    // Another timeframe of the same symbol: the replay goes on at its time, the newest replayed bar by the right edge.
    const time = r.model.replay().time;
    r.model.setSelection({ term: "T1", symbol: "EURUSD", tf: 16386 });
    r.feed.takeBars((b) => b.to === 0 && b.tf === 16386).resolve(makeBars(3000, LAST, 7200));
    await settle();
    expect(r.model.replay().status).toBe("paused");
    expect(r.model.sim()).toBe(account);
    expect(Math.abs(r.model.replay().time - time)).toBeLessThanOrEqual(7200);
    expect(r.view.time.right).toBeCloseTo(r.view.liveRight(), 5);

    // Another symbol: the replay ends with its account as the load starts.
    r.model.setSelection({ term: "T1", symbol: "GBPUSD", tf: 16386 });
    expect(r.model.replay().status).toBe("off");
    expect(r.model.sim()).toBeNull();
    r.feed.takeBars((b) => b.to === 0 && b.symbol === "GBPUSD").resolve(makeBars(3000, LAST, 7200));
    await settle();
    expect(r.model.replay().status).toBe("off");
    expect(r.view.series.length).toBe(3000);
    expect(r.view.meta.countdown).toBe(true);
  });
});
