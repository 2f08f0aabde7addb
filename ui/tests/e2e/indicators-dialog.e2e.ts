import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { E2eRun, findBinaries, ORIGIN, UI_DIR } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] indicators dialog tests skipped: ${reason}`);

const ARTIFACTS = join(UI_DIR, "test-artifacts", "indicators-dialog");

// The indicators dialog in the main window against the real core and the simulated feed.
describe.skipIf(!found)("the indicators dialog", () => {
  let run: E2eRun;
  let context: BrowserContext;
  let page: Page;

  const dialog = () => page.getByRole("dialog", { name: "Indicators" });
  const legendRows = () => page.locator(".chart-grid:not(.hidden) .legend-row .legend-row-title").allInnerTexts();

  beforeAll(async () => {
    run = await E2eRun.start(found!);
    context = await run.newContext();
    page = await context.newPage();
    await page.setViewportSize({ width: 1400, height: 820 });
    await page.goto(`${ORIGIN}/index.html`);
    await page.waitForSelector(".topbar");
    await page.waitForFunction(() => /\S+ 1h$/.test(document.querySelector(".tab.active .tab-title")?.textContent ?? ""), null, { timeout: 30_000 });
  });

  afterAll(async () => {
    await run?.stop();
  });

  afterEach(async (ctx) => {
    if (ctx.task.result?.state !== "fail") return;
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, `failed-${ctx.task.name.replace(/\W+/g, "-")}.png`) }).catch(() => {});
    console.error(`[e2e] process logs:\n${run.logs().slice(-6000)}`);
  });

  it("finds Bollinger Bands, adds it to the chart's legend, changes its length and removes it", async () => {
    await page.locator(".chart-grid:not(.hidden) .chart-host").click();
    await page.keyboard.press("Alt+i");
    await dialog().waitFor();
    await dialog().getByRole("searchbox", { name: "Find an indicator" }).fill("bollinger");
    const found = dialog().getByRole("list", { name: "Built-in indicators" }).getByRole("button");
    await expect.poll(() => found.count()).toBeGreaterThan(0);
    await found.first().click();
    const onChart = dialog().getByRole("list", { name: "On this chart" }).getByRole("listitem");
    await expect.poll(() => onChart.count()).toBe(1);
    const caption = await onChart.first().locator(".indicator-title").innerText();
    await expect.poll(legendRows, { timeout: 20_000 }).toContain(caption);

    const length = onChart.first().getByRole("spinbutton").first();
    await length.fill("21");
    await length.press("Enter");
    await expect.poll(() => onChart.first().locator(".indicator-title").innerText()).toContain("21");
    await expect.poll(legendRows).toContain(await onChart.first().locator(".indicator-title").innerText());

    await onChart.first().getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => onChart.count()).toBe(0);
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
    await expect.poll(legendRows).not.toContain(caption);
  });
});
