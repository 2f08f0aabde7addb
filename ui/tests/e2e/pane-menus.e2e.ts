import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] pane menu tests skipped: ${reason}`);

// A Saturday noon on the simulated feed's clock: the market is shut, so no tick arrives.
const SATURDAY_NOON = "1765627200";

// The chart pane's menu, notices and keys in the main window, against the real core and the
// simulated feed.
describe.skipIf(!found)("the chart pane's menu and notices", () => {
  let page: Page;

  const pane = () => page.locator(".chart-grid:not(.hidden) .chart-pane");
  const plot = async () => {
    const box = (await page.locator(".chart-grid:not(.hidden) .chart-host canvas").last().boundingBox())!;
    return { x: box.x, y: box.y, w: box.width, h: box.height };
  };
  const symbol = () => pane().locator(".legend-name").innerText();
  /** Right-clicks the middle of the chart and returns the menu's entries. */
  const openMenu = async (share = 0.5) => {
    const b = await plot();
    await page.mouse.click(b.x + b.w * 0.4, b.y + b.h * share, { button: "right" });
    const menu = page.getByRole("menu");
    await menu.waitFor();
    return menu;
  };

  const main = useMainWindow(found, {
    artifacts: "pane-menus",
    simfeedArgs: ["--clock", SATURDAY_NOON],
    beforeLoad: (p) => p.on("pageerror", (e) => console.error("[e2e] page error:", e.message)),
  });
  beforeAll(async () => {
    page = main.page;
    await page.waitForSelector(".chart-grid:not(.hidden) .legend-values", { timeout: 30_000 });
  });

  it("shows \"Market closed\" when no price arrives on a closed market", async () => {
    const status = pane().locator(".legend-status");
    await expect.poll(() => status.innerText(), { timeout: 30_000 }).toBe("Market closed");
    expect(await status.getAttribute("class")).toContain("closed");
    expect(await status.getAttribute("title")).toBe("No new price has arrived for a while. The market is probably closed.");
  });

  it("adds a price alert at the pointer's price from the menu", async () => {
    const menu = await openMenu(0.4);
    const item = menu.getByRole("menuitem", { name: /^Add an alert at / });
    const price = (await item.innerText()).replace(/^Add an alert at /, "").trim();
    await item.click();
    await expect.poll(() => pane().locator(".chart-toast").innerText()).toBe(`Alert set at ${price}`);
    const stored = await page.evaluate(() => localStorage.getItem("zentavira.alerts.v1") ?? "[]");
    const alerts = JSON.parse(stored) as { symbol: string; price: number; condition: string; active: boolean }[];
    expect(alerts).toContainEqual(expect.objectContaining({ symbol: await symbol(), price: Number(price), condition: "cross", active: true }));
  });

  it("shows its notice clear of the navigation buttons the pointer brings up", async () => {
    const menu = await openMenu(0.3);
    await menu.getByRole("menuitem", { name: /^Add an alert at / }).click();
    const toast = pane().locator(".chart-toast");
    await toast.waitFor();
    const b = await plot();
    await page.mouse.move(b.x + b.w * 0.5, b.y + b.h * 0.6);
    const buttons = pane().locator(".chart-nav button, .go-live");
    await expect.poll(() => pane().locator(".chart-nav").evaluate((e) => getComputedStyle(e).opacity)).toBe("1");
    const t = (await toast.boundingBox())!;
    const overlaps: string[] = [];
    for (const button of await buttons.all()) {
      const n = (await button.boundingBox())!;
      const apart = t.x + t.width <= n.x || n.x + n.width <= t.x || t.y + t.height <= n.y || n.y + n.height <= t.y;
      if (!apart) overlaps.push((await button.getAttribute("aria-label")) ?? (await button.innerText()));
    }
    expect(await buttons.count()).toBeGreaterThanOrEqual(5);
    expect(overlaps).toEqual([]);
  });

  for (const [where, answer, text] of [
    ["the home folder, with no downloads folder", { folder: "/home/ann", downloads: false }, "Chart image saved to /home/ann"],
    ["the downloads folder", { folder: "/home/ann/Downloads", downloads: true }, "Chart image saved to your downloads folder"],
  ] as const) {
    it(`names the folder the chart's picture went to: ${where}`, async () => {
      main.run.shell.commands.set("download_folder", () => answer);
      try {
        const menu = await openMenu(0.5);
        await menu.getByRole("menuitem", { name: "Save the chart as an image" }).click();
        await expect.poll(() => pane().locator(".chart-toast").innerText()).toBe(text);
      } finally {
        main.run.shell.commands.delete("download_folder");
      }
    });
  }

  it("adds the symbol to the watchlist from the menu, which then no longer offers it", async () => {
    const name = await symbol();
    let menu = await openMenu();
    await menu.getByRole("menuitem", { name: `Add ${name} to the watchlist` }).click();
    await page.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: "Watchlist" }).click();
    await expect.poll(() => page.locator(".side-panel").innerText()).toContain(name);
    menu = await openMenu();
    await menu.getByRole("menuitem", { name: "Reset the chart view" }).waitFor();
    expect(await menu.getByRole("menuitem", { name: `Add ${name} to the watchlist` }).count()).toBe(0);
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
  });

  it("starts a replay from the bar under the menu, which then offers no new replay", async () => {
    let menu = await openMenu();
    await menu.getByRole("menuitem", { name: "Start a replay from this bar" }).click();
    const bar = page.getByRole("toolbar", { name: "Replay" });
    await bar.getByRole("button", { name: "Play", exact: true }).waitFor();
    await expect.poll(() => pane().locator(".legend-status").innerText()).toBe("Replay");
    menu = await openMenu();
    await menu.getByRole("menuitem", { name: "Reset the chart view" }).waitFor();
    expect(await menu.getByRole("menuitem", { name: "Start a replay from this bar" }).count()).toBe(0);
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    await bar.getByRole("button", { name: "Exit replay" }).click();
    await bar.waitFor({ state: "detached" });
  });

  it("Alt+G opens the date picker", async () => {
    await pane().locator(".chart-host").click();
    await page.keyboard.press("Alt+g");
    const picker = page.getByRole("dialog", { name: "Go to a date" });
    await picker.waitFor();
    await page.keyboard.press("Escape");
    await expect.poll(() => picker.count()).toBe(0);
  });

  it("a drag with the brush leaves one freehand drawing that follows the pointer", async () => {
    const before = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("zentavira.drawings.v1:")).map((k) => JSON.parse(localStorage.getItem(k)!).length as number).reduce((a, b) => a + b, 0));
    await page.getByRole("button", { name: "Geometric shapes: all tools" }).click();
    await page.getByRole("menu", { name: "Geometric shapes" }).getByRole("menuitem", { name: "Brush", exact: true }).click();
    const b = await plot();
    const x0 = b.x + b.w * 0.3;
    const y0 = b.y + b.h * 0.3;
    await page.mouse.move(x0, y0);
    await page.mouse.down();
    for (let k = 1; k <= 12; k++) await page.mouse.move(x0 + k * 12, y0 + Math.sin(k / 2) * 30);
    await page.mouse.up();
    const stored = async () =>
      page.evaluate(() =>
        Object.keys(localStorage)
          .filter((k) => k.startsWith("zentavira.drawings.v1:"))
          .flatMap((k) => JSON.parse(localStorage.getItem(k)!) as { type: string; points: { t: number; p: number }[] }[]),
      );
    await expect.poll(async () => (await stored()).length).toBe(before + 1);
    const brush = (await stored()).find((d) => d.type === "brush")!;
    // A point for every move of more than 2.5 px, and the prices follow the wave.
    expect(brush.points.length).toBeGreaterThan(6);
    const prices = brush.points.map((p) => p.p);
    expect(Math.max(...prices)).toBeGreaterThan(Math.min(...prices));
    // The tool ends with the drawing; a press elsewhere now draws nothing.
    await page.mouse.click(b.x + b.w * 0.6, b.y + b.h * 0.6);
    expect((await stored()).length).toBe(before + 1);
  });
});
