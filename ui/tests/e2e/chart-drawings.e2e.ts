// Drawings, the legend and the quick menu in the main window, against the real core and the
// simulated feed: the window opens on its first chart, and the tests use it as a person would.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { E2eRun, findBinaries, ORIGIN } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] chart drawing tests skipped: ${reason}`);

const DRAWINGS_PREFIX = "zentavira.drawings.v1:";

describe.skipIf(!found)("drawings, legend and quick menu in the main window", () => {
  let run: E2eRun;
  let context: BrowserContext;
  let page: Page;

  const openApp = async (p: Page, query = "") => {
    await p.setViewportSize({ width: 1400, height: 820 });
    await p.goto(`${ORIGIN}/index.html${query}`);
    await p.waitForSelector(".topbar");
    // the first chart is picked and its bars are on the canvas
    await p.waitForSelector(".chart-grid:not(.hidden) .legend-values", { timeout: 30_000 });
  };

  /** The active pane's canvas box on the page. */
  const plot = async (p: Page) => {
    const box = (await p.locator(".chart-grid:not(.hidden) .chart-host canvas").last().boundingBox())!;
    return { x: box.x, y: box.y, w: box.width, h: box.height };
  };

  const storedDrawings = (p: Page) =>
    p.evaluate((prefix) => {
      const out: Record<string, { id: string; type: string; points: { t: number; p: number }[] }[]> = {};
      for (let i = 0; i < localStorage.length; i++) {
        const k = localStorage.key(i)!;
        if (k.startsWith(prefix)) out[k] = JSON.parse(localStorage.getItem(k)!);
      }
      return out;
    }, DRAWINGS_PREFIX);

  /** Right-clicks the chart at a share of its height and picks "Draw a horizontal line at ...". */
  const drawLineFromMenu = async (p: Page, share: number) => {
    const b = await plot(p);
    await p.mouse.click(b.x + b.w * 0.4, b.y + b.h * share, { button: "right" });
    const item = p.getByRole("menuitem", { name: /^Draw a horizontal line at / });
    await item.click();
  };

  beforeAll(async () => {
    run = await E2eRun.start(found!);
    context = await run.newContext();
    page = await context.newPage();
    await openApp(page);
  });

  afterAll(async () => {
    await run?.stop();
  });

  it("the legend under the crosshair shows that bar's prices and volume", async () => {
    const b = await plot(page);
    const read = async () => {
      const text = await page.locator(".chart-grid:not(.hidden) .legend-values").innerText();
      const num = (k: string) => Number(new RegExp(`${k} (-?[\\d.]+)`).exec(text)![1]);
      return { o: num("O"), h: num("H"), l: num("L"), c: num("C"), vol: await page.locator(".chart-grid:not(.hidden) .legend-row", { hasText: "Vol" }).innerText() };
    };
    await page.mouse.move(b.x + b.w * 0.3, b.y + b.h * 0.4);
    const one = await read();
    await page.mouse.move(b.x + b.w * 0.5, b.y + b.h * 0.4);
    // The legend follows the pointer in the chart's next frame.
    await expect.poll(read).not.toEqual(one);
    const two = await read();
    for (const v of [one, two]) {
      expect(v.h).toBeGreaterThanOrEqual(Math.max(v.o, v.c));
      expect(v.l).toBeLessThanOrEqual(Math.min(v.o, v.c));
      expect(v.vol).toMatch(/^Vol\s+[\d.]+[KMB]?$/);
    }
  });

  it("draws a horizontal line from the quick menu, kept under the symbol", async () => {
    await drawLineFromMenu(page, 0.3);
    await page.waitForFunction((prefix) => {
      for (let i = 0; i < localStorage.length; i++) if (localStorage.key(i)!.startsWith(prefix)) return true;
      return false;
    }, DRAWINGS_PREFIX);
    const all = await storedDrawings(page);
    const [key] = Object.keys(all);
    expect(key).toMatch(/^zentavira\.drawings\.v1:[^|]+\|.+$/);
    expect(all[key!]!.map((d) => d.type)).toEqual(["hline"]);
  });

  it("two windows drawing on the same symbol both keep their drawings", async () => {
    const other = await context.newPage();
    try {
      await openApp(other, "?win=w-drawings");
      // the second window opens the same symbol as the first
      const before = Object.values(await storedDrawings(page))[0]!.length;
      await drawLineFromMenu(other, 0.5);
      await drawLineFromMenu(page, 0.7);
      await drawLineFromMenu(other, 0.6);
      await page.waitForFunction(
        ([prefix, want]) => {
          for (let i = 0; i < localStorage.length; i++) {
            const k = localStorage.key(i)!;
            if (k.startsWith(prefix as string)) return JSON.parse(localStorage.getItem(k)!).length === want;
          }
          return false;
        },
        [DRAWINGS_PREFIX, before + 3] as const,
      );
      const reloaded = await context.newPage();
      await openApp(reloaded, "?win=w-drawings-3");
      const all = await storedDrawings(reloaded);
      expect(Object.values(all)[0]!.length).toBe(before + 3);
      await reloaded.close();
    } finally {
      await other.close();
    }
  });

  it("Undo in one window takes back its own drawing and keeps the one another window drew since", async () => {
    const other = await context.newPage();
    try {
      await openApp(other, "?win=w-undo");
      const lines = async () => Object.values(await storedDrawings(page))[0] ?? [];
      const before = new Set((await lines()).map((d) => d.id));
      await drawLineFromMenu(page, 0.35);
      await expect.poll(async () => (await lines()).length).toBe(before.size + 1);
      const mine = (await lines()).find((d) => !before.has(d.id))!;
      // This window hears of the other window's save before its Undo.
      await page.evaluate(() => {
        (window as unknown as { heardOther: boolean }).heardOther = false;
        window.addEventListener("storage", (ev) => {
          if (ev.key?.startsWith("zentavira.drawings.v1:")) (window as unknown as { heardOther: boolean }).heardOther = true;
        });
      });
      await drawLineFromMenu(other, 0.65);
      await page.waitForFunction(() => (window as unknown as { heardOther: boolean }).heardOther);
      const theirs = (await lines()).find((d) => !before.has(d.id) && d.id !== mine.id)!;
      expect(theirs).toBeDefined();
      await page.locator(".topbar").getByRole("button", { name: /^Undo/ }).click();
      await expect.poll(async () => (await lines()).map((d) => d.id).sort()).toEqual([...before, theirs.id].sort());
      // Redo brings this window's line back, the other window's still there.
      await page.locator(".topbar").getByRole("button", { name: /^Redo/ }).click();
      await expect.poll(async () => (await lines()).map((d) => d.id).sort()).toEqual([...before, theirs.id, mine.id].sort());
    } finally {
      await other.close();
    }
  });

  it("a line dragged with the pointer is stored where it was dropped, the other window's drawings kept", async () => {
    const other = await context.newPage();
    try {
      await openApp(other, "?win=w-drag");
      const lines = async () => Object.values(await storedDrawings(page))[0]!;
      const before = await lines();
      await drawLineFromMenu(other, 0.15);
      await drawLineFromMenu(page, 0.85);
      await page.waitForFunction(
        ([prefix, want]) => {
          for (let i = 0; i < localStorage.length; i++) {
            const k = localStorage.key(i)!;
            if (k.startsWith(prefix as string)) return JSON.parse(localStorage.getItem(k)!).length === want;
          }
          return false;
        },
        [DRAWINGS_PREFIX, before.length + 2] as const,
      );
      const known = new Set(before.map((d) => d.id));
      const added = (await lines()).filter((d) => !known.has(d.id));
      // The lower of the two new lines is this window's, drawn at 85 % of the height.
      const mine = added.reduce((a, b) => (b.points[0]!.p < a.points[0]!.p ? b : a));
      const b = await plot(page);
      await page.mouse.move(b.x + b.w * 0.55, b.y + b.h * 0.85);
      await page.mouse.down();
      await page.mouse.move(b.x + b.w * 0.55, b.y + b.h * 0.7, { steps: 12 });
      await page.mouse.up();
      await page.waitForFunction(
        ([prefix, id, price]) => {
          for (let i = 0; i < localStorage.length; i++) {
            const k = localStorage.key(i)!;
            if (!k.startsWith(prefix as string)) continue;
            const d = (JSON.parse(localStorage.getItem(k)!) as { id: string; points: { p: number }[] }[]).find((x) => x.id === id);
            return !!d && d.points[0]!.p > (price as number);
          }
          return false;
        },
        [DRAWINGS_PREFIX, mine.id, mine.points[0]!.p] as const,
      );
      const after = await lines();
      expect(after.map((d) => d.id).sort()).toEqual([...before, ...added].map((d) => d.id).sort());
    } finally {
      await other.close();
    }
  });

  it("Sell and Buy come with the first tick, the spread counted in the symbol's points", async () => {
    // a coin: the simulated feed trades it every day of the week
    await page.locator(".symbol-btn").click();
    const dialog = page.getByRole("dialog", { name: "Search symbols" });
    await dialog.getByRole("textbox").fill("btcusd");
    await expect.poll(() => dialog.locator(".result-row .result-name").allInnerTexts()).toEqual(["BTCUSD"]);
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await page.locator(".chart-grid:not(.hidden) .legend-name", { hasText: "BTCUSD" }).waitFor();
    const trade = page.locator(".chart-grid:not(.hidden) .quick-trade");
    await trade.waitFor({ timeout: 30_000 });
    // read together: a tick between separate reads would pair one quote's bid with another's spread
    const [bid, ask, spreadText] = await trade.evaluate((el) =>
      [".quick-sell .quick-price", ".quick-buy .quick-price", ".quick-spread"].map((q) => (el.querySelector(q) as HTMLElement).innerText),
    );
    const digits = bid.includes(".") ? bid.length - bid.indexOf(".") - 1 : 0;
    const spread = Number(spreadText);
    expect(spread).toBe(Math.round((Number(ask) - Number(bid)) * 10 ** digits));
    expect(await trade.locator(".quick-sell").getAttribute("title")).toMatch(/^Sell .+ at the market on the practice account$/);
  });

  it("two charts of one symbol: Undo on the first takes back its own line, not the one drawn on the second since", async () => {
    const grid = page.locator(".chart-grid:not(.hidden)");
    const panes = grid.locator(".chart-pane");
    const layout = async (name: string) => {
      await page.getByRole("button", { name: "Chart layout" }).click();
      await page.getByRole("menuitemradio", { name }).click();
    };
    await layout("Two side by side");
    try {
      await expect.poll(() => panes.count()).toBe(2);
      await panes.nth(1).click();
      await page.getByRole("group", { name: "Timeframe" }).getByRole("button", { name: "15m", exact: true }).click();
      await expect.poll(() => panes.nth(1).locator(".legend-values").count()).toBe(1);
      const symbol = await page.locator(".symbol-btn .symbol-name").innerText();
      const lines = async () => Object.entries(await storedDrawings(page)).find(([k]) => k.endsWith(`|${symbol}`))?.[1] ?? [];
      const drawOn = async (pane: number, share: number) => {
        const box = (await panes.nth(pane).locator(".chart-host canvas").last().boundingBox())!;
        await page.mouse.click(box.x + box.width * 0.4, box.y + box.height * share, { button: "right" });
        await page.getByRole("menuitem", { name: /^Draw a horizontal line at / }).click();
      };
      const before = (await lines()).map((d) => d.id);
      await drawOn(0, 0.3);
      await expect.poll(async () => (await lines()).length).toBe(before.length + 1);
      const first = (await lines()).at(-1)!.id;
      await drawOn(1, 0.6);
      await expect.poll(async () => (await lines()).length).toBe(before.length + 2);
      const second = (await lines()).at(-1)!.id;
      await panes.nth(0).click();
      await page.locator(".topbar").getByRole("button", { name: "Undo" }).click();
      await expect.poll(async () => (await lines()).map((d) => d.id)).toEqual([...before, second]);
      // the second chart's Undo takes back its own line
      await panes.nth(1).click();
      await page.locator(".topbar").getByRole("button", { name: "Undo" }).click();
      await expect.poll(async () => (await lines()).map((d) => d.id)).toEqual(before);
      expect(first).not.toBe(second);
    } finally {
      await layout("One chart");
    }
  });
});
