// The economic calendar side panel in the main window against the real core and the simulated
// feed: the feed's own calendar with its week paging and source line, ForexFactory's week without
// paging, and the panel's word when no running terminal can give a calendar.

import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] calendar panel tests skipped: ${reason}`);

type App = { state: { connectedTerminals(): unknown[] } };

describe.skipIf(!found)("the calendar panel", () => {
  let page: Page;
  const main = useMainWindow(found, { artifacts: "calendar-panel" });
  beforeAll(async () => {
    page = main.page;
    await page.waitForFunction(() => "__zvApp" in window);
  });

  const panel = () => page.getByRole("region", { name: "Economic calendar" });
  const sourceLine = () => panel().locator(".cal-source");
  async function choose(source: "MetaTrader" | "ForexFactory"): Promise<void> {
    await panel().getByRole("button", { name: "Where the calendar comes from" }).click();
    await page.getByRole("menuitemradio", { name: new RegExp(`^${source}`) }).click();
  }

  it("lists the feed's calendar with week paging, then ForexFactory's week without it", async () => {
    await page.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: /^Economic calendar/ }).click();
    await panel().waitFor();
    await choose("MetaTrader");
    await expect.poll(() => sourceLine().innerText(), { timeout: 30_000 }).toBe("From the simulated feed. These releases are made up, for testing.");
    await panel().getByRole("button", { name: "All", exact: true }).click();
    await expect.poll(() => panel().locator(".cal-row").count()).toBeGreaterThan(0);
    const before = await panel().locator(".cal-row").count();
    await panel().getByRole("button", { name: "Load the week before" }).click();
    await expect.poll(() => panel().locator(".cal-row").count(), { timeout: 30_000 }).toBeGreaterThan(before);
    expect(await panel().getByRole("button", { name: "Load the week after" }).count()).toBe(1);

    await choose("ForexFactory");
    await expect.poll(() => sourceLine().innerText(), { timeout: 60_000 }).toMatch(/^(.+ )?From ForexFactory\. /);
    expect(await panel().getByRole("button", { name: /^Load the week/ }).count()).toBe(0);
  });

  it("says a terminal must run when none can give a calendar, without an empty source", async () => {
    await main.run.simfeed.stop();
    await expect.poll(() => page.evaluate(() => (window as unknown as { __zvApp: App }).__zvApp.state.connectedTerminals().length), { timeout: 30_000 }).toBe(0);
    await choose("MetaTrader");
    await expect.poll(() => panel().locator(".cal-empty").innerText(), { timeout: 30_000 }).toBe("Start a broker terminal to load its economic calendar.");
    // Nothing names a source that is not there.
    expect(await sourceLine().count()).toBe(0);
    expect(await panel().innerText()).not.toContain("From .");
  });
});
