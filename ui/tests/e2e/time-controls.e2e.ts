// The date picker and the interval dialog in Chromium, driven by real keys and pointers.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, openTestPage } from "./harness";

describe("time controls in the browser", () => {
  let browser: Browser;
  let page: Page;
  const log = () => page.evaluate(() => window.timeControls.log.splice(0));

  beforeAll(async () => {
    browser = await launchChromium();
    page = await openTestPage(browser, "time-controls", "timeControls", { viewport: { width: 900, height: 700 } });
  });

  afterAll(async () => {
    await browser?.close();
  });

  const day = (n: number) => page.locator(".date-day", { hasText: new RegExp(`^${n}$`) });

  it("refuses the days after today in the display zone, not the computer's", async () => {
    const lateEvening = Date.UTC(2026, 2, 10, 22, 30);
    const cases: [number, number, number][] = [
      // zone offset, today, first refused day
      [0, 10, 11],
      [3 * 3600, 11, 12],
      [-5 * 3600, 10, 11],
    ];
    for (const [offset, today, refused] of cases) {
      await page.evaluate(([now, off]) => window.timeControls.datePicker(now!, off!), [lateEvening, offset]);
      expect(await day(today).isDisabled(), `offset ${offset}`).toBe(false);
      expect(await day(today).getAttribute("class"), `offset ${offset}`).toContain("today");
      expect(await day(refused).isDisabled(), `offset ${offset}`).toBe(true);
    }
  });

  it("goes to the picked day and time, handed over in server time", async () => {
    await page.evaluate((now) => window.timeControls.datePicker(now, 0), Date.UTC(2026, 2, 10, 12));
    await day(3).click();
    const field = page.getByLabel("Time");
    await field.fill("7:5");
    await page.keyboard.press("Enter");
    expect(await log()).toEqual([`go ${Date.UTC(2026, 2, 3, 7, 5) / 1000 + 7_200}`, "close"]);
    await page.evaluate((now) => window.timeControls.datePicker(now, 0), Date.UTC(2026, 2, 10, 12));
    await page.getByLabel("Time").fill("24:00");
    expect(await page.getByRole("button", { name: "Go to", exact: true }).isDisabled()).toBe(true);
    await page.keyboard.press("Enter");
    expect(await log()).toEqual([]);
  });

  it("finds a city by its offset and chooses the first one shown with Enter", async () => {
    await page.evaluate(() => window.timeControls.zoneMenu("utc"));
    expect(await page.getByRole("menuitemradio", { name: /^✓\s*UTC/ }).getAttribute("aria-checked")).toBe("true");
    await page.getByLabel("Find a city").fill("+5:30");
    const cities = await page.locator(".zone-cities .zone-label").allTextContents();
    expect(cities.map((c) => c.replace(/^\(.*\) /, ""))).toEqual(["Colombo", "Kolkata"]);
    expect(cities[0]).toContain("+5:30");
    await page.keyboard.press("Enter");
    expect(await log()).toEqual(["zone Asia/Colombo", "done"]);
    await page.evaluate(() => window.timeControls.zoneMenu("utc"));
    await page.getByLabel("Find a city").fill("nowhere");
    expect(await page.locator(".zone-none").textContent()).toBe("No city like that.");
  });

  it("the bottom bar shows the display clock, sets ranges, the log scale and goes to a date", async () => {
    await page.evaluate(() => window.timeControls.bottomBar());
    expect(await page.locator(".clock-time").textContent()).toBe("23:59:30");
    await page.getByRole("button", { name: "3M", exact: true }).click();
    await page.getByRole("button", { name: "1D", exact: true }).click();
    expect(await log()).toEqual([`show ${91 * 86_400}`, `span ${86_400}`, "open 1"]);
    const logButton = page.getByRole("button", { name: "log", exact: true });
    await logButton.click();
    expect(await logButton.getAttribute("aria-pressed")).toBe("true");
    await page.getByRole("button", { name: "Go to a date (Alt+G)" }).click();
    // 23:59 in the display zone is still the 10th there; the 11th is the future
    expect(await page.locator(".date-day", { hasText: /^11$/ }).isDisabled()).toBe(true);
    await page.locator(".date-day", { hasText: /^10$/ }).dblclick();
    expect(await log()).toEqual([`goto ${Date.UTC(2026, 2, 10) / 1000}`]);
    await page.getByRole("button", { name: /23:59:30/ }).click();
    await page.getByRole("menuitemradio", { name: /^UTC/ }).click();
    expect(await log()).toEqual(["zone utc"]);
  });

  it("reads what is typed in the interval dialog", async () => {
    const rows: [string, string, boolean][] = [
      ["45", "45 minutes. Press Enter to use it.", false],
      ["30s", "30 seconds. Press Enter to use it.", false],
      ["2h", "2 hours. Press Enter to use it.", false],
      ["x", "Type minutes, or add s, h, d or w: 45, 30s, 2h, 3d, 1w", true],
    ];
    await page.evaluate(() => window.timeControls.interval("4"));
    for (const [text, line, bad] of rows) {
      await page.getByLabel("Timeframe", { exact: true }).fill(text);
      const hint = page.locator(".prompt-hint");
      expect(await hint.textContent(), text).toBe(line);
      expect((await hint.getAttribute("class"))?.includes("bad"), text).toBe(bad);
    }
    await page.getByLabel("Timeframe", { exact: true }).fill("45");
    await page.keyboard.press("Enter");
    expect(await log()).toEqual(["close", "use 1000045"]);
  });
});
