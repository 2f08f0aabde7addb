import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] replay tests skipped: ${reason}`);

// Bar replay in the main window against the real core and the simulated feed.
describe.skipIf(!found)("bar replay", () => {
  let page: Page;

  const bar = () => page.getByRole("toolbar", { name: "Replay" });
  const btn = (name: string) => bar().getByRole("button", { name, exact: true });
  const replayTime = () => page.getByTestId("replay-time").innerText();
  const title = () => page.locator(".tab.active .tab-title").innerText();
  const host = () => page.locator(".chart-grid:not(.hidden) .chart-host");

  const main = useMainWindow(found, { artifacts: "replay" });
  beforeAll(async () => {
    page = main.page;
    await page.waitForFunction(() => document.querySelector(".chart-pane .market-status, .chart-pane canvas") !== null, null, { timeout: 30_000 });
  });

  it("picks a start bar, plays, pauses, steps forward and back, and changes speed", async () => {
    const button = page.locator(".topbar").getByRole("button", { name: "Replay" });
    await expect.poll(() => button.isEnabled(), { timeout: 30_000 }).toBe(true);
    // The chart must have its bars before a start can be picked.
    await expect
      .poll(async () => {
        await button.click();
        return bar().isVisible();
      }, { timeout: 30_000 })
      .toBe(true);
    await expect.poll(() => bar().innerText()).toContain("Click the bar to start the replay from");
    const box = (await host().boundingBox())!;
    await page.mouse.click(box.x + box.width * 0.5, box.y + box.height * 0.5);
    await btn("Play").waitFor();
    const start = await replayTime();
    expect(start).not.toBe("");
    expect(await bar().innerText()).toMatch(/Candles form from (real ticks|1m bars|whole bars)/);

    await btn("Replay speed").click();
    await page.getByRole("menuitemradio", { name: /^10x/ }).click();
    await btn("Play").click();
    await btn("Pause").waitFor();
    await expect.poll(replayTime, { timeout: 20_000 }).not.toBe(start);
    await btn("Pause").click();
    await btn("Play").waitFor();

    const paused = await replayTime();
    await btn("Forward one bar").click();
    await expect.poll(replayTime, { timeout: 20_000 }).not.toBe(paused);
    const stepped = await replayTime();
    await btn("Back one bar").click();
    await expect.poll(replayTime).not.toBe(stepped);
    // The keyboard does the same: Shift + Right steps forward again.
    await host().click({ position: { x: 5, y: 5 } }).catch(() => {});
    await page.keyboard.press("Shift+ArrowRight");
    await expect.poll(replayTime, { timeout: 20_000 }).toBe(stepped);
  });

  it("keeps replaying at the same time when the timeframe changes, and exits to the live chart", async () => {
    const before = await replayTime();
    await page.locator(".tf-group").getByRole("button", { name: "15m" }).click().catch(async () => {
      await page.locator(".tf-group .tf-btn").first().click();
    });
    await expect.poll(title, { timeout: 30_000 }).not.toMatch(/ 1h$/);
    await btn("Play").waitFor({ timeout: 30_000 });
    // The same moment shows on the finer chart (to within the hour the coarser bar spans).
    await expect.poll(replayTime, { timeout: 30_000 }).not.toBe("");
    expect((await replayTime()).slice(0, 6)).toBe(before.slice(0, 6));
    await btn("Exit replay").click();
    await bar().waitFor({ state: "detached" });
  });

  it("fills the replay account's pending orders from the replayed prices", async () => {
    const button = page.locator(".topbar").getByRole("button", { name: "Replay" });
    await button.click();
    await expect.poll(() => bar().innerText()).toContain("Click the bar to start the replay from");
    const box = (await host().boundingBox())!;
    await page.mouse.click(box.x + box.width * 0.4, box.y + box.height * 0.5);
    await btn("Play").waitFor();

    const panel = page.getByRole("region", { name: "Simulated trading" });
    const rows = (name: string) => panel.getByRole("list", { name }).getByRole("listitem");
    await page.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: "Simulated trading" }).click();
    await expect.poll(() => panel.locator("h2").innerText()).toBe("Replay account");
    await panel.getByRole("button", { name: "Order type" }).click();
    await page.getByRole("menuitemradio", { name: /^Limit/ }).click();
    const priceField = panel.getByRole("textbox", { name: "Order price" });
    await expect.poll(async () => Number(await priceField.getAttribute("placeholder")), { timeout: 20_000 }).toBeGreaterThan(0);
    const bid = Number(await priceField.getAttribute("placeholder"));
    // A buy limit a little under the price and a sell limit a little over it: whichever way the
    // replayed prices go, one of them fills.
    const step = bid * 0.0005;
    await priceField.fill(String(bid - step));
    await panel.getByRole("button", { name: /^Buy/ }).click();
    await priceField.fill(String(bid + step));
    await panel.getByRole("button", { name: /^Sell/ }).click();
    await expect.poll(() => rows("Pending orders").count()).toBe(2);
    expect(await rows("Positions").count()).toBe(0);

    await expect
      .poll(async () => {
        await btn("Forward one bar").click();
        return rows("Positions").count();
      }, { timeout: 40_000 })
      .toBeGreaterThan(0);
    expect(await rows("Pending orders").count()).toBeLessThan(2);
    await btn("Exit replay").click();
    await bar().waitFor({ state: "detached" });
    // The practice account never saw those orders.
    await expect.poll(() => panel.locator("h2").innerText()).toBe("Paper account");
    expect(await panel.getByRole("list", { name: "Pending orders" }).count()).toBe(0);
  });
});
