// The bar under the charts of the main window, driven as a trader does against the real core and
// the simulated feed: going to a date by typing its time straight away.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] bottom bar tests skipped: ${reason}`);

interface ZvApp {
  state: {
    activeController(): { status(): { kind: string; shows: string }; shown(): { from: number; to: number } | null } | null;
  };
}

const controller = (p: Page) =>
  p.evaluate(() => {
    const c = (window as unknown as { __zvApp: ZvApp }).__zvApp.state.activeController();
    return c ? { status: c.status(), shown: c.shown() } : null;
  });

describe.skipIf(!found)("the bar under the main window's charts", () => {
  const main = useMainWindow(found, { artifacts: "bottom-bar" });
  const page = () => main.page;

  it("opens the date picker with its time selected for typing, by button and by Alt+G, and goes to the date typed", async () => {
    const p = page();
    await p.waitForFunction(() => "__zvApp" in window);
    await expect.poll(async () => (await controller(p))?.status.kind, { timeout: 30_000 }).toBe("ready");
    const picker = p.getByRole("dialog", { name: "Go to a date" });
    const time = picker.getByRole("textbox", { name: "Time", exact: true });
    const opens: [string, () => Promise<void>][] = [
      ["button", () => p.getByRole("button", { name: "Go to a date (Alt+G)" }).click()],
      ["Alt+G", () => p.keyboard.press("Alt+g")],
    ];
    for (const [how, open] of opens) {
      await open();
      await picker.waitFor();
      await expect.poll(() => time.evaluate((el) => el === document.activeElement), { message: how }).toBe(true);
      // What is typed replaces the selected "00:00".
      await p.keyboard.type("7:5");
      expect(await time.inputValue(), how).toBe("7:5");
      await p.keyboard.press("Escape");
      await picker.waitFor({ state: "detached" });
    }

    // A date well before the loaded bars: the note stays until the chart got there.
    await p.evaluate(() => {
      const note = document.querySelector(".bottombar .bottom-note")!;
      const seen: string[] = [];
      (window as unknown as { notesSeen: string[] }).notesSeen = seen;
      // Old values too: a change and its undoing may reach one callback together.
      new MutationObserver((records) => {
        for (const r of records) if (r.oldValue) seen.push(r.oldValue);
        seen.push(note.textContent ?? "");
      }).observe(note, { subtree: true, childList: true, characterData: true, characterDataOldValue: true });
    });
    await p.keyboard.press("Alt+g");
    await picker.waitFor();
    for (let i = 0; i < 2; i++) await picker.getByRole("button", { name: "Previous year" }).click();
    await picker.locator(".date-day", { hasText: /^10$/ }).click();
    await p.keyboard.type("14:30");
    await p.keyboard.press("Enter");
    await picker.waitFor({ state: "detached" });
    const today = new Date();
    const target = Date.UTC(today.getUTCFullYear() - 2, today.getUTCMonth(), 10, 14, 30) / 1000;
    // The display zone is the broker's clock: the picked wall time is a server time as it stands.
    await expect
      .poll(async () => {
        const s = (await controller(p))?.shown;
        return !!s && s.from < target && target < s.to;
      }, { timeout: 30_000 })
      .toBe(true);
    expect(await p.evaluate(() => (window as unknown as { notesSeen: string[] }).notesSeen)).toContain("Loading that date");
    await expect.poll(() => p.locator(".bottombar .bottom-note").textContent()).toBe("");
  });
});
