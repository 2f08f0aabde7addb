import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { E2eRun, findBinaries, ORIGIN, UI_DIR } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] frame tests skipped: ${reason}`);

const ARTIFACTS = join(UI_DIR, "test-artifacts", "frame");
const MAIN_KEY = "zentavira.workspace.v1:main";
const SETTINGS_KEY = "zentavira.settings.v1";

interface StoredWorkspace {
  tabs: { layout: string; active: number; charts: { selection: { term: string; symbol: string; tf: number } | null; chartType: string }[] }[];
  activeTab: number;
}

// The frame of a chart window against the real core and the simulated feed: the first chart,
// the top bar, tabs, layouts, reloads, two windows, and pictures at each width and theme.
describe.skipIf(!found)("the main window's frame", () => {
  let run: E2eRun;
  let context: BrowserContext;
  let page: Page;

  const stored = <T>(p: Page, key: string) => p.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), key) as Promise<T>;
  const workspace = (p: Page = page) => stored<StoredWorkspace>(p, MAIN_KEY);
  const activeChart = async (p: Page = page) => {
    const ws = await workspace(p);
    const tab = ws.tabs[ws.activeTab]!;
    return tab.charts[tab.active]!;
  };
  const activeTitle = (p: Page = page) => p.locator(".tab.active .tab-title").innerText();

  /** Waits until the visible pane's canvas shows rising and falling candles in the theme's colours. */
  const candlesPainted = (p: Page = page, timeout = 30_000) =>
    p.waitForFunction(
      () => {
        const canvas = document.querySelector<HTMLCanvasElement>(".chart-grid:not(.hidden) .chart-host canvas");
        if (!canvas || canvas.width === 0 || canvas.height === 0) return false;
        const css = getComputedStyle(document.documentElement);
        const rgb = (name: string) => {
          const hex = css.getPropertyValue(name).trim().replace("#", "");
          return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
        };
        const up = rgb("--up");
        const down = rgb("--down");
        const data = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height).data;
        let ups = 0;
        let downs = 0;
        const near = (i: number, c: number[]) => Math.abs(data[i]! - c[0]!) + Math.abs(data[i + 1]! - c[1]!) + Math.abs(data[i + 2]! - c[2]!) < 24;
        for (let i = 0; i < data.length; i += 4) {
          if (near(i, up)) ups++;
          else if (near(i, down)) downs++;
        }
        return ups > 50 && downs > 50;
      },
      null,
      { timeout, polling: 200 },
    );

  const openApp = async (p: Page, query = "") => {
    await p.goto(`${ORIGIN}/index.html${query}`);
    await p.waitForSelector(".topbar");
  };

  beforeAll(async () => {
    run = await E2eRun.start(found!);
    context = await run.newContext();
    page = await context.newPage();
    await page.setViewportSize({ width: 1400, height: 820 });
    await openApp(page);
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

  it("opens on the first-chart pick, a well-known symbol on the hour, with candles painted", async () => {
    await page.waitForFunction(() => document.querySelector(".tab.active .tab-title")?.textContent !== "New chart", null, {
      timeout: 30_000,
    });
    expect(await activeTitle()).toBe("XAUUSD 1h");
    expect(await page.locator(".symbol-btn .symbol-name").innerText()).toBe("XAUUSD");
    await candlesPainted();
    expect((await activeChart()).selection).toMatchObject({ symbol: "XAUUSD", tf: 16385 });
  });

  it("changes the symbol from the top bar, with the keyboard in the search", async () => {
    await page.locator(".symbol-btn").click();
    const dialog = page.getByRole("dialog", { name: "Search symbols" });
    await dialog.getByRole("textbox").fill("eurusd");
    await expect.poll(() => dialog.locator(".result-row .result-name").allInnerTexts()).toEqual(["EURUSD"]);
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => activeTitle()).toBe("EURUSD 1h");
    // A letter typed on the chart opens the search with that letter; arrows move the active row.
    await page.locator(".chart-grid:not(.hidden) .chart-host").click();
    await page.keyboard.press("g");
    await expect.poll(() => dialog.getByRole("textbox").inputValue()).toBe("g");
    await page.keyboard.type("bpu");
    await expect.poll(() => dialog.locator(".result-row.active .result-name").innerText()).toBe("GBPUSD");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await activeTitle()).toBe("EURUSD 1h");
  });

  it("blurs what is behind a dialog, one put in the page's body as one in the frame, and clears it on close", async () => {
    // What each part of the window is filtered by, and the backdrop's own filter.
    const filters = () =>
      page.evaluate(() => {
        const app = document.querySelector(".app")!;
        const holders = [app, app.querySelector(".workspace")!, app.querySelector(".workspace > .center")!];
        // The frame's parts, the workspace's and its chart column's one by one.
        const parts = holders
          .flatMap((e) => [...e.children])
          .filter((e) => !e.classList.contains("modal-backdrop") && !holders.includes(e));
        const backdrop = document.querySelector<HTMLElement>(".modal-backdrop");
        return {
          app: holders.map((e) => getComputedStyle(e).filter).join(" "),
          parts: [...new Set(parts.map((e) => getComputedStyle(e).filter))],
          backdrop: backdrop ? getComputedStyle(backdrop).backdropFilter : null,
          inFrame: backdrop ? backdrop.parentElement === app : null,
        };
      });
    expect(await filters()).toEqual({ app: "none none none", parts: ["none"], backdrop: null, inFrame: null });

    // The symbol search is put in the page's body: the frame's parts behind it are blurred.
    await page.locator(".symbol-btn").click();
    const search = page.getByRole("dialog", { name: "Search symbols" });
    await search.getByRole("textbox").fill("gbp");
    await expect.poll(filters).toEqual({ app: "none none none", parts: ["blur(3px)"], backdrop: "none", inFrame: false });
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, "dialog-over-frame.png"), animations: "disabled" });
    // Under the dialog the chart holds the live feed's paints: its bars take a live update, the
    // legend (set as the candles are painted) keeps the old values until the dialog closes.
    await page.evaluate(
      () =>
        new Promise<void>((done) =>
          requestAnimationFrame(() =>
            requestAnimationFrame(() => {
              const w = window as unknown as { legendChanges: number };
              w.legendChanges = 0;
              const values = document.querySelector(".chart-grid:not(.hidden) .chart-pane .legend-values")!;
              new MutationObserver(() => w.legendChanges++).observe(values, { childList: true, subtree: true, characterData: true });
              done();
            }),
          ),
        ),
    );
    const newest = () =>
      page.evaluate(() => {
        type Bars = { length: number; time: Float64Array; close: Float64Array; volume: Float64Array };
        const app = (window as unknown as { __zvApp: { state: { activeChart(): { controller(): { bars(): Bars } | null } } } }).__zvApp;
        const b = app.state.activeChart().controller()!.bars();
        return `${b.time[b.length - 1]} ${b.close[b.length - 1]} ${b.volume[b.length - 1]}`;
      });
    const before = await newest();
    await expect.poll(newest, { timeout: 30_000 }).not.toBe(before);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect(await page.evaluate(() => (window as unknown as { legendChanges: number }).legendChanges)).toBe(0);
    await page.keyboard.press("Escape");
    await search.waitFor({ state: "detached" });
    await expect.poll(() => page.evaluate(() => (window as unknown as { legendChanges: number }).legendChanges), { timeout: 30_000 }).toBeGreaterThan(0);
    expect(await filters()).toEqual({ app: "none none none", parts: ["none"], backdrop: null, inFrame: null });

    // The indicators dialog sits in the frame: the frame's other parts are blurred, not the dialog.
    await page.keyboard.press("Alt+KeyI");
    const indicators = page.getByRole("dialog", { name: "Indicators" });
    await indicators.waitFor();
    await expect.poll(filters).toEqual({ app: "none none none", parts: ["blur(3px)"], backdrop: "none", inFrame: true });
    expect(await indicators.evaluate((e) => getComputedStyle(e).filter)).toBe("none");
    await page.keyboard.press("Escape");
    await indicators.waitFor({ state: "detached" });
    expect(await filters()).toEqual({ app: "none none none", parts: ["none"], backdrop: null, inFrame: null });
  });

  it("compares with a symbol chosen in the search, and shows the About card", async () => {
    await page.getByRole("button", { name: "Compare with a symbol" }).click();
    const dialog = page.getByRole("dialog", { name: "Compare with a symbol" });
    await dialog.getByRole("textbox").fill("gbp");
    await expect.poll(() => dialog.locator(".result-row .result-name").allInnerTexts()).toEqual(["GBPUSD", "EURGBP"]);
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, "symbol-search-compare.png"), animations: "disabled" });
    await dialog.locator(".result-row").nth(1).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => page.evaluate(() => {
      const ws = JSON.parse(localStorage.getItem("zentavira.workspace.v1:main")!);
      const tab = ws.tabs[ws.activeTab];
      return tab.charts[tab.active].compare.map((c: { symbol: string }) => c.symbol);
    })).toEqual(["EURGBP"]);
    expect(await activeTitle()).toBe("EURUSD 1h");

    await page.getByRole("button", { name: "About Zentavira" }).first().click();
    const about = page.getByRole("dialog", { name: "About Zentavira" });
    await expect.poll(() => about.innerText()).toContain("Version 1.0.1");
    expect(await about.innerText()).toContain("Practice trading is simulated: Zentavira never sends an order to a broker");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("About Zentavira");
    await page.screenshot({ path: join(ARTIFACTS, "about.png"), animations: "disabled" });
    await page.keyboard.press("Escape");
    await about.waitFor({ state: "detached" });
    await page.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: "About Zentavira" }).click();
    await page.mouse.click(10, 700);
    await about.waitFor({ state: "detached" });

    // The shortcuts table lists what the frame offers by keys.
    await page.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: "Keyboard shortcuts" }).click();
    const shortcuts = page.getByRole("dialog", { name: "Keyboard shortcuts" });
    await expect.poll(() => shortcuts.innerText()).toContain("Search for a symbol");
    expect(await shortcuts.innerText()).toMatch(/Change the timeframe \(45, 30s, 2h, 3d\)\s*0 to 9/);
    await page.keyboard.press("Escape");
    await shortcuts.waitFor({ state: "detached" });
  });

  it("changes the timeframe with a quick button, from the menu, typed in the menu and typed on the chart", async () => {
    const group = page.getByRole("group", { name: "Timeframe" });
    await group.getByRole("button", { name: "4h", exact: true }).click();
    await expect.poll(() => activeTitle()).toBe("EURUSD 4h");
    expect(await group.getByRole("button", { name: "4h", exact: true }).getAttribute("aria-pressed")).toBe("true");

    await page.getByRole("button", { name: "All timeframes" }).click();
    await page.getByRole("menu", { name: "All timeframes" }).getByRole("menuitemradio", { name: "30m" }).click();
    await expect.poll(() => activeTitle()).toBe("EURUSD 30m");
    // Not a quick one: it joins the quick buttons while it is the chart's.
    expect(await group.getByRole("button", { name: "30m", exact: true }).getAttribute("aria-pressed")).toBe("true");

    await page.getByRole("button", { name: "All timeframes" }).click();
    const menu = page.getByRole("menu", { name: "All timeframes" });
    await menu.getByRole("textbox", { name: "Your own timeframe" }).fill("nonsense");
    expect(await menu.getByRole("button", { name: "Use", exact: true }).isDisabled()).toBe(true);
    await menu.getByRole("textbox", { name: "Your own timeframe" }).fill("45");
    await menu.getByRole("button", { name: "Use 45m" }).click();
    await expect.poll(() => activeTitle()).toBe("EURUSD 45m");
    expect((await stored<{ customTimeframes: number[] }>(page, SETTINGS_KEY)).customTimeframes).toEqual([1_000_045]);

    await page.locator(".chart-grid:not(.hidden) .chart-host").click();
    await page.keyboard.press("2");
    const interval = page.getByRole("dialog", { name: "Change the timeframe" });
    await interval.getByRole("textbox").press("h");
    await expect.poll(() => interval.innerText()).toContain("2 hours. Press Enter to use it.");
    await page.keyboard.press("Enter");
    await expect.poll(() => activeTitle()).toBe("EURUSD 2h");
    await candlesPainted();
  });

  it("changes the chart type", async () => {
    await page.locator(".topbar").getByRole("button", { name: "Chart type", exact: true }).click();
    await page.getByRole("menuitemradio", { name: "Heikin Ashi" }).click();
    await expect.poll(async () => (await activeChart()).chartType).toBe("heikin");
    await page.locator(".topbar").getByRole("button", { name: "Chart type", exact: true }).click();
    await page.getByRole("menuitemradio", { name: "Candles", exact: true }).click();
    await expect.poll(async () => (await activeChart()).chartType).toBe("candles");
  });

  it("adds, switches and closes tabs; the only tab cannot be closed", async () => {
    const tabs = page.getByRole("tab");
    await page.getByRole("button", { name: "New tab" }).click();
    await expect.poll(() => tabs.count()).toBe(2);
    expect(await tabs.nth(1).getAttribute("aria-selected")).toBe("true");
    await page.getByRole("group", { name: "Timeframe" }).getByRole("button", { name: "D", exact: true }).click();
    await expect.poll(() => activeTitle()).toBe("EURUSD D");
    await candlesPainted();

    await tabs.nth(0).click();
    await expect.poll(() => activeTitle()).toBe("EURUSD 2h");
    // The first tab's panes stayed mounted while hidden: its canvas shows again without a reload.
    await candlesPainted(page, 5_000);
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => activeTitle()).toBe("EURUSD D");

    await tabs.nth(1).getByRole("button", { name: "Close tab" }).click();
    await expect.poll(() => tabs.count()).toBe(1);
    const close = tabs.nth(0).getByRole("button", { name: "Close tab" });
    expect(await close.isDisabled()).toBe(true);
    await tabs.nth(0).click({ button: "middle" });
    await page.keyboard.press("Delete");
    expect(await tabs.count()).toBe(1);
    expect((await workspace()).tabs).toHaveLength(1);
  });

  it("splits the layout and keeps the first panes when it shrinks", async () => {
    const grid = page.locator(".chart-grid:not(.hidden)");
    const choose = async (name: string) => {
      await page.getByRole("button", { name: "Chart layout" }).click();
      await page.getByRole("menuitemradio", { name }).click();
    };
    await choose("Four in a grid");
    await expect.poll(() => grid.locator(".chart-pane").count()).toBe(4);
    await expect.poll(() => grid.getAttribute("class")).toContain("layout-4");
    // Mark the first two panes' nodes, so we can tell they are the same after the change.
    await page.evaluate(() =>
      document.querySelectorAll<HTMLElement>(".chart-grid:not(.hidden) .chart-pane").forEach((el, i) => (el.dataset.mark = String(i))),
    );
    await grid.locator(".chart-pane").nth(1).click();
    await page.getByRole("group", { name: "Timeframe" }).getByRole("button", { name: "15m", exact: true }).click();
    await expect.poll(() => activeTitle()).toBe("EURUSD 15m +3");

    await choose("Two side by side");
    await expect.poll(() => grid.locator(".chart-pane").count()).toBe(2);
    expect(await grid.locator(".chart-pane").evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.mark))).toEqual(["0", "1"]);
    const ws = await workspace();
    expect(ws.tabs[0]!.layout).toBe("2h");
    expect(ws.tabs[0]!.charts.map((c) => c.selection?.tf)).toEqual([16386, 15]);
    expect(await activeTitle()).toBe("EURUSD 15m +1");
  });

  it("restores the workspace after a reload", async () => {
    await page.getByRole("button", { name: "New tab" }).click();
    await expect.poll(() => page.getByRole("tab").count()).toBe(2);
    const before = await workspace();
    await page.reload();
    await page.waitForSelector(".topbar");
    await expect.poll(() => page.getByRole("tab").count()).toBe(2);
    expect(await workspace()).toEqual(before);
    expect(await activeTitle()).toBe("EURUSD 15m");
    expect(await page.locator(".chart-grid").nth(0).getAttribute("class")).toContain("layout-2h");
    await candlesPainted();
  });

  it("keeps both changes when two windows change different settings at once", async () => {
    const other = await context.newPage();
    await other.setViewportSize({ width: 1200, height: 760 });
    await openApp(other, "?win=w-second");
    const themeBefore = (await stored<{ theme: string }>(page, SETTINGS_KEY)).theme;
    const syncBefore = (await stored<{ syncCrosshair: boolean }>(page, SETTINGS_KEY)).syncCrosshair;
    await Promise.all([
      page.locator(".theme-toggle").click(),
      other.getByRole("button", { name: "Show the crosshair's moment on every chart in the tab" }).click(),
    ]);
    const want = { theme: themeBefore === "light" ? "dark" : "light", syncCrosshair: !syncBefore };
    for (const p of [page, other]) {
      await expect.poll(() => stored<{ theme: string; syncCrosshair: boolean }>(p, SETTINGS_KEY)).toMatchObject(want);
      await expect.poll(() => p.evaluate(() => document.documentElement.dataset.theme)).toBe(want.theme);
    }
    await other.close();
    // Put the theme back for the pictures below.
    await page.locator(".theme-toggle").click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(themeBefore);
  });

  it("drops a chart window's workspace key when the window closes, and keeps it over a reload", async () => {
    const win = await context.newPage();
    await openApp(win, "?win=w-closing");
    const key = "zentavira.workspace.v1:w-closing";
    await expect.poll(() => win.evaluate((k) => localStorage.getItem(k) !== null, key)).toBe(true);
    await win.reload();
    await win.waitForSelector(".topbar");
    await expect.poll(() => win.evaluate((k) => localStorage.getItem(k) !== null, key)).toBe(true);
    await win.close({ runBeforeUnload: true });
    await expect.poll(() => page.evaluate((k) => localStorage.getItem(k), key)).toBeNull();
    expect(await page.evaluate(() => localStorage.getItem("zentavira.workspace.v1:main"))).not.toBeNull();
  });

  it("takes pictures of the frame at each width and in both themes", async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    const themeToggle = page.locator(".theme-toggle");
    for (const theme of ["light", "dark"]) {
      if ((await page.evaluate(() => document.documentElement.dataset.theme)) !== theme) await themeToggle.click();
      await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
      for (const width of [1400, 1280, 1100, 900]) {
        await page.setViewportSize({ width, height: 760 });
        await page.waitForFunction((w) => window.innerWidth === w, width);
        await candlesPainted(page, 10_000);
        await page.screenshot({ path: join(ARTIFACTS, `frame-${theme}-${width}.png`), animations: "disabled" });
      }
    }
    // At 900 px the top bar keeps only icons and the pressed timeframe.
    const quick = page.getByRole("group", { name: "Timeframe" }).locator(".tf-btn");
    const visible = await quick.evaluateAll((els) => els.filter((e) => (e as HTMLElement).offsetWidth > 0).map((e) => e.textContent));
    expect(visible).toEqual(["15m"]);
    expect(await page.locator(".topbar .btn-label").first().isVisible()).toBe(false);
    await page.setViewportSize({ width: 1400, height: 820 });
    for (const [name, layout] of [["One large, two small", "3"], ["Four in a grid", "4"]] as const) {
      await page.getByRole("button", { name: "Chart layout" }).click();
      await page.getByRole("menuitemradio", { name }).click();
      await expect.poll(() => page.locator(".chart-grid:not(.hidden) .chart-pane").count()).toBe(Number(layout));
      await candlesPainted(page, 10_000);
      await page.screenshot({ path: join(ARTIFACTS, `layout-${layout}-dark.png`), animations: "disabled" });
    }
  });
});
