import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { E2eRun, findBinaries } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] core client tests skipped: ${reason}`);

interface PageState {
  status: boolean[];
  feed: string | null;
  bars: number[][];
  ticks: { time: number; bid: number | null; ask: number | null }[];
}

describe.skipIf(!found)("core client against the real core", () => {
  let run: E2eRun;
  let page: Page;
  let term = "";
  let symbol = "";

  const state = () => page.evaluate(() => (window as unknown as { state: PageState }).state);

  beforeAll(async () => {
    run = await E2eRun.start(found!);
    page = await run.openProbe();
    await page.evaluate(() => {
      const state: PageState = { status: [], feed: null, bars: [], ticks: [] };
      (window as unknown as { state: PageState }).state = state;
      const c = window.zv.coreClient;
      c.onStatus = (open) => state.status.push(open);
      c.onTerminals = (list) => {
        state.feed = list.find((t) => t.synthetic && t.connected)?.id ?? null;
      };
      c.start();
    });
  });

  afterAll(async () => {
    await run?.stop();
  });

  afterEach(async (ctx) => {
    if (ctx.task.result?.state !== "fail") return;
    console.error(`[e2e] page state: ${JSON.stringify(await state().catch(() => null)).slice(0, 2000)}`);
    console.error(`[e2e] process logs:\n${run.logs().slice(-6000)}`);
  });

  it("connects and lists the simulated feed", async () => {
    await page.waitForFunction(() => (window as unknown as { state: PageState }).state.feed !== null, null, { timeout: 20_000 });
    const s = await state();
    expect(s.status).toEqual([true]);
    term = s.feed!;
    const symbols = await page.evaluate((t) => window.zv.coreClient.symbols(t), term);
    expect(symbols.length).toBeGreaterThan(0);
    // A symbol that trades every day, so live data flows at weekends too.
    symbol = (symbols.find((s) => s.path.startsWith("Crypto")) ?? symbols[0]!).name;
  });

  it("loads minute bars in time order", async () => {
    const bars = await page.evaluate(
      async ({ term, symbol }) => Array.from(await window.zv.loadBars(term, symbol, 1, 0, 500)),
      { term, symbol },
    );
    const n = bars.length / 6;
    expect(n).toBeGreaterThan(0);
    expect(n).toBeLessThanOrEqual(500);
    for (let i = 0; i < n; i++) {
      expect(bars[i * 6]! % 60).toBe(0);
      if (i > 0) expect(bars[i * 6]!).toBeGreaterThan(bars[(i - 1) * 6]!);
      expect(bars[i * 6 + 2]!).toBeGreaterThanOrEqual(Math.max(bars[i * 6 + 1]!, bars[i * 6 + 4]!));
      expect(bars[i * 6 + 3]!).toBeLessThanOrEqual(Math.min(bars[i * 6 + 1]!, bars[i * 6 + 4]!));
    }
  });

  it.each([
    ["45-minute bars resampled from 15-minute ones", 1_000_045, 2700],
    ["5-second bars built from ticks", 2_000_005, 5],
  ])("loads %s", async (_name, tf, seconds) => {
    const bars = await page.evaluate(
      async ({ term, symbol, tf }) => Array.from(await window.zv.loadBars(term, symbol, tf, 0, 100)),
      { term, symbol, tf },
    );
    const n = bars.length / 6;
    expect(n).toBeGreaterThan(0);
    expect(n).toBeLessThanOrEqual(100);
    for (let i = 0; i < n; i++) {
      expect(bars[i * 6]! % seconds).toBe(0);
      expect(Number.isFinite(bars[i * 6 + 4]!) && bars[i * 6 + 4]! > 0).toBe(true);
      if (i > 0) expect(bars[i * 6]!).toBeGreaterThan(bars[(i - 1) * 6]!);
    }
  });

  it("receives live bars and ticks", async () => {
    await page.evaluate(
      ({ term, symbol }) => {
        const state = (window as unknown as { state: PageState }).state;
        window.zv.subscribeBars(term, symbol, 1, {
          onBars: (b) => state.bars.push(Array.from(b)),
          onTick: (t) => state.ticks.push(t),
        });
      },
      { term, symbol },
    );
    await page.waitForFunction(
      () => {
        const s = (window as unknown as { state: PageState }).state;
        return s.bars.length > 0 && s.ticks.length > 0;
      },
      null,
      { timeout: 30_000 },
    );
    const s = await state();
    expect(s.bars[0]!.length % 6).toBe(0);
    expect(s.ticks[0]!.time).toBeGreaterThan(0);
  });

  it("renews its subscription after the core is restarted", async () => {
    await page.evaluate(() => {
      const s = (window as unknown as { state: PageState }).state;
      s.bars = [];
      s.ticks = [];
    });
    await run.restartCore();
    await page.waitForFunction(
      () => {
        const s = (window as unknown as { state: PageState }).state;
        return s.status.at(-1) === true && s.status.length >= 3 && s.bars.length > 0 && s.ticks.length > 0;
      },
      null,
      { timeout: 40_000 },
    );
    const s = await state();
    expect(s.status).toEqual([true, false, true]);
  });
});
