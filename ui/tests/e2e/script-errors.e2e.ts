// A script's errors in the scripts dialog of the main window, as a trader edits the script in the
// editor against the real core and the simulated feed.

import { describe, expect, it } from "vitest";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] script error tests skipped: ${reason}`);

describe.skipIf(!found)("a script's errors in the scripts dialog", () => {
  const main = useMainWindow(found, { artifacts: "script-errors" });
  const page = () => main.page;

  it("shows each new error with its line as the script changes, without a clean run between", async () => {
    const p = page();
    await p.getByRole("button", { name: "Scripts", exact: true }).first().click();
    await p.getByRole("button", { name: "New script" }).click();
    const error = p.locator(".scripts-dialog .scripts-error");
    await p.getByRole("textbox", { name: "Script code" }).click();
    const rows: [string, string][] = [
      ["first();", "Line 1: first is not defined"],
      ["const a = 1;\n\nsecond();", "Line 3: second is not defined"],
      ["plot(close);\nnull.x;", "Line 2: Cannot read properties of null (reading 'x')"],
    ];
    for (const [code, shown] of rows) {
      await p.keyboard.press("Control+a");
      await p.keyboard.type(code);
      await expect.poll(() => error.textContent(), { timeout: 20_000, message: code }).toBe(shown);
    }
    await p.locator('.scripts-dialog button[aria-label="Close"]').click();
  });
});
