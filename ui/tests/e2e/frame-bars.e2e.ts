// The bars around the charts of the main window, driven as a trader does against the real core
// and the simulated feed: the top bar's undo, redo, picture, Trade and Replay buttons, the tab
// bar's broker count, the rail's order, tooltips, badge and buttons, the alerts panel's width, the
// bottom bar's place, the About dialog's update button and link, the shortcuts table, the
// settings dialog's switches, colours and size, and Escape in a dialog whose focus fell out of it.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { SHORTCUT_TABLE } from "../../src/features/shortcuts/table";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { findBinaries, newPageContext, ORIGIN, servePages, UI_DIR, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] frame bars tests skipped: ${reason}`);

interface ZvApp {
  state: {
    activeSelection(): { term: string; symbol: string } | null;
    activeChart(): { replay(): { status: string } };
    activeController(): { drawings?: { store: { list: unknown[] } } } | null;
  };
  alerts: { alerts: { addAlert(a: Record<string, unknown>): unknown } };
}

const app = (p: Page) => p.evaluate(() => "__zvApp" in window);
const drawingCount = (p: Page) =>
  p.evaluate(() => (window as unknown as { __zvApp: ZvApp }).__zvApp.state.activeController()?.drawings?.store.list.length ?? -1);
const replayStatus = (p: Page) => p.evaluate(() => (window as unknown as { __zvApp: ZvApp }).__zvApp.state.activeChart().replay().status);

const AVAILABLE = {
  phase: "available",
  current: "1.0.1",
  version: "1.0.2",
  notes: "Fixes",
  published: 1_765_584_000,
  progress: 0,
  error: "",
  checkedAt: 1_765_600_000_000,
  auto: true,
  supported: true,
};

