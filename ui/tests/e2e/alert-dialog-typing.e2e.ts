// The alert dialog in the main window, against the real core and the simulated feed: a value
// typed while Create is clicked is saved as the field showed it at the press, once.

import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinaries, useMainWindow } from "./harness";
import { ALERTS_KEY } from "./alerts-page";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] alert dialog typing tests skipped: ${reason}`);

declare global {
  interface Window {
    __zvShownAtPress?: string[];
  }
}

describe.skipIf(!found)("typing into the alert dialog while Create is clicked", () => {
  let page: Page;
  const main = useMainWindow(found, { artifacts: "alert-dialog-typing" });
  beforeAll(async () => {
    page = main.page;
    await page.waitForSelector(".chart-grid:not(.hidden) .legend-values", { timeout: 30_000 });
  });

  const stored = () => page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "[]") as { price: number }[], ALERTS_KEY);

  for (const typed of ["1.2", "2,75", "1234.5"]) {
    it(`saves what the field showed when Create was pressed (typing "${typed}")`, async () => {
      const before = (await stored()).length;
      await page.locator(".chart-grid:not(.hidden) .chart-host canvas").last().click({ position: { x: 200, y: 200 } });
      await page.keyboard.press("Alt+A");
      const dialog = page.getByRole("dialog", { name: "Create alert" });
      await dialog.waitFor();
      const field = dialog.getByRole("textbox", { name: "Value", exact: true });
      const create = dialog.getByRole("button", { name: "Create", exact: true });
      await field.fill("");
      // The field's text as each press of Create finds it, seen before the dialog's own handlers.
      await create.evaluate((b) => {
        window.__zvShownAtPress = [];
        const input = b.closest("[role=dialog]")!.querySelector<HTMLInputElement>('input[inputmode="decimal"]')!;
        b.addEventListener("click", () => window.__zvShownAtPress!.push(input.value), { capture: true });
      });
      await field.focus();
      // The keys and the click go out together: the click may land between two keys.
      await Promise.all([page.keyboard.type(typed), create.click()]);
      const shown = await page.evaluate(() => window.__zvShownAtPress ?? []);
      expect(shown.length).toBe(1);
      const value = Number(shown[0]!.trim().replace(",", "."));
      if (shown[0]!.trim() === "" || !(value > 0)) {
        // Pressed before a usable key arrived: nothing saved, the dialog says why and stays.
        await dialog.getByText("Enter the price to be alerted at.").waitFor();
        expect((await stored()).length).toBe(before);
        await page.keyboard.press("Escape");
        return;
      }
      await dialog.waitFor({ state: "detached" });
      await expect.poll(async () => (await stored()).length).toBe(before + 1);
      expect((await stored()).at(-1)!.price).toBe(value);
    });
  }
});
