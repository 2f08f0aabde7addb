import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] watchlist menu tests skipped: ${reason}`);

// A watchlist's rows while their prices tick: every tick redraws a row, and the menu opened from
// it must still take the trader's choice; keys work down the list.
describe.skipIf(!found)("the watchlist's rows on ticking prices", () => {
  let page: Page;
  // A Wednesday noon on the feed's clock, so the market is open and the rows' prices move.
  const main = useMainWindow(found, { artifacts: "watchlist-menus", simfeedArgs: ["--clock", "1765368000"] });
  beforeAll(() => {
    page = main.page;
  });

  const row = () => page.locator(".watch-row").first();
  const rowMenu = () => row().getByRole("button", { name: /^Label, move or remove / });

  it("labels a row from its menu's Label submenu, by pointer and by keys, and filters by that label", async () => {
    await page.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: /^Watchlist/ }).click();
    await page.getByRole("button", { name: /^Add XAUUSD$/ }).click();
    // Wait for the row's price to tick at least once, so the menu below opens on a live row.
    const price = row().locator(".watch-price");
    await expect.poll(() => price.innerText(), { timeout: 30_000 }).not.toBe("-");
    const first = await price.innerText();
    await expect.poll(() => price.innerText(), { timeout: 30_000 }).not.toBe(first);

    await rowMenu().click();
    await page.getByRole("menuitem", { name: "Label" }).click();
    await page.getByRole("menuitem", { name: "Red" }).click();
    await expect.poll(() => row().getAttribute("aria-label")).toBe("XAUUSD, Simulated feed, labelled Red");
    expect(await row().getAttribute("title")).toContain("Label: Red");
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("zentavira.watchlists.v2") ?? "{}"));
    expect(stored.lists[0].items[0].label).toBe("red");

    // The same by keys: into the submenu with ArrowRight, down to Green, Enter.
    await rowMenu().click();
    await page.getByRole("menuitem", { name: "Label" }).focus();
    await page.keyboard.press("ArrowRight");
    for (const _ of ["Orange", "Yellow", "Green"]) await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect.poll(() => row().getAttribute("aria-label")).toBe("XAUUSD, Simulated feed, labelled Green");

    // The label in use offers its filter; the current label reads "On" and "No label" clears it.
    await page.getByRole("button", { name: "Show only Green" }).click();
    expect(await page.getByRole("button", { name: "Show only Green" }).getAttribute("aria-pressed")).toBe("true");
    await rowMenu().click();
    await page.getByRole("menuitem", { name: "Label" }).click();
    expect(await page.getByRole("menuitem", { name: /^Green/ }).innerText()).toMatch(/On$/);
    await page.getByRole("menuitem", { name: "No label" }).click();
    await expect.poll(() => row().getAttribute("aria-label")).toBe("XAUUSD, Simulated feed");
  });

  it("Delete removes the focused row and hands the focus to the row in its place, so Delete goes on down the list", async () => {
    await page.getByRole("button", { name: "Sections, labels and list options" }).click();
    await page.getByRole("menuitem", { name: "Add from Market Watch" }).click();
    await page.getByRole("menuitem", { name: "Simulated feed" }).click();
    await expect.poll(() => page.locator(".watch-row").count(), { timeout: 20_000 }).toBeGreaterThan(3);
    const names = async () => page.locator(".watch-row").evaluateAll((rows) => rows.map((r) => r.getAttribute("aria-label")));
    const before = await names();
    await page.locator(".watch-row").nth(1).focus();
    await page.keyboard.press("Delete");
    await expect.poll(names).toEqual([before[0], ...before.slice(2)]);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe(before[2]);
    await page.keyboard.press("Delete");
    await expect.poll(names).toEqual([before[0], ...before.slice(3)]);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe(before[3]);
    // At the end of the list the focus goes to the row above.
    await page.locator(".watch-row").last().focus();
    const last = await names();
    await page.keyboard.press("Delete");
    await expect.poll(names).toEqual(last.slice(0, -1));
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe(last[last.length - 2]);
  });
});