describe.skipIf(!found)("the bars around the main window's charts", () => {
  const main = useMainWindow(found, { artifacts: "frame-bars" });
  const page = () => main.page;
  const topbar = () => page().locator(".topbar");
  const rail = () => page().getByRole("navigation", { name: "Panels" });
  const plot = async () => {
    const b = (await page().locator(".chart-grid:not(.hidden) .chart-host").boundingBox())!;
    return { x: b.x, y: b.y, w: b.width, h: b.height };
  };

  it("undoes and redoes a drawing, saves the chart's picture by button and by Alt+S, and toggles the trade panel", async () => {
    await page().waitForFunction(() => "__zvApp" in window);
    expect(await app(page())).toBe(true);
    const undo = topbar().getByRole("button", { name: "Undo", exact: true });
    const redo = topbar().getByRole("button", { name: "Redo", exact: true });
    expect(await undo.getAttribute("title")).toBe("Undo (Ctrl+Z)");
    expect(await redo.getAttribute("title")).toBe("Redo (Ctrl+Y)");
    expect(await undo.isDisabled()).toBe(true);
    expect(await redo.isDisabled()).toBe(true);

    const b = await plot();
    await page().mouse.click(b.x + b.w * 0.5, b.y + b.h * 0.5);
    await page().keyboard.press("Alt+h");
    await page().mouse.click(b.x + b.w * 0.5, b.y + b.h * 0.4);
    await expect.poll(() => drawingCount(page())).toBe(1);
    await expect.poll(() => undo.isDisabled()).toBe(false);
    await undo.click();
    await expect.poll(() => drawingCount(page())).toBe(0);
    expect(await undo.isDisabled()).toBe(true);
    await redo.click();
    await expect.poll(() => drawingCount(page())).toBe(1);
    expect(await redo.isDisabled()).toBe(true);

    const camera = topbar().getByRole("button", { name: "Save the chart as an image" });
    expect(await camera.getAttribute("title")).toBe("Save the chart as an image (Alt+S)");
    const [byButton] = await Promise.all([page().waitForEvent("download"), camera.click()]);
    expect(byButton.suggestedFilename()).toMatch(/^XAUUSD.*\.png$/);
    await page().mouse.click(b.x + b.w * 0.7, b.y + b.h * 0.7);
    const [byKeys] = await Promise.all([page().waitForEvent("download"), page().keyboard.press("Alt+s")]);
    expect(byKeys.suggestedFilename()).toMatch(/^XAUUSD.*\.png$/);

    const trade = topbar().getByRole("button", { name: "Trade", exact: true });
    expect(await trade.getAttribute("title")).toBe("Practice trading with pretend money");
    await trade.click();
    await page().locator(".side-panel.panel-trade").waitFor();
    expect(await trade.getAttribute("aria-pressed")).toBe("true");
    await trade.click();
    await page().locator(".side-panel.panel-trade").waitFor({ state: "detached" });
    expect(await trade.getAttribute("aria-pressed")).toBe("false");
  });

  it("ends a replay with the top bar's Replay button, while picking and while it runs, instead of picking again", async () => {
    const replay = topbar().getByRole("button", { name: "Replay", exact: true });
    await replay.click();
    await expect.poll(() => replayStatus(page())).toBe("picking");
    expect(await replay.getAttribute("aria-pressed")).toBe("true");
    await replay.click();
    await expect.poll(() => replayStatus(page())).toBe("off");

    await replay.click();
    await expect.poll(() => replayStatus(page())).toBe("picking");
    const b = await plot();
    await page().mouse.click(b.x + b.w * 0.5, b.y + b.h * 0.5);
    await expect.poll(() => replayStatus(page())).toMatch(/^(paused|playing)$/);
    await page().locator(".replay-bar").waitFor();
    await replay.click();
    await expect.poll(() => replayStatus(page())).toBe("off");
    expect(await replay.getAttribute("aria-pressed")).toBe("false");
    await page().locator(".replay-bar").waitFor({ state: "detached" });
  });

  it("opens the broker terminals dialog from the tab bar's broker count", async () => {
    await page().locator(".tabbar .broker-status").click();
    const dialog = page().getByRole("dialog", { name: "Broker terminals" });
    await dialog.waitFor();
    await page().keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  it("lists the rail's panels in order with their tooltips, counts the waiting alerts, and offers Scripts and the tester", async () => {
    const titles = await rail().locator("button").evaluateAll((els) => els.map((e) => e.getAttribute("title")));
    expect(titles.slice(0, 9)).toEqual([
      "Watchlist: symbols you follow, with live prices",
      "Price alerts",
      "Objects: the drawings and indicators on this chart",
      "Practice trading: order ticket, positions and history",
      "Economic calendar: releases that move the market",
      "AI Trader: an assistant that analyses and draws on your charts for you",
      "Screener",
      "Scripts",
      "Strategy tester: run a strategy script to see its results here",
    ]);
    expect(titles.slice(9, 11)).toEqual(["About Zentavira", "Keyboard shortcuts"]);
    expect(await rail().getByRole("button", { name: "Strategy tester" }).isDisabled()).toBe(true);

    const alerts = rail().locator('[data-panel="alerts"]');
    expect(await alerts.locator(".badge").count()).toBe(0);
    await page().evaluate(() => {
      const a = (window as unknown as { __zvApp: ZvApp }).__zvApp;
      const sel = a.state.activeSelection()!;
      for (const price of [1, 2]) a.alerts.alerts.addAlert({ term: sel.term, symbol: sel.symbol, price, condition: "cross", note: "" });
    });
    await expect.poll(() => alerts.locator(".badge").textContent()).toBe("2");

    await rail().getByRole("button", { name: "Scripts" }).click();
    const scripts = page().getByRole("dialog", { name: "Scripts" });
    await scripts.waitFor();
    await page().keyboard.press("Escape");
    await scripts.waitFor({ state: "detached" });
  });

  it("gives the alerts panel its own width with a styled Create alert button, and lays the bottom bar under the charts only", async () => {
    await rail().locator('[data-panel="alerts"]').click();
    const panel = page().locator(".side-panel.panel-alerts");
    await panel.waitFor();
    expect((await panel.boundingBox())!.width).toBe(320);
    expect((await page().locator(".chart-grid:not(.hidden)").boundingBox())!.width).toBeGreaterThan(900);
    const create = panel.getByRole("button", { name: "Create alert" });
    const look = await create.evaluate((e) => {
      const css = getComputedStyle(e);
      const probe = document.createElement("div");
      probe.style.color = "var(--accent)";
      document.body.append(probe);
      const accent = getComputedStyle(probe).color;
      probe.remove();
      return { bg: css.backgroundColor, accent, height: css.height, radius: css.borderTopLeftRadius };
    });
    expect(look).toEqual({ bg: look.accent, accent: look.accent, height: "32px", radius: "6px" });

    const box = async (sel: string) => (await page().locator(sel).first().boundingBox())!;
    const bottom = await box(".bottombar");
    const charts = await box(".tab-stack");
    const side = await box(".side-panels");
    expect(bottom.x).toBe(charts.x);
    expect(bottom.width).toBe(charts.width);
    expect(bottom.y).toBeGreaterThanOrEqual(charts.y + charts.height);
    // Beside it, the toolbar, the open panel and the rail reach the window's bottom edge.
    expect(side.y + side.height).toBe(820);
    expect(bottom.y + bottom.height).toBe(820);
    await rail().locator('[data-panel="alerts"]').click();
    await panel.waitFor({ state: "detached" });
  });

  it("offers Check for updates in the About dialog, which opens the settings on Updates", async () => {
    await rail().getByRole("button", { name: "About Zentavira" }).click();
    const about = page().getByRole("dialog", { name: "About Zentavira" });
    await about.getByRole("button", { name: "Check for updates" }).click();
    await about.waitFor({ state: "detached" });
    const settings = page().getByRole("dialog", { name: "Chart settings" });
    await settings.waitFor();
    expect(await settings.getByRole("tab", { selected: true }).textContent()).toBe("Updates");
    await page().keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });
  });

  it("marks About while an update waits, names the version, and checks afresh only when none waits", async () => {
    const run = main.run;
    let state: Record<string, unknown> = AVAILABLE;
    let checks = 0;
    run.shell.commands.set("update_state", () => state);
    run.shell.commands.set("update_check", () => {
      checks++;
      return { ...state, phase: "checking" };
    });
    const p = await main.context.newPage();
    try {
      await p.setViewportSize({ width: 1400, height: 820 });
      await p.goto(`${ORIGIN}/index.html`);
      const about = p.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: "About Zentavira" });
      await expect.poll(() => about.getAttribute("title")).toBe("About Zentavira: version 1.0.2 is available");
      expect(await about.getAttribute("class")).toContain("has-news");
      await about.click();
      const dialog = p.getByRole("dialog", { name: "About Zentavira" });
      const button = dialog.getByRole("button", { name: "Version 1.0.2 is available" });
      expect(await button.getAttribute("class")).toContain("waiting");
      await button.click();
      const settings = p.getByRole("dialog", { name: "Chart settings" });
      await settings.getByText("Version 1.0.2 is available.").waitFor();
      expect(await settings.getByRole("tab", { selected: true }).textContent()).toBe("Updates");
      expect(checks).toBe(0);
      await p.keyboard.press("Escape");
      await settings.waitFor({ state: "detached" });

      // Once this version is the newest, the button asks the update server again.
      state = { ...AVAILABLE, phase: "current", version: "" };
      await p.evaluate((s) => window.__zentaviraEvent?.("update-state", s), state);
      await expect.poll(() => about.getAttribute("title")).toBe("About Zentavira");
      await about.click();
      await dialog.getByRole("button", { name: "Check for updates" }).click();
      await settings.waitFor();
      await expect.poll(() => checks).toBe(1);
    } finally {
      run.shell.commands.delete("update_state");
      run.shell.commands.delete("update_check");
      await p.close();
    }
  });

  it("opens the maker's site in a new tab from the About dialog in a plain browser", async () => {
    const context = await newPageContext(main.run.browser);
    try {
      await servePages(context);
      // The site is answered here: nothing leaves the machine.
      await context.route("https://zentavira.com/**", (r) => r.fulfill({ status: 200, contentType: "text/html", body: "<p>site</p>" }));
      const p = await context.newPage();
      await p.goto(`${ORIGIN}/index.html?port=${main.run.core.port}`);
      await p.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: "About Zentavira" }).click();
      const [tab] = await Promise.all([
        context.waitForEvent("page"),
        p.getByRole("dialog", { name: "About Zentavira" }).getByRole("button", { name: "Zentavira Labs" }).click(),
      ]);
      await expect.poll(() => tab.url()).toMatch(/^https:\/\/zentavira\.com\/?$/);
    } finally {
      await context.close();
    }
  });

  it("lists every keyboard shortcut under Chart, Drawing and Replay", async () => {
    await rail().getByRole("button", { name: "Keyboard shortcuts" }).click();
    const dialog = page().getByRole("dialog", { name: "Keyboard shortcuts" });
    const shown = await dialog.locator(".shortcut-section").evaluateAll((sections) =>
      sections.map((s) => ({
        title: s.querySelector("h3")!.textContent,
        rows: [...s.querySelectorAll(".shortcut-row")].map((r) => ({ keys: r.querySelector("kbd")!.textContent, action: r.querySelector(".shortcut-action")!.textContent })),
      })),
    );
    expect(shown.map((s) => s.title)).toEqual(["Chart", "Drawing", "Replay"]);
    expect(shown.map((s) => s.rows.length)).toEqual([13, 13, 3]);
    expect(shown).toEqual(SHORTCUT_TABLE);
    await page().keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  it("draws the settings dialog at its size with the kit's switches and colour pickers showing the colours in use in either theme", async () => {
    await topbar().getByRole("button", { name: "Chart settings" }).click();
    const dialog = page().getByRole("dialog", { name: "Chart settings" });
    await dialog.waitFor();
    await dialog.evaluate((e) => Promise.all(e.getAnimations().map((a) => a.finished)));
    const box = (await dialog.boundingBox())!;
    expect([box.width, box.height]).toEqual([780, 680]);
    expect(Math.abs(box.y - 820 * 0.09)).toBeLessThan(1.5);

    await dialog.getByRole("tab", { name: "Scales and lines" }).click();
    const switches = await dialog.getByRole("switch").evaluateAll((els) =>
      els.map((e) => `${e.tagName} ${e.className} ${(e as HTMLElement).offsetWidth}x${(e as HTMLElement).offsetHeight}`),
    );
    expect(switches.length).toBeGreaterThan(4);
    expect(new Set(switches)).toEqual(new Set(["BUTTON switch 36x20"]));
    const priceLine = dialog.getByRole("switch", { name: "Last price line" });
    await priceLine.uncheck();
    await expect.poll(() => page().evaluate(() => JSON.parse(localStorage.getItem("zentavira.chart-prefs.v1")!).priceLine)).toBe(false);
    // The row's text switches it too.
    await dialog.getByText("A dashed line across the chart at the last price").click();
    expect(await priceLine.isChecked()).toBe(true);

    const chip = (label: string) => dialog.getByRole("button", { name: label, exact: true }).locator(".color-chip").evaluate((e) => getComputedStyle(e).backgroundColor);
    const theme = (name: "Light" | "Dark") => dialog.getByRole("group", { name: "Theme" }).getByRole("button", { name }).click();
    await dialog.getByRole("tab", { name: "Canvas" }).click();
    await theme("Light");
    await dialog.getByRole("tab", { name: "Symbol" }).click();
    expect(await dialog.locator('input[type="color"]').count()).toBe(0);
    expect(await chip("Rising body")).toBe("rgb(15, 157, 133)");
    expect(await chip("Falling body")).toBe("rgb(229, 72, 77)");
    expect(await chip("Rising wick")).toBe("rgb(15, 157, 133)");
    // Kept with the artifacts: the colour rows in the light theme.
    mkdirSync(join(UI_DIR, "test-artifacts", "frame-bars"), { recursive: true });
    await dialog.screenshot({ path: join(UI_DIR, "test-artifacts", "frame-bars", "settings-symbol-light.png"), animations: "disabled" });
    // The kit's picker: a palette with the colour's code.
    await dialog.getByRole("button", { name: "Rising body", exact: true }).click();
    const picker = page().getByRole("dialog", { name: "Rising body" });
    expect(await picker.getByRole("textbox", { name: "Colour code" }).inputValue()).toBe("#0f9d85");
    await page().keyboard.press("Escape");
    await picker.waitFor({ state: "detached" });
    expect(await dialog.isVisible()).toBe(true);
    await dialog.getByRole("tab", { name: "Canvas" }).click();
    expect(await chip("Background")).toBe("rgb(255, 255, 255)");
    await theme("Dark");
    await expect.poll(() => chip("Background")).toBe("rgb(12, 23, 36)");
    await dialog.getByRole("tab", { name: "Symbol" }).click();
    expect(await chip("Rising body")).toBe("rgb(79, 195, 161)");
    await dialog.getByRole("tab", { name: "Canvas" }).click();
    await theme("Light");
    await page().keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  it("closes a dialog on Escape after the focus fell out of it: Settings after Install and reopen, the watchlist's Add symbols after a row", async () => {
    const run = main.run;
    run.shell.commands.set("update_state", () => AVAILABLE);
    run.shell.commands.set("update_install", () => ({ ...AVAILABLE, phase: "downloading", progress: 0.42 }));
    const p = await main.context.newPage();
    try {
      await p.setViewportSize({ width: 1400, height: 820 });
      await p.goto(`${ORIGIN}/index.html`);
      await p.locator(".topbar").getByRole("button", { name: "Chart settings" }).click();
      const settings = p.getByRole("dialog", { name: "Chart settings" });
      await settings.getByRole("tab", { name: "Updates" }).click();
      await settings.getByRole("button", { name: "Install and reopen" }).click();
      const busy = settings.getByRole("button", { name: "Downloading 42%" });
      await busy.waitFor();
      expect(await busy.isDisabled()).toBe(true);
      await p.keyboard.press("Escape");
      await settings.waitFor({ state: "detached" });

      await p.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: "Watchlist" }).click();
      await p.getByRole("button", { name: "Add symbols to this list" }).click();
      const search = p.getByRole("dialog", { name: "Search symbols" });
      await search.getByRole("textbox").fill("gbpusd");
      await search.locator(".result-row").first().click();
      await p.keyboard.press("Escape");
      await search.waitFor({ state: "detached" });
    } finally {
      run.shell.commands.delete("update_state");
      run.shell.commands.delete("update_install");
      await p.close();
    }
  });
});
