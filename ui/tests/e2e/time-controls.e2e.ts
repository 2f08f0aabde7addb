// The date picker and the interval dialog in Chromium, driven by real keys and pointers.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import solid from "vite-plugin-solid";
import type { Browser, Page } from "playwright-core";
import { launchChromium, ORIGIN, servePages, UI_DIR } from "./harness";

describe("time controls in the browser", () => {
  let browser: Browser;
  let page: Page;
  let dist = "";
  const log = () => page.evaluate(() => window.timeControls.log.splice(0));

  beforeAll(async () => {
    dist = mkdtempSync(join(tmpdir(), "zv-time-controls-"));
    await build({
      root: UI_DIR,
      configFile: false,
      logLevel: "warn",
      base: "/",
      plugins: [solid()],
      build: { outDir: dist, emptyOutDir: true, rollupOptions: { input: { time: join(UI_DIR, "tests/e2e/pages/time-controls.html") } } },
    });
    browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 900, height: 700 } });
    await servePages(context, dist);
    page = await context.newPage();
    await page.goto(`${ORIGIN}/tests/e2e/pages/time-controls.html`);
    await page.waitForFunction(() => "timeControls" in window);
  });

  afterAll(async () => {
    await browser?.close();
    if (dist) rmSync(dist, { recursive: true, force: true });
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
