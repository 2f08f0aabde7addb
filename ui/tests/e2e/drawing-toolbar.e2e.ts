// The drawing toolbar and the favourites bar in the main window, against the real core and the
// simulated feed: tools are picked from the fly-outs and drawn, favourites are starred, dragged
// and reordered, and everything on a chart goes at once and comes back with undo.

import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { E2eRun, findBinaries, ORIGIN, UI_DIR } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] drawing toolbar tests skipped: ${reason}`);

const ARTIFACTS = join(UI_DIR, "test-artifacts", "drawing-toolbar");
const DRAWINGS_PREFIX = "zentavira.drawings.v1:";
const FAVORITES_KEY = "zentavira.favorite-tools.v1";
const FAVBAR_KEY = "zentavira.favbar-pos.v1";

describe.skipIf(!found)("drawing toolbar and favourites in the main window", () => {
  let run: E2eRun;
  let context: BrowserContext;
  let page: Page;

  const openApp = async (p: Page) => {
    await p.setViewportSize({ width: 1400, height: 820 });
    await p.goto(`${ORIGIN}/index.html`);
    await p.waitForSelector(".drawing-toolbar");
    await p.waitForSelector(".chart-grid:not(.hidden) .legend-values", { timeout: 30_000 });
  };

  const plot = async () => {
    const box = (await page.locator(".chart-grid:not(.hidden) .chart-host canvas").last().boundingBox())!;
    return { x: box.x, y: box.y, w: box.width, h: box.height };
  };

  /** The types of the drawings of the one symbol drawn on, in store order. */
  const storedTypes = () =>
    page.evaluate((prefix) => {
      for (let i = 0; i < localStorage.length; i++) {
        const k = localStorage.key(i)!;
        if (k.startsWith(prefix)) return (JSON.parse(localStorage.getItem(k)!) as { type: string }[]).map((d) => d.type);
      }
      return [] as string[];
    }, DRAWINGS_PREFIX);

  const stored = (key: string) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), key);
  const toolbar = () => page.getByRole("toolbar", { name: "Drawing tools" });
  const favBar = () => page.getByRole("toolbar", { name: "Favourite drawing tools" });
  const favNames = () => favBar().locator(".tool-btn").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")));

  /** Pictures in both themes; `again` opens what the theme button's press closed. */
  const shoot = async (name: string, again?: () => Promise<void>) => {
    mkdirSync(ARTIFACTS, { recursive: true });
    for (const theme of ["light", "dark"]) {
      if ((await page.evaluate(() => document.documentElement.dataset.theme)) !== theme) {
        // a dialog covers the theme button: it goes (as Cancel) and `again` opens it anew
        if (await page.locator(".modal-backdrop").count()) {
          await page.getByRole("button", { name: "Close without keeping the changes" }).click();
          await page.locator(".modal-backdrop").waitFor({ state: "detached" });
        }
        await page.locator(".theme-toggle").click();
      }
      await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
      await again?.();
      await page.screenshot({ path: join(ARTIFACTS, `${name}-${theme}.png`), animations: "disabled" });
    }
  };

  beforeAll(async () => {
    run = await E2eRun.start(found!);
    context = await run.newContext();
    page = await context.newPage();
    await openApp(page);
  });

  afterEach(async (ctx) => {
    if (ctx.task.result?.state !== "fail") return;
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, `failed-${ctx.task.name.replace(/\W+/g, "-")}.png`) }).catch(() => {});
  });

  afterAll(async () => {
    await run?.stop();
  });

  it("picks a tool from a fly-out, which becomes the group's button, and draws it", async () => {
    const open = async () => {
      if (await menu.isVisible()) return;
      await toolbar().getByRole("button", { name: "Trend tools: all tools" }).click();
      await menu.waitFor();
    };
    const menu = page.getByRole("menu", { name: "Trend tools" });
    await shoot("flyout-trend", open);
    await menu.getByRole("menuitem", { name: "Ray", exact: true }).click();
    await menu.waitFor({ state: "detached" });
    const group = toolbar().getByRole("button", { name: "Ray", exact: true });
    expect(await group.getAttribute("aria-pressed")).toBe("true");
    expect(await toolbar().getByRole("button", { name: "Crosshair" }).getAttribute("aria-pressed")).toBe("false");

    const b = await plot();
    await page.mouse.click(b.x + b.w * 0.3, b.y + b.h * 0.4);
    await page.mouse.click(b.x + b.w * 0.5, b.y + b.h * 0.3);
    await expect.poll(storedTypes).toEqual(["ray"]);
    // the tool ends after one drawing; the group keeps showing the ray
    await expect.poll(() => toolbar().getByRole("button", { name: "Crosshair" }).getAttribute("aria-pressed")).toBe("true");
    expect(await group.getAttribute("aria-pressed")).toBe("false");
    await shoot("toolbar");

    // Alt + R picks the rectangle, shown by the shapes group while chosen
    await page.keyboard.press("Alt+r");
    await expect.poll(() => toolbar().getByRole("button", { name: "Rectangle", exact: true }).getAttribute("aria-pressed")).toBe("true");
    await toolbar().getByRole("button", { name: "Rectangle", exact: true }).click();
    await expect.poll(() => toolbar().getByRole("button", { name: "Crosshair" }).getAttribute("aria-pressed")).toBe("true");
    expect(await toolbar().getByRole("button", { name: "Brush", exact: true }).count()).toBe(1);
  });

  it("the magnet fly-out's strong choice switches the magnet on", async () => {
    const magnet = toolbar().getByRole("button", { name: "Magnet", exact: true });
    expect(await magnet.getAttribute("aria-pressed")).toBe("false");
    const menu = page.getByRole("menu", { name: "Magnet" });
    await shoot("flyout-magnet", async () => {
      if (await menu.isVisible()) return;
      await toolbar().getByRole("button", { name: "Magnet strength" }).click();
      await menu.waitFor();
    });
    await menu.getByRole("menuitemradio", { name: "Strong magnet" }).click();
    await expect.poll(() => magnet.getAttribute("aria-pressed")).toBe("true");
    expect(await magnet.getAttribute("title")).toMatch(/^Strong magnet: /);
    await expect.poll(() => stored("zentavira.settings.v1").then((s) => [s.magnet, s.magnetStrong])).toEqual([true, true]);
  });

  it("removes every drawing at once and brings them back with one undo", async () => {
    const trash = toolbar().getByRole("button", { name: "Remove all drawings" });
    const before = await storedTypes();
    expect(before.length).toBeGreaterThan(0);
    await trash.click();
    await expect.poll(storedTypes).toEqual([]);
    await expect.poll(() => trash.isDisabled()).toBe(true);
    const b = await plot();
    await page.mouse.click(b.x + b.w * 0.8, b.y + b.h * 0.9);
    await page.keyboard.press("Control+z");
    await expect.poll(storedTypes).toEqual(before);
    await expect.poll(() => trash.isDisabled()).toBe(false);
  });

  it("stars favourites, reorders them by dragging both ways and removes them from the bar", async () => {
    await toolbar().getByRole("button", { name: "Trend tools: all tools" }).click();
    const menu = page.getByRole("menu", { name: "Trend tools" });
    for (const name of ["Trend line", "Horizontal line", "Vertical line"]) await menu.getByRole("button", { name: `Add ${name} to favourites` }).click();
    await menu.getByRole("button", { name: "Remove Trend line from favourites" }).waitFor();
    await page.mouse.click(700, 500);
    await menu.waitFor({ state: "detached" });
    await expect.poll(favNames).toEqual(["Trend line", "Horizontal line", "Vertical line"]);
    expect(await stored(FAVORITES_KEY)).toEqual(["trend", "hline", "vline"]);

    const drag = async (from: string, to: string) => {
      const a = (await favBar().getByRole("button", { name: from, exact: true }).boundingBox())!;
      const c = (await favBar().getByRole("button", { name: to, exact: true }).boundingBox())!;
      await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
      await page.mouse.down();
      await page.mouse.move(a.x + a.width / 2 + 8, a.y + a.height / 2, { steps: 2 });
      await page.mouse.move(c.x + c.width / 2, c.y + c.height / 2, { steps: 6 });
      await page.mouse.up();
    };
    await drag("Vertical line", "Trend line");
    await expect.poll(favNames).toEqual(["Vertical line", "Trend line", "Horizontal line"]);
    await drag("Vertical line", "Horizontal line");
    await expect.poll(favNames).toEqual(["Trend line", "Horizontal line", "Vertical line"]);
    expect(await stored(FAVORITES_KEY)).toEqual(["trend", "hline", "vline"]);
    // the click that ends a reorder does not pick the tool
    expect(await favBar().getByRole("button", { name: "Vertical line", exact: true }).getAttribute("aria-pressed")).toBe("false");

    await favBar().getByRole("button", { name: "Vertical line", exact: true }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Remove vertical line from favourites" }).click();
    await expect.poll(favNames).toEqual(["Trend line", "Horizontal line"]);
  });

  it("the bar is dragged by its grip and stays inside a smaller window without changing its stored place", async () => {
    const bar = favBar();
    const grip = bar.locator(".bar-grip");
    const g = (await grip.boundingBox())!;
    await page.mouse.move(g.x + g.width / 2, g.y + g.height / 2);
    await page.mouse.down();
    await page.mouse.move(g.x + 200, g.y + 300, { steps: 8 });
    await page.mouse.move(g.x + 700, g.y + 500, { steps: 8 });
    await page.mouse.up();
    await expect.poll(() => stored(FAVBAR_KEY)).not.toBeNull();
    const place = (await stored(FAVBAR_KEY)) as { x: number; y: number };
    expect(await bar.getAttribute("class")).toContain("moved");

    await page.setViewportSize({ width: 900, height: 500 });
    await page.waitForFunction(() => window.innerWidth === 900);
    const parent = (await page.locator(".tab-stack").boundingBox())!;
    await expect
      .poll(async () => {
        const box = (await bar.boundingBox())!;
        return box.x + box.width <= parent.x + parent.width - 4 + 0.5 && box.y + box.height <= parent.y + parent.height - 4 + 0.5;
      })
      .toBe(true);
    expect(await stored(FAVBAR_KEY)).toEqual(place);

    // a double-click on the grip puts it back at the top
    await page.setViewportSize({ width: 1400, height: 820 });
    await grip.dblclick();
    await expect.poll(() => stored(FAVBAR_KEY)).toBeNull();
    expect(await bar.getAttribute("class")).not.toContain("moved");
    await shoot("favorites-bar");
  });

  it("the objects panel lists the drawings topmost first, selects on a click and hides as one undo step", async () => {
    await page.getByRole("button", { name: "Objects", exact: true }).click();
    const panel = page.getByRole("region", { name: "Objects on this chart" });
    await panel.waitFor();
    // draw a horizontal line over what is already there, from the favourites bar
    await favBar().getByRole("button", { name: "Horizontal line", exact: true }).click();
    const b = await plot();
    await page.mouse.click(b.x + b.w * 0.5, b.y + b.h * 0.6);
    await expect.poll(async () => (await storedTypes()).at(-1)).toBe("hline");
    const rows = panel.locator(".drawing-row .object-name");
    const types = await storedTypes();
    await expect.poll(() => rows.count()).toBe(types.length);
    expect(await rows.first().innerText()).toBe("Horizontal line");

    const first = panel.locator(".drawing-row").first();
    await first.locator(".object-name").click();
    await expect.poll(() => first.getAttribute("class")).toContain("selected");

    await first.getByRole("button", { name: "Hide" }).click();
    await expect.poll(() => first.getAttribute("class")).toContain("muted");
    // hiding here keeps the selection
    expect(await first.getAttribute("class")).toContain("selected");
    await shoot("objects-panel");
    await page.mouse.click(b.x + b.w * 0.9, b.y + b.h * 0.95);
    await page.keyboard.press("Control+z");
    await expect.poll(() => first.getAttribute("class")).not.toContain("muted");

    await first.getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => rows.count()).toBe(types.length - 1);
  });

  it("the style bar changes colour, width and strength of a selected drawing, one undo step each", async () => {
    // a rectangle, drawn from the keyboard, selected from the objects panel
    await page.keyboard.press("Alt+r");
    const b = await plot();
    await page.mouse.click(b.x + b.w * 0.3, b.y + b.h * 0.3);
    await page.mouse.click(b.x + b.w * 0.45, b.y + b.h * 0.5);
    await expect.poll(async () => (await storedTypes()).at(-1)).toBe("rect");
    const row = page.getByRole("region", { name: "Objects on this chart" }).locator(".drawing-row").first();
    await row.locator(".object-name").click();
    const bar = page.getByRole("toolbar", { name: "Drawing style" });
    await bar.waitFor();

    const lastStyle = () =>
      page.evaluate((prefix) => {
        for (let i = 0; i < localStorage.length; i++) {
          const k = localStorage.key(i)!;
          if (k.startsWith(prefix)) {
            const list = JSON.parse(localStorage.getItem(k)!) as { style: { color: string; width: number; fill?: boolean; fillAlpha?: number } }[];
            const s = list.at(-1)!.style;
            return { color: s.color, width: s.width, fill: !!s.fill, alpha: s.fillAlpha ?? null };
          }
        }
        return null;
      }, DRAWINGS_PREFIX);
    const start = (await lastStyle())!;

    await bar.getByRole("button", { name: "Line colour" }).click();
    const pop = page.getByRole("dialog", { name: "Line colour" });
    await pop.getByRole("button", { name: "Colour #ff9800" }).click();
    await expect.poll(async () => (await lastStyle())!.color).toBe("#ff9800");
    await shoot("style-bar-colour", async () => {
      if (await pop.isVisible()) return;
      await bar.getByRole("button", { name: "Line colour" }).click();
      await pop.waitFor();
    });
    // Escape inside the pop-up closes it and goes no further
    await pop.getByRole("textbox", { name: "Colour code" }).focus();
    await page.keyboard.press("Escape");
    await pop.waitFor({ state: "detached" });

    await bar.getByRole("button", { name: "Line width" }).click();
    await page.getByRole("menuitemradio", { name: "3 px" }).click();
    await expect.poll(async () => (await lastStyle())!.width).toBe(3);

    await bar.getByRole("button", { name: "Background colour" }).click();
    const fillPop = page.getByRole("dialog", { name: "Background colour" });
    await fillPop.getByRole("slider", { name: "Strength" }).fill("40");
    await expect.poll(async () => (await lastStyle())!.alpha).toBe(0.4);
    expect((await lastStyle())!.fill).toBe(true);
    await page.keyboard.press("Escape");
    await fillPop.waitFor({ state: "detached" });
    await shoot("style-bar");

    // each change is its own step, undone one at a time
    await page.mouse.click(b.x + b.w * 0.9, b.y + b.h * 0.95);
    await page.keyboard.press("Control+z");
    await expect.poll(async () => (await lastStyle())!.alpha).toBe(start.alpha);
    expect((await lastStyle())!.width).toBe(3);
    await page.keyboard.press("Control+z");
    await expect.poll(async () => (await lastStyle())!.width).toBe(start.width);
    expect((await lastStyle())!.color).toBe("#ff9800");
    await page.keyboard.press("Control+z");
    await expect.poll(async () => (await lastStyle())!.color).toBe(start.color);
  });

  it("the settings dialog shows its tabs and Cancel puts the drawing back without an undo step", async () => {
    const stored1 = () =>
      page.evaluate((prefix) => {
        for (let i = 0; i < localStorage.length; i++) {
          const k = localStorage.key(i)!;
          if (k.startsWith(prefix)) return JSON.stringify((JSON.parse(localStorage.getItem(k)!) as unknown[]).at(-1));
        }
        return "";
      }, DRAWINGS_PREFIX);
    await page.getByRole("region", { name: "Objects on this chart" }).locator(".drawing-row").first().locator(".object-name").click();
    const bar = page.getByRole("toolbar", { name: "Drawing style" });
    await bar.waitFor();
    // one step before the visit, which undo must reach afterwards
    const beforeColour = await stored1();
    await bar.getByRole("button", { name: "Line colour" }).click();
    await page.getByRole("dialog", { name: "Line colour" }).getByRole("button", { name: "Colour #2962ff" }).click();
    await expect.poll(stored1).toContain("#2962ff");
    await page.keyboard.press("Escape");
    const afterColour = await stored1();

    await bar.getByRole("button", { name: "Drawing settings" }).click();
    const dialog = page.getByRole("dialog", { name: "Rectangle settings" });
    await dialog.waitFor();
    await shoot("settings-style", async () => {
      if (!(await dialog.isVisible())) await bar.getByRole("button", { name: "Drawing settings" }).click();
      await dialog.getByRole("tab", { name: "Style" }).click();
    });
    await dialog.getByRole("tab", { name: "Coordinates" }).click();
    const price = dialog.getByRole("textbox", { name: "Price of point 1" });
    const was = Number(await price.inputValue());
    await price.fill(String(Math.round(was) + 7));
    await expect.poll(stored1).not.toBe(afterColour);
    await shoot("settings-coordinates", async () => {
      if (!(await dialog.isVisible())) await bar.getByRole("button", { name: "Drawing settings" }).click();
      await dialog.getByRole("tab", { name: "Coordinates" }).click();
    });
    await dialog.getByRole("textbox", { name: "Price of point 1" }).fill(String(Math.round(was) + 9));
    await expect.poll(stored1).not.toBe(afterColour);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(stored1).toBe(afterColour);

    // the next undo takes back the colour, not the visit
    const b = await plot();
    await page.mouse.click(b.x + b.w * 0.9, b.y + b.h * 0.95);
    await page.keyboard.press("Control+z");
    await expect.poll(stored1).toBe(beforeColour);
  });
});
