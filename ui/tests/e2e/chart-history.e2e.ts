import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { NO_ROOM_FOR_HISTORY } from "../../src/features/chart-pane/runtime";
import { E2eRun, findBinaries, openPanePage } from "./harness";

// One chart pane in Chromium against the real core and the simulated feed, going back years
// into an hourly chart's history: the memory its bars take, and what it does when the page
// cannot have more.

const H1 = 16385;
const DAY = 86_400;

const bins = findBinaries();

interface Columns {
  length: number;
  capacities: number[];
}

describe.skipIf(!bins.found)("an hourly chart's history, page after page", () => {
  let run: E2eRun;
  let page: Page;
  let term: string;
  let call: Awaited<ReturnType<typeof openPanePage>>["call"];

  const columns = () => call((p) => p.columns()) as Promise<Columns>;
  const toast = () => page.locator(".chart-pane .chart-toast").textContent({ timeout: 1000 }).catch(() => null);

  beforeAll(async () => {
    run = await E2eRun.start(bins.found!);
    term = run.term;
    ({ page, call } = await openPanePage(run));
  }, 120_000);

  afterAll(async () => {
    await run?.stop();
  });

  it("holds 40,000 bars of history in columns within twice the bars held", async () => {
    await call((p, a) => p.open(a as never), { term, symbol: "EURUSD", tf: H1 });
    await expect.poll(() => call((p) => p.status()?.shows ?? ""), { timeout: 30_000 }).toBe(`${term}|EURUSD|${H1}`);
    const newest = (await call((p) => p.times().at(-1)))!;
    // About six and a half years of a market open five days a week: over 40,000 hourly bars.
    expect(await call((p, t) => p.goTo(t as number), newest - 2400 * DAY)).toBe(true);
    const c = await columns();
    expect(c.length).toBeGreaterThanOrEqual(40_000);
    expect(new Set(c.capacities).size).toBe(1);
    expect(c.capacities[0]!).toBeLessThanOrEqual(2 * c.length);
    const times = await call((p) => p.times());
    expect(times.length).toBe(c.length);
    for (let i = 1; i < times.length; i++) if (!(times[i]! > times[i - 1]!)) throw new Error(`bar ${i} is not after bar ${i - 1}`);
  }, 120_000);

  it("keeps its bars and says so when the page cannot have larger columns for older bars", async () => {
    const before = await columns();
    const times = await call((p) => p.times());
    const closes = await call((p) => p.closes());
    // From now on the page's engine runs out of memory after two more float arrays larger than
    // the columns: growing the six columns fails half way.
    await page.evaluate((min) => {
      const Real = Float64Array;
      let granted = 0;
      class Refused extends Real {
        constructor(...args: unknown[]) {
          if (typeof args[0] === "number" && args[0] >= min && ++granted > 2) throw new RangeError("Array buffer allocation failed");
          super(...(args as [number]));
        }
      }
      Object.defineProperty(Real.prototype, "constructor", { value: Refused, configurable: true, writable: true });
      (window as unknown as { restore: () => void }).restore = () =>
        Object.defineProperty(Real.prototype, "constructor", { value: Real, configurable: true, writable: true });
    }, before.capacities[0]! + 1);
    let reached: boolean;
    try {
      reached = await call((p, t) => p.goTo(t as number), times[0]! - 1500 * DAY);
    } finally {
      await page.evaluate(() => (window as unknown as { restore: () => void }).restore());
    }
    expect(reached).toBe(false);
    await expect.poll(toast, { timeout: 10_000 }).toBe(NO_ROOM_FOR_HISTORY);
    // Every column in step and as big as before, holding the bars it held (a live bar may have
    // come meanwhile, and the newest bar may have moved).
    const after = await columns();
    expect(after.capacities).toEqual(before.capacities);
    expect(after.length - before.length).toBeLessThanOrEqual(1);
    expect(after.length).toBeGreaterThanOrEqual(before.length);
    expect((await call((p) => p.times())).slice(0, times.length - 1)).toEqual(times.slice(0, -1));
    expect((await call((p) => p.closes())).slice(0, closes.length - 1)).toEqual(closes.slice(0, -1));
    expect(await call((p) => p.status()?.kind)).toBe("ready");
  }, 120_000);
});
