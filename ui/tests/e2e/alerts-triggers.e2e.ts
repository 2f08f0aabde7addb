// Alerts made in the main window's dialog and style bar, against the real core and the simulated
// feed: a repeating alert fires at most once a minute, an alert past its expiry stops waiting at
// the next sweep, and an indicator alert and an alert on a drawn line fire on the feed's data.
// The page's clock is Playwright's, so a minute or an hour passes without waiting for it; the
// feed's is not, and the drawn line, on one-minute bars, is laid for the price to cross it at
// the bar of a minute boundary some 30 to 90 s ahead.

import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { alertsPanel, choose, createAlert, moreTicks, nextBid, nextTick, onBitcoin, openWindow, storedAlerts, TICKS_WAIT_MS, withClockHeld } from "./alerts-page";
import { E2eRun, findBinaries, UI_DIR } from "./harness";
import { readTime, writeTime } from "../../src/base/times";
import { DRAWINGS_KEY_PREFIX } from "../../src/engine/drawings/keys";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] alert trigger tests skipped: ${reason}`);

const ARTIFACTS = join(UI_DIR, "test-artifacts", "alerts");
const SECOND = 1_000;
const MINUTE = 60_000;
const HOUR = 3_600_000;
const SWEEP = 30_000;

// The drawn line's alert waits for the feed to reach the minute it is crossed at, up to a minute
// and a half, and a busy machine adds to that: longer than the suite's usual minute.
describe.skipIf(!found)("alert triggers, expiry and sources in the main window", { timeout: 180_000 }, () => {
  let run: E2eRun;
  let context: BrowserContext;
  let page: Page;

  beforeAll(async () => {
    run = await E2eRun.start(found!);
    context = await run.newContext();
    await context.clock.install();
    page = await openWindow(context);
    await onBitcoin(page);
  });

  /** The stored drawings on Bitcoin, in store order. */
  const btcDrawings = () =>
    page.evaluate((prefix) => {
      for (let i = 0; i < localStorage.length; i++) {
        const k = localStorage.key(i)!;
        if (k.startsWith(prefix) && k.endsWith("|BTCUSD")) return JSON.parse(localStorage.getItem(k)!) as { type: string; points: { t: number; p: number }[] }[];
      }
      return [];
    }, DRAWINGS_KEY_PREFIX);

  afterAll(async () => {
    await run?.stop();
  });

  // Each test starts from an empty list and no notices, cleared as a trader would.
  afterEach(async (ctx) => {
    if (ctx.task.result?.state === "fail") {
      mkdirSync(ARTIFACTS, { recursive: true });
      await page.screenshot({ path: join(ARTIFACTS, `failed-${ctx.task.name.replace(/\W+/g, "-")}.png`) }).catch(() => {});
      console.error(`[e2e] process logs:\n${run.logs().slice(-6000)}`);
    }
    const panel = await alertsPanel(page);
    const remove = panel.getByRole("button", { name: "Remove alert" });
    while ((await remove.count()) > 0) await remove.first().click();
    await expect.poll(() => storedAlerts(page)).toEqual([]);
    const dismiss = page.locator(".alert-toasts").getByRole("button", { name: "Dismiss" });
    while ((await dismiss.count()) > 0) await dismiss.first().click();
  });

  it("hints the current bid for the value, and moves an alert by dragging its line on the chart", async () => {
    await page.keyboard.press("Alt+A");
    const dialog = page.getByRole("dialog", { name: "Create alert" });
    const value = dialog.getByRole("textbox", { name: "Value", exact: true });
    await expect.poll(async () => Number(await value.getAttribute("placeholder"))).toBeGreaterThan(0);
    const hinted = Number(await value.getAttribute("placeholder"));
    await choose(page, dialog, "When it is", "Moving up");
    expect(await dialog.getByRole("textbox", { name: "Amount", exact: true }).getAttribute("placeholder")).toBe("");
    await dialog.getByRole("button", { name: "Cancel", exact: true }).click();
    await dialog.waitFor({ state: "detached" });

    const bid = await nextBid(page);
    expect(Math.abs(hinted - bid) / bid).toBeLessThan(0.05);
    await createAlert(page, { when: "Less than", value: (bid * 0.997).toFixed(2) });
    const [before] = await storedAlerts(page);

    // The line is found as a trader finds it: the pointer turns into a vertical-move cursor over it.
    const canvas = page.locator(".chart-grid:not(.hidden) .chart-host canvas").last();
    const box = (await canvas.boundingBox())!;
    const x = box.x + box.width * 0.5;
    let lineY: number | null = null;
    for (let y = box.y + 20; y < box.y + box.height - 60 && lineY === null; y += 3) {
      await page.mouse.move(x, y);
      if ((await canvas.evaluate((c) => c.style.cursor)) === "ns-resize") lineY = y;
    }
    expect(lineY).not.toBeNull();
    await page.mouse.down();
    await page.mouse.move(x, lineY! + 40, { steps: 6 });
    await page.mouse.up();

    await expect.poll(async () => (await storedAlerts(page))[0]!.price).toBeLessThan(before!.price);
    const [after] = await storedAlerts(page);
    expect(after).toMatchObject({ id: before!.id, condition: "below", active: true });
    const row = (await alertsPanel(page)).locator(".alert-item");
    await expect.poll(() => row.innerText()).toContain(`less than ${after!.price.toFixed(after!.digits)}`);
  });

  it("fires a repeating alert at most once a minute", async () => {
    const bid = await nextBid(page);
    await createAlert(page, { when: "Greater than", value: String(Math.floor(bid / 2)), trigger: "Once per minute" });
    const fires = async () => (await storedAlerts(page))[0]?.fires ?? 0;
    await expect.poll(fires, { timeout: TICKS_WAIT_MS }).toBe(1);
    const row = (await alertsPanel(page)).locator(".alert-item");
    await expect.poll(() => row.innerText()).toContain("repeats");

    // Ticks keep matching, but within the minute nothing fires again: the page's clock, held from
    // here however long the feed takes to send the ticks, is moved to a second short of the
    // minute after the fire, and then past it.
    await withClockHeld(page, async () => {
      const [fired] = await storedAlerts(page);
      expect(fired).toMatchObject({ active: true, trigger: "minute" });
      await page.clock.fastForward(fired!.triggered! + MINUTE - SECOND - (await page.evaluate(() => Date.now())));
      await moreTicks(page, 12);
      expect(await fires()).toBe(1);

      await page.clock.fastForward(2 * SECOND);
      await expect.poll(fires, { timeout: TICKS_WAIT_MS }).toBe(2);
      await expect.poll(() => row.innerText()).toContain("(2 times)");
      await moreTicks(page, 12);
      expect(await fires()).toBe(2);
    });
  });

  it("stops waiting at the first sweep after its expiry", async () => {
    const bid = await nextBid(page);
    await createAlert(page, { when: "Greater than", value: String(Math.ceil(bid * 10)), expiry: "In 1 hour" });
    const [made] = await storedAlerts(page);
    expect(made!.expires! - made!.created).toBe(HOUR);
    const panel = await alertsPanel(page);
    await expect.poll(() => panel.locator(".alert-item").count()).toBe(1);

    // Just short of its hour the sweeps leave it waiting, however long the ticks take to come.
    await withClockHeld(page, async () => {
      await page.clock.fastForward(HOUR - 2 * SWEEP);
      await moreTicks(page, 2);
      expect(await storedAlerts(page)).toMatchObject([{ active: true }]);
      expect(await panel.getByRole("heading", { name: "Fired" }).count()).toBe(0);

      // Past it, the next sweep (at most 30 s later) ends it; the panel moves it under "Fired".
      await page.clock.fastForward(2 * SWEEP + SWEEP);
      await expect.poll(() => storedAlerts(page), { timeout: 10_000 }).toMatchObject([{ active: false, expired: true }]);
      await panel.getByRole("heading", { name: "Fired" }).waitFor();
      expect(await panel.locator(".alert-item").innerText()).toContain("expired");
      expect((await storedAlerts(page))[0]!.fires ?? 0).toBe(0);
    });
  });

  it("fires an alert on an indicator of the chart", async () => {
    // The Relative Strength Index, added through the indicators dialog, never reaches 101.
    await page.locator(".chart-grid:not(.hidden) .chart-host").click();
    await page.keyboard.press("Alt+i");
    const indicators = page.getByRole("dialog", { name: "Indicators" });
    await indicators.getByRole("searchbox", { name: "Find an indicator" }).fill("relative strength");
    const listed = indicators.getByRole("list", { name: "Add to chart" }).getByRole("button");
    await expect.poll(() => listed.count()).toBeGreaterThan(0);
    await listed.first().click();
    await expect.poll(() => indicators.getByRole("list", { name: "On this chart" }).getByRole("listitem").count()).toBe(1);
    await page.keyboard.press("Escape");
    await indicators.waitFor({ state: "detached" });

    await page.keyboard.press("Alt+A");
    const dialog = page.getByRole("dialog", { name: "Create alert" });
    await dialog.waitFor();
    // Only an indicator source offers "Once per bar close".
    await dialog.getByRole("button", { name: "How often", exact: true }).click();
    const often = page.getByRole("menu", { name: "How often" });
    expect(await often.getByRole("menuitemradio").allInnerTexts()).not.toContainEqual(expect.stringMatching(/bar close/));
    await often.getByRole("menuitemradio", { name: /^Only once/ }).click();
    await choose(page, dialog, "What to watch", /^RSI/);
    const source = await dialog.getByRole("button", { name: "What to watch", exact: true }).innerText();
    expect(source).toMatch(/^RSI.*, 1h$/);
    await choose(page, dialog, "When it is", "Less than");
    await dialog.getByRole("textbox", { name: "Value", exact: true }).fill("101");
    await dialog.getByRole("button", { name: "Create", exact: true }).click();
    await dialog.waitFor({ state: "detached" });

    // It is checked on the next bar update, which comes with the next tick.
    const notice = page.locator(".alert-toast strong");
    await expect.poll(() => notice.allInnerTexts(), { timeout: TICKS_WAIT_MS }).toEqual([`BTCUSD ${source} less than 101`]);
    expect(await storedAlerts(page)).toMatchObject([{ active: false, fires: 1, source: { label: source } }]);
  });

  // Last in the file, as it moves the chart to one-minute bars (and back to hours at its end).
  it("fires an alert made from a drawn trend line when the price crosses it", async () => {
    const timeframes = page.getByRole("group", { name: "Timeframe" });
    await timeframes.getByRole("button", { name: "1m", exact: true }).click();
    await expect.poll(() => page.locator(".tab.active .tab-title").innerText()).toBe("BTCUSD 1m");
    await page.locator(".chart-grid:not(.hidden) .legend-values").waitFor();
    const plot = (await page.locator(".chart-grid:not(.hidden) .chart-host canvas").last().boundingBox())!;
    await page.getByRole("toolbar", { name: "Drawing tools" }).getByRole("button", { name: "Trend line", exact: true }).click();
    await page.mouse.click(plot.x + plot.width * 0.3, plot.y + plot.height * 0.4);
    await page.mouse.click(plot.x + plot.width * 0.6, plot.y + plot.height * 0.5);
    const style = page.getByRole("toolbar", { name: "Drawing style" });
    await style.waitFor();
    await expect.poll(async () => (await btcDrawings()).at(-1)?.type).toBe("trend");
    const [drawnAt] = (await btcDrawings()).at(-1)!.points;

    await style.getByRole("button", { name: "Drawing settings" }).click();
    const settings = page.getByRole("dialog", { name: "Trend line settings" });
    await settings.getByRole("tab", { name: "Coordinates" }).click();
    // The dialog writes times on the chart's clock: how far that is from the stored times is
    // read off the point as drawn (times are written to the minute, and zones differ by whole ones).
    const time1 = settings.getByRole("textbox", { name: "Time of point 1" });
    const time2 = settings.getByRole("textbox", { name: "Time of point 2" });
    const shift = readTime(await time1.inputValue())! - Math.floor(drawnAt!.t / 60) * 60;

    // The line is made steep and short, so that the price crosses it at a minute known ahead:
    // at the bar of the minute before `cross` it lies half a step below the bid, at the bar of
    // `cross` half a step above, and it ends a minute later. The step, a tenth of the price, is
    // far more than Bitcoin moves on the feed in these two or three minutes (at most some 3 %,
    // spikes to the hour's high and low included), and every minute brings ticks, so the bar
    // before `cross` closes above the line and the one at `cross` opens below it: one crossing.
    // `cross` is half a minute or more after the tick read here, on the feed's own clock, so the
    // line and its alert are surely in place before it.
    const { bid, time } = await nextTick(page);
    const cross = Math.ceil((time + 30 * SECOND) / MINUTE) * (MINUTE / SECOND);
    const step = bid / 10;
    const t1 = cross - MINUTE / SECOND;
    const t2 = cross + MINUTE / SECOND;
    const p1 = Number((bid - step / 2).toFixed(2));
    const p2 = Number((bid + (3 * step) / 2).toFixed(2));
    await settings.getByRole("textbox", { name: "Price of point 1" }).fill(String(p1));
    await settings.getByRole("textbox", { name: "Price of point 2" }).fill(String(p2));
    await time1.fill(writeTime(t1 + shift));
    await time1.press("Tab");
    await time2.fill(writeTime(t2 + shift));
    await time2.press("Tab");
    await settings.getByRole("button", { name: "OK", exact: true }).click();
    await settings.waitFor({ state: "detached" });

    const add = style.getByRole("button", { name: "Add alert" });
    expect(await add.getAttribute("title")).toBe("Add an alert for the price crossing this line");
    await add.click();
    const panel = await alertsPanel(page);
    await expect.poll(() => panel.locator(".alert-item").innerText()).toContain("Price crossing the trend line, 1m");
    const [made] = await storedAlerts(page);
    expect(made).toMatchObject({ condition: "cross", price: 0, line: { t1, p1, t2, p2, reach: "segment", label: "Trend line, 1m" } });
    // Made in time: the feed has not reached the minute the line is crossed at.
    expect(await page.evaluate(() => window.__zvTickTime!)).toBeLessThan(cross * SECOND);

    const notice = page.locator(".alert-toast strong");
    await expect.poll(() => notice.allInnerTexts(), { timeout: 150_000 }).toEqual(["BTCUSD crossing the trend line, 1m"]);
    expect(await storedAlerts(page)).toMatchObject([{ active: false, fires: 1 }]);

    await timeframes.getByRole("button", { name: "1h", exact: true }).click();
    await expect.poll(() => page.locator(".tab.active .tab-title").innerText()).toBe("BTCUSD 1h");
  });
});
