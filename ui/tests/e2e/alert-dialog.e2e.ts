import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] alert dialog tests skipped: ${reason}`);

// The alert dialog in the main window against the real core and the simulated feed, opened from
// the alerts panel as a trader does.
describe.skipIf(!found)("the alert dialog", () => {
  let page: Page;

  const dialog = () => page.getByRole("dialog", { name: "Create alert" });

  async function openDialog(): Promise<void> {
    const panel = page.getByRole("region", { name: "Price alerts" });
    if (!(await panel.count())) await page.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: /Alerts/ }).click();
    const create = panel.getByRole("button", { name: "Create alert" });
    await expect.poll(() => create.isEnabled(), { timeout: 30_000 }).toBe(true);
    await create.click();
    await dialog().waitFor();
  }

  // A Wednesday noon on the feed's clock: the market is open and the bid shows as the value's hint.
  const main = useMainWindow(found, { artifacts: "alert-dialog", height: 700, simfeedArgs: ["--clock", "1765368000"] });
  beforeAll(() => {
    page = main.page;
  });

  it("answers Create with the value left as shown where the user sees it", async () => {
    await openDialog();
    const value = dialog().getByRole("textbox", { name: "Value" });
    await expect.poll(async () => Number(await value.getAttribute("placeholder")), { timeout: 30_000 }).toBeGreaterThan(0);
    expect(await value.inputValue()).toBe("");
    // The foot's buttons are the window's own, as tall as every dialog's.
    for (const name of ["Cancel", "Create"])
      await expect.poll(async () => Math.round((await dialog().getByRole("button", { name, exact: true }).boundingBox())!.height), { message: name }).toBe(32);
    await dialog().getByRole("button", { name: "Create", exact: true }).click();
    const error = dialog().getByRole("alert");
    await expect.poll(() => error.innerText()).toBe("Enter the price to be alerted at.");
    // Inside the dialog's own visible part, not below its fold.
    const seen = () =>
      error.evaluate((el) => {
        const r = el.getBoundingClientRect();
        let box = el.parentElement;
        while (box && getComputedStyle(box).overflowY !== "auto" && getComputedStyle(box).overflowY !== "scroll") box = box.parentElement;
        const v = (box ?? document.documentElement).getBoundingClientRect();
        return r.top >= v.top - 1 && r.bottom <= Math.min(v.bottom, window.innerHeight) + 1;
      });
    await expect.poll(seen).toBe(true);
    expect(await dialog().isVisible()).toBe(true);
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
  });

  it("opens the chart settings on their Alerts tab from the Telegram note's link", async () => {
    await openDialog();
    await dialog().getByRole("button", { name: "Chart settings, Alerts" }).click();
    const settings = page.getByRole("dialog", { name: "Chart settings" });
    await settings.waitFor({ timeout: 10_000 });
    await expect.poll(() => settings.getByRole("tab", { selected: true }).getAttribute("data-tab")).toBe("alerts");
    await settings.getByRole("button", { name: "Close", exact: true }).click();
    await settings.waitFor({ state: "detached" });
  });
});
