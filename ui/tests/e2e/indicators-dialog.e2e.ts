import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] indicators dialog tests skipped: ${reason}`);

// The indicators dialog in the main window against the real core and the simulated feed.
describe.skipIf(!found)("the indicators dialog", () => {
  let page: Page;

  const dialog = () => page.getByRole("dialog", { name: "Indicators" });
  const legendRows = () => page.locator(".chart-grid:not(.hidden) .legend-row .legend-row-title").allInnerTexts();

  const main = useMainWindow(found, {
    artifacts: "indicators-dialog",
    beforeLoad: (p) => p.on("pageerror", (e) => console.error("PAGEERROR", e.message, e.stack)),
  });
  beforeAll(() => {
    page = main.page;
  });

  it("finds Bollinger Bands, adds it to the chart's legend, changes its length and removes it", async () => {
    await page.locator(".chart-grid:not(.hidden) .chart-host").click();
    await page.keyboard.press("Alt+i");
    await dialog().waitFor();
    await dialog().getByRole("searchbox", { name: "Find an indicator" }).fill("bollinger");
    const found = dialog().getByRole("list", { name: "Add to chart" }).getByRole("button");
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

  it("changes an indicator's inputs in its settings, and Cancel brings them back", async () => {
    await page.keyboard.press("Alt+i");
    await dialog().waitFor();
    await dialog().getByRole("searchbox", { name: "Find an indicator" }).fill("bollinger");
    await dialog().getByRole("list", { name: "Add to chart" }).getByRole("button").first().click();
    const onChart = dialog().getByRole("list", { name: "On this chart" }).getByRole("listitem");
    await expect.poll(() => onChart.count()).toBe(1);
    const caption = await onChart.first().locator(".indicator-title").innerText();
    await expect.poll(legendRows, { timeout: 20_000 }).toContain(caption);

    // The gear leads from the indicators dialog to the settings.
    await onChart.first().getByRole("button", { name: /settings$/ }).click();
    const settings = page.getByRole("dialog", { name: /settings$/ });
    await settings.waitFor();
    await dialog().waitFor({ state: "detached" });
    await expect.poll(() => settings.getByRole("tab", { selected: true }).innerText()).toBe("Inputs");
    const length = settings.getByRole("textbox", { name: "Length" });
    await length.fill("30");
    // The chart follows while the user edits.
    await expect.poll(legendRows, { timeout: 20_000 }).toContain(caption.replace(/\d+/, "30"));
    await settings.getByRole("tab", { name: "Style" }).click();
    await settings.getByRole("button", { name: /width$/ }).first().click();
    await page.getByRole("menuitemradio", { name: "3 px", exact: true }).click();
    await settings.getByRole("button", { name: "Cancel" }).click();
    await settings.waitFor({ state: "detached" });
    await expect.poll(legendRows).toContain(caption);
    const kept = await page.evaluate(() => {
      const w = localStorage.getItem(Object.keys(localStorage).find((k) => k.startsWith("zentavira.workspace.v1"))!);
      return w ?? "";
    });
    expect(kept).not.toContain('"width":3');

    // From the legend's gear this time: OK keeps the change.
    const row = page.locator(".chart-grid:not(.hidden) .legend-row", { hasText: caption }).first();
    await row.hover();
    await row.getByRole("button", { name: `${caption} settings` }).click();
    await settings.waitFor();
    await settings.getByRole("textbox", { name: "Length" }).fill("21");
    await settings.getByRole("button", { name: "OK" }).click();
    await settings.waitFor({ state: "detached" });
    await expect.poll(legendRows).toContain(caption.replace(/\d+/, "21"));

    // Escape leaves like Cancel: the length typed after opening goes back.
    const again = page.locator(".chart-grid:not(.hidden) .legend-row", { hasText: "BB 21" }).first();
    await again.hover();
    await again.getByRole("button", { name: /settings$/ }).click();
    await settings.waitFor();
    await settings.getByRole("textbox", { name: "Length" }).fill("40");
    await expect.poll(legendRows, { timeout: 20_000 }).toContain(caption.replace(/\d+/, "40"));
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });
    await expect.poll(legendRows).toContain(caption.replace(/\d+/, "21"));
  });

  it("saves an indicator's settings as the default for new ones, and Cancel after a reset brings back what it had", async () => {
    const settings = page.getByRole("dialog", { name: /settings$/ });
    const openSettings = async (text: string) => {
      const row = page.locator(".chart-grid:not(.hidden) .legend-row", { hasText: text }).first();
      await row.hover();
      await row.getByRole("button", { name: /settings$/ }).click();
      await settings.waitFor();
    };
    const defaults = async (entry: string) => {
      await settings.getByRole("button", { name: "Defaults" }).click();
      await page.getByRole("menuitem", { name: new RegExp(`^${entry}`) }).click();
    };

    await openSettings("BB 21");
    // An overlay has no levels and no labels on the price scale.
    await settings.getByRole("tab", { name: "Style" }).click();
    expect(await settings.getByText("Levels", { exact: true }).count()).toBe(0);
    expect(await settings.getByText("Labels on the price scale").count()).toBe(0);
    await defaults("Save as default");
    await defaults("Reset settings");
    await expect.poll(legendRows, { timeout: 20_000 }).toContain("BB 20 2 close");
    await settings.getByRole("button", { name: "Cancel" }).click();
    await settings.waitFor({ state: "detached" });
    await expect.poll(legendRows).toContain("BB 21 2 close");

    // A new Bollinger Bands takes the saved inputs.
    await page.keyboard.press("Alt+i");
    await dialog().waitFor();
    await dialog().getByRole("searchbox", { name: "Find an indicator" }).fill("bollinger");
    await dialog().getByRole("list", { name: "Add to chart" }).getByRole("button").first().click();
    const onChart = dialog().getByRole("list", { name: "On this chart" }).getByRole("listitem");
    await expect.poll(() => onChart.allInnerTexts()).toEqual([expect.stringContaining("BB 21"), expect.stringContaining("BB 21")]);
    // The second one's gear; then forget the default, so later ones start from the base inputs.
    await onChart.nth(1).getByRole("button", { name: /settings$/ }).click();
    await settings.waitFor();
    await settings.getByRole("button", { name: "Defaults" }).click();
    await page.getByRole("menuitem", { name: "Forget the saved default" }).click();
    await settings.getByRole("button", { name: "Defaults" }).click();
    await expect.poll(() => page.getByRole("menuitem", { name: "Forget the saved default" }).count()).toBe(0);
    await page.keyboard.press("Escape");
    // The menu closes first; the settings stay open until OK.
    await settings.getByRole("button", { name: "OK" }).click();
    await settings.waitFor({ state: "detached" });
    await page.keyboard.press("Alt+i");
    await dialog().waitFor();
    await dialog().getByRole("searchbox", { name: "Find an indicator" }).fill("bollinger");
    await dialog().getByRole("list", { name: "Add to chart" }).getByRole("button").first().click();
    await expect.poll(() => onChart.count()).toBe(3);
    expect(await onChart.nth(2).innerText()).toContain("BB 20");
    // Leave one Bollinger Bands for the next test.
    await onChart.nth(2).getByRole("button", { name: "Remove" }).click();
    await onChart.nth(1).getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => onChart.count()).toBe(1);
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
  });

  it("shows an own-pane indicator's levels, and adds one", async () => {
    await page.keyboard.press("Alt+i");
    await dialog().waitFor();
    await dialog().getByRole("searchbox", { name: "Find an indicator" }).fill("relative strength");
    await dialog().getByRole("list", { name: "Add to chart" }).getByRole("button").first().click();
    const onChart = dialog().getByRole("list", { name: "On this chart" }).getByRole("listitem");
    await expect.poll(() => onChart.count()).toBe(2);
    await onChart.nth(1).getByRole("button", { name: /settings$/ }).click();
    const settings = page.getByRole("dialog", { name: "Relative Strength Index settings" });
    await settings.waitFor();
    await settings.getByRole("tab", { name: "Style" }).click();
    await settings.getByText("Labels on the price scale").waitFor();
    const levels = settings.getByRole("textbox", { name: "Level" });
    const before = await levels.count();
    await settings.getByRole("button", { name: "Add a level" }).click();
    await expect.poll(() => levels.count()).toBe(before + 1);
    expect(await levels.last().inputValue()).toBe("0");
    await settings.getByRole("button", { name: "Remove level 0" }).click();
    await expect.poll(() => levels.count()).toBe(before);
    // The chart's own timeframe switched off in Visibility warns that it is hidden here.
    await settings.getByRole("tab", { name: "Visibility" }).click();
    await settings.getByRole("switch", { name: "Hours" }).click();
    const hiddenHere = settings.getByText("It is hidden on this chart's timeframe (1h). It is still listed under Indicators.");
    await hiddenHere.waitFor();
    const from = settings.getByRole("textbox", { name: "Hours from" });
    const to = settings.getByRole("textbox", { name: "Hours to" });
    expect(await from.isDisabled()).toBe(true);
    // On again: every hour, so the warning goes and the fields show the whole unit.
    await settings.getByRole("switch", { name: "Hours" }).click();
    await hiddenHere.waitFor({ state: "detached" });
    expect([await from.inputValue(), await to.inputValue()]).toEqual(["1", "24"]);
    // From 3 leaves out the chart's 1 hour; a "to" typed below the "from" is raised to it.
    await from.fill("3");
    await hiddenHere.waitFor();
    await to.fill("2");
    await to.press("Tab");
    await expect.poll(() => to.inputValue()).toBe("3");
    expect(await from.inputValue()).toBe("3");
    await from.fill("1");
    await hiddenHere.waitFor({ state: "detached" });
    await expect.poll(() => to.inputValue()).toBe("3");
    await settings.getByRole("switch", { name: "Hours" }).click();
    await hiddenHere.waitFor();
    await settings.getByRole("button", { name: "Close without keeping the changes" }).click();
    await settings.waitFor({ state: "detached" });
    await page.keyboard.press("Alt+i");
    await dialog().waitFor();
    await onChart.nth(1).getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => onChart.count()).toBe(1);
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
  });

  it("hides an indicator with the legend's eye and folds the legend's rows", async () => {
    const row = page.locator(".chart-grid:not(.hidden) .legend-row", { hasText: "BB 21" }).first();
    await row.hover();
    await row.getByRole("button", { name: "Hide BB 21 2 close" }).click();
    // Still listed, muted, and the eye now shows it again.
    await expect.poll(() => row.getAttribute("class")).toContain("muted");
    await row.hover();
    await row.getByRole("button", { name: "Show BB 21 2 close" }).click();
    await expect.poll(() => row.getAttribute("class")).not.toContain("muted");

    const fold = page.locator(".chart-grid:not(.hidden) .legend").getByRole("button", { name: "Hide the indicator legend" });
    await fold.click();
    const unfold = page.locator(".chart-grid:not(.hidden) .legend").getByRole("button", { name: "Show the indicator legend" });
    await expect.poll(() => unfold.getAttribute("aria-expanded")).toBe("false");
    await expect.poll(() => row.isVisible()).toBe(false);
    // The folded button counts the rows: the volume and the bands.
    expect(Number(await unfold.innerText().then((t) => t.replace(/\D/g, "")))).toBe((await page.locator(".chart-grid:not(.hidden) .legend-row").count()));
    await unfold.click();
    await expect.poll(() => row.isVisible()).toBe(true);
  });

  it("lists the terminal's own indicators in the search, adds one to the chart and removes it from the legend", async () => {
    await page.keyboard.press("Alt+i");
    await dialog().waitFor();
    await dialog().getByRole("searchbox", { name: "Find an indicator" }).fill("moving average");
    const installed = dialog().getByRole("list", { name: /^Installed in / });
    await expect.poll(() => installed.getByRole("button").allInnerTexts(), { timeout: 20_000 }).toEqual([expect.stringContaining("Moving average")]);
    await expect.poll(() => installed.getByRole("button").first().innerText()).toContain("Simulated");
    // The built-in averages are offered beside them.
    expect(await dialog().getByRole("list", { name: "Add to chart" }).getByRole("button").count()).toBeGreaterThan(0);
    await installed.getByRole("button").first().click();
    const onChart = dialog().getByRole("list", { name: "On this chart" }).getByRole("listitem");
    await expect.poll(() => onChart.allInnerTexts()).toContainEqual(expect.stringContaining("with its default settings"));
    // Once on the chart it is no longer offered.
    await expect.poll(() => installed.getByRole("button").count()).toBe(0);
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
    await expect.poll(legendRows, { timeout: 20_000 }).toContainEqual(expect.stringContaining("Moving average"));

    const row = page.locator(".chart-grid:not(.hidden) .legend-row", { hasText: "Moving average" }).first();
    await row.hover();
    await row.getByRole("button", { name: /^Remove / }).click();
    await expect.poll(legendRows).not.toContainEqual(expect.stringContaining("Moving average"));
  });

  it("reads a comma in a quick field as the decimal point, and opens an indicator's settings from the objects panel", async () => {
    await page.keyboard.press("Alt+i");
    await dialog().waitFor();
    await dialog().getByRole("searchbox", { name: "Find an indicator" }).fill("bollinger");
    await dialog().getByRole("list", { name: "Add to chart" }).getByRole("button").first().click();
    const added = dialog().getByRole("list", { name: "On this chart" }).getByRole("listitem").last();
    await expect.poll(() => added.locator(".indicator-title").innerText()).toBe("BB 20 2 close");
    const deviations = added.getByRole("spinbutton", { name: /Deviations$/ });
    await deviations.fill("2,5");
    await deviations.press("Enter");
    await expect.poll(() => added.locator(".indicator-title").innerText()).toBe("BB 20 2.5 close");
    expect(await deviations.inputValue()).toBe("2.5");
    await expect.poll(legendRows, { timeout: 20_000 }).toContain("BB 20 2.5 close");
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });

    const rail = page.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: /Objects/ });
    await rail.click();
    const objects = page.getByRole("region", { name: "Objects on this chart" });
    await objects.waitFor();
    await objects.locator(".object-row", { hasText: "BB 20 2.5 close" }).getByRole("button", { name: "BB 20 2.5 close settings" }).click();
    const settings = page.getByRole("dialog", { name: "Bollinger Bands settings" });
    await settings.waitFor();
    await expect.poll(() => settings.getByRole("textbox", { name: "Deviations" }).inputValue()).toBe("2.5");
    await settings.getByRole("button", { name: "Cancel" }).click();
    await settings.waitFor({ state: "detached" });
    await objects.getByRole("button", { name: "Close panel" }).click();
    await objects.waitFor({ state: "detached" });
  });
});
