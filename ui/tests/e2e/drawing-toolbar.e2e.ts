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
  const objects = () => page.getByRole("region", { name: "Objects on this chart" });
  const styleBar = () => page.getByRole("toolbar", { name: "Drawing style" });

  interface StoredDrawing {
    id: string;
    type: string;
    points: { t: number; p: number }[];
    style: Record<string, unknown>;
    vis?: Record<string, unknown>;
    hidden?: boolean;
    locked?: boolean;
  }
  /** The stored drawings of the one symbol drawn on, in store order. */
  const drawings = () =>
    page.evaluate((prefix) => {
      for (let i = 0; i < localStorage.length; i++) {
        const k = localStorage.key(i)!;
        if (k.startsWith(prefix)) return JSON.parse(localStorage.getItem(k)!) as StoredDrawing[];
      }
      return [] as StoredDrawing[];
    }, DRAWINGS_PREFIX);
  const drawingOf = async (id: string) => (await drawings()).find((d) => d.id === id);

  /** Selects the topmost drawing of a type from the objects panel; gives its id. */
  const selectNewest = async (type: string) => {
    const list = await drawings();
    const d = list.filter((x) => x.type === type).at(-1)!;
    const rows = objects().locator(".drawing-row");
    // the panel lists the topmost first
    const at = list.length - 1 - list.findIndex((x) => x.id === d.id);
    await rows.nth(at).locator(".object-name").click();
    await styleBar().waitFor();
    return d.id;
  };

  /** Clicks on the chart at these shares of its width and height, in turn. */
  const clickAt = async (...at: [number, number][]) => {
    const b = await plot();
    for (const [x, y] of at) await page.mouse.click(b.x + b.w * x, b.y + b.h * y);
  };

  /** Clicks on the chart where there is nothing, which clears the selection and gives the chart the keys. */
  const clickEmpty = async () => {
    const b = await plot();
    await page.mouse.click(b.x + b.w * 0.9, b.y + b.h * 0.95);
  };

  const chooseZone = async (name: RegExp) => {
    await page.locator(".clock-button").click();
    await page.getByRole("menuitemradio", { name }).click();
    await page.getByRole("menu", { name: "Time zone" }).waitFor({ state: "detached" });
  };

  /** Seconds as the coordinates tab writes them when no zone shift applies. */
  const written = (sec: number) => new Date(sec * 1000).toISOString().slice(0, 16).replace("T", " ");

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
    // it opens 8 px right of the group's button (not of its small caret), 6 px above its top
    const button = (await toolbar().getByRole("button", { name: "Trend line", exact: true }).boundingBox())!;
    const fly = (await menu.boundingBox())!;
    expect([fly.x, fly.y]).toEqual([button.x + button.width + 8, button.y - 6]);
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

    // Escape, as the titles offer, where the toolbar's own click left the focus
    const crosshair = toolbar().getByRole("button", { name: "Crosshair" });
    const zoom = toolbar().getByRole("button", { name: "Zoom in" });
    await zoom.click();
    await expect.poll(() => zoom.getAttribute("aria-pressed")).toBe("true");
    await page.keyboard.press("Escape");
    await expect.poll(() => crosshair.getAttribute("aria-pressed")).toBe("true");
    expect(await zoom.getAttribute("aria-pressed")).toBe("false");
    await open();
    await menu.getByRole("menuitem", { name: "Ray", exact: true }).click();
    await expect.poll(() => group.getAttribute("aria-pressed")).toBe("true");
    await page.keyboard.press("Escape");
    await expect.poll(() => crosshair.getAttribute("aria-pressed")).toBe("true");
    // with a fly-out open, Escape closes only the fly-out
    await open();
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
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
    // a favourite picked here, then Escape where the click left the focus: back to the crosshair
    await favBar().getByRole("button", { name: "Horizontal line", exact: true }).click();
    await expect.poll(() => favBar().getByRole("button", { name: "Horizontal line", exact: true }).getAttribute("aria-pressed")).toBe("true");
    await page.keyboard.press("Escape");
    await expect.poll(() => toolbar().getByRole("button", { name: "Crosshair" }).getAttribute("aria-pressed")).toBe("true");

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
    // the palette is seen, not merely there: opaque, and the top thing where a cell is
    const cell = pop.getByRole("button", { name: "Colour #ff9800" });
    await expect.poll(() => pop.evaluate((el) => getComputedStyle(el).opacity)).toBe("1");
    const at = (await cell.boundingBox())!;
    expect(await page.evaluate(([x, y]) => document.elementFromPoint(x!, y!)?.getAttribute("aria-label") ?? null, [at.x + at.width / 2, at.y + at.height / 2])).toBe(
      "Colour #ff9800",
    );
    await cell.click();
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
    // a new rectangle is filled at the plain strength, and the slider says so
    expect(start.fill).toBe(true);
    const strength = fillPop.getByRole("slider", { name: "Strength" });
    expect(await strength.inputValue()).toBe("14");
    // at 0 the fill goes off, and coming up from 0 puts it back on
    await strength.fill("0");
    await expect.poll(async () => (await lastStyle())!.fill).toBe(false);
    await strength.fill("40");
    await expect.poll(async () => (await lastStyle())!.alpha).toBe(0.4);
    expect((await lastStyle())!.fill).toBe(true);
    await page.keyboard.press("Escape");
    await fillPop.waitFor({ state: "detached" });
    await shoot("style-bar");

    // each change is its own step, undone one at a time
    await page.mouse.click(b.x + b.w * 0.9, b.y + b.h * 0.95);
    await page.keyboard.press("Control+z");
    await expect.poll(async () => (await lastStyle())!.fill).toBe(false);
    await page.keyboard.press("Control+z");
    await expect.poll(async () => (await lastStyle())!.alpha).toBe(start.alpha);
    expect((await lastStyle())!.fill).toBe(true);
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

  it("the coordinates tab writes point times in the display zone and reads typed ones in it", async () => {
    await chooseZone(/Broker server time/);
    const m = /^UTC(?:([+-])(\d+)(?::(\d+))?)?$/.exec((await page.locator(".clock-zone").innerText()).trim())!;
    const offset = m[1] ? (m[1] === "-" ? -1 : 1) * (Number(m[2]) * 3600 + Number(m[3] ?? 0) * 60) : 0;
    // the simulated trade server runs ahead of UTC, so the two zones differ
    expect(offset).not.toBe(0);

    const id = await selectNewest("rect");
    const t = (await drawingOf(id))!.points[0]!.t;
    const dialog = page.getByRole("dialog", { name: "Rectangle settings" });
    const open = async () => {
      await styleBar().getByRole("button", { name: "Drawing settings" }).click();
      await dialog.getByRole("tab", { name: "Coordinates" }).click();
    };
    await open();
    expect(await dialog.getByText("Time (Broker server time)").count()).toBe(1);
    expect(await dialog.getByRole("textbox", { name: "Time of point 1" }).inputValue()).toBe(written(t));
    // Escape closes the dialog wherever the focus is, as Cancel
    await dialog.getByRole("textbox", { name: "Price of point 1" }).focus();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await drawingOf(id)).toBeDefined();

    await chooseZone(/^(✓\s*)?UTC$/);
    await open();
    expect(await dialog.getByText("Time (UTC)").count()).toBe(1);
    const time = dialog.getByRole("textbox", { name: "Time of point 1" });
    expect(await time.inputValue()).toBe(written(t - offset));
    // a time typed in UTC is kept in the server's clock
    await time.fill(written(t - offset + 7_200));
    await time.press("Tab");
    await expect.poll(async () => (await drawingOf(id))!.points[0]!.t).toBe(t + 7_200);
    // an unreadable time puts the point's time back in the field
    await time.fill("soon");
    await time.press("Tab");
    await expect.poll(() => time.inputValue()).toBe(written(t + 7_200 - offset));
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(async () => (await drawingOf(id))!.points[0]!.t).toBe(t);
    await chooseZone(/Broker server time/);
  });

  it("the text, style and visibility tabs change a trend line live, Reset clears them and Cancel leaves no undo step", async () => {
    await page.keyboard.press("Alt+t");
    await clickAt([0.55, 0.35], [0.7, 0.25]);
    await expect.poll(async () => (await storedTypes()).at(-1)).toBe("trend");
    const id = await selectNewest("trend");
    const dialog = page.getByRole("dialog", { name: "Trend line settings" });
    const openTab = (tab: string) => async () => {
      if (!(await dialog.isVisible())) await styleBar().getByRole("button", { name: "Drawing settings" }).click();
      await dialog.getByRole("tab", { name: tab }).click();
    };
    await openTab("Style")();
    expect(await dialog.getByRole("tab").allInnerTexts()).toEqual(["Style", "Text", "Coordinates", "Visibility"]);
    await shoot("settings-style-line", openTab("Style"));
    await shoot("settings-text", openTab("Text"));
    await shoot("settings-visibility", openTab("Visibility"));
    await openTab("Style")();
    const before = JSON.stringify(await drawingOf(id));

    await dialog.getByRole("button", { name: "Extend the line" }).click();
    await page.getByRole("menuitemradio", { name: "Extend both ways" }).click();
    await expect.poll(async () => (await drawingOf(id))!.style).toMatchObject({ extend: true, extendLeft: true });
    const bars = dialog.getByRole("checkbox", { name: "Bars range" });
    const had = await bars.isChecked();
    await bars.click();
    await expect.poll(async () => ((await drawingOf(id))!.style.stats as string[]).includes("bars")).toBe(!had);

    // a colour picked in the palette, then Escape: the palette closes, the dialog and the colour stay
    await dialog.getByRole("button", { name: "Line colour" }).click();
    const palette = page.getByRole("dialog", { name: "Line colour" });
    await palette.getByRole("button", { name: "Colour #e91e63" }).first().click();
    await expect.poll(async () => (await drawingOf(id))!.style.color).toBe("#e91e63");
    await page.keyboard.press("Escape");
    await palette.waitFor({ state: "detached" });
    expect(await dialog.isVisible()).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Line colour");
    expect((await drawingOf(id))!.style.color).toBe("#e91e63");

    await dialog.getByRole("tab", { name: "Text" }).click();
    await dialog.getByRole("textbox", { name: "Text" }).fill("Breakout");
    await dialog.getByRole("button", { name: "Bold" }).click();
    await expect.poll(async () => (await drawingOf(id))!.style).toMatchObject({ text: "Breakout", bold: true });

    await dialog.getByRole("tab", { name: "Visibility" }).click();
    await dialog.getByRole("switch", { name: "Hours" }).click();
    await dialog.getByRole("textbox", { name: "Days from" }).fill("2");
    await expect.poll(async () => (await drawingOf(id))!.vis).toEqual({ h: false, d: [2, 366] });
    // the chart shows hours, so the drawing is gone from it and the dialog says so
    await expect.poll(() => dialog.getByRole("alert").innerText()).toMatch(/^It is hidden on this chart's timeframe \(.+\)\. It is still in the Objects panel\.$/);
    expect(await dialog.getByRole("textbox", { name: "Hours from" }).isDisabled()).toBe(true);

    // Reset: the tool's plain look on every timeframe, the text kept, the dialog still open
    await dialog.getByRole("button", { name: "Reset" }).click();
    await expect.poll(async () => (await drawingOf(id))!.vis).toBeUndefined();
    const reset = (await drawingOf(id))!.style;
    expect(reset.text).toBe("Breakout");
    expect(reset.extend).toBeUndefined();
    expect(reset.bold).toBeUndefined();
    expect(await dialog.isVisible()).toBe(true);

    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(async () => JSON.stringify(await drawingOf(id))).toBe(before);
    // the visit left no step: the next undo takes back the drawing itself
    await clickEmpty();
    await page.keyboard.press("Control+z");
    await expect.poll(() => drawingOf(id)).toBeUndefined();
  }, 150_000);

  it("the levels of a Fibonacci retracement are shown, added and coloured as one in its settings", async () => {
    await page.keyboard.press("Alt+f");
    await clickAt([0.2, 0.7], [0.35, 0.3]);
    await expect.poll(async () => (await storedTypes()).at(-1)).toBe("fib");
    const id = await selectNewest("fib");
    const dialog = page.getByRole("dialog", { name: "Fibonacci retracement settings" });
    const open = async () => {
      if (!(await dialog.isVisible())) await styleBar().getByRole("button", { name: "Drawing settings" }).click();
      await dialog.waitFor();
    };
    await open();
    await shoot("settings-levels", open);
    const levels = async () => (await drawingOf(id))!.style.levels as { v: number; c: string; on: boolean }[] | undefined;
    expect(await levels()).toBeUndefined();

    const show = dialog.getByRole("checkbox", { name: "Show level 0.5", exact: true });
    expect(await show.isChecked()).toBe(true);
    await show.click();
    // the first change writes the whole list, with that level off
    await expect.poll(async () => (await levels())?.find((l) => l.v === 0.5)?.on).toBe(false);
    const count = (await levels())!.length;
    await dialog.getByRole("button", { name: "Add a level" }).click();
    await expect.poll(async () => (await levels())!.length).toBe(count + 1);
    expect((await levels())!.at(-1)).toMatchObject({ v: 1.272, on: true });
    await dialog.getByRole("switch", { name: "Use one colour" }).click();
    await expect.poll(async () => (await drawingOf(id))!.style.oneColor).toBe(true);
    expect(await dialog.getByRole("button", { name: "Colour of level 0.618" }).isDisabled()).toBe(true);

    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(levels).toBeUndefined();
  });

  it("the inputs tab sizes a long position by risk, back to lots when the risk is cleared, and OK is one undo step", async () => {
    await toolbar().getByRole("button", { name: "Forecasting and measurement tools: all tools" }).click();
    await page.getByRole("menu", { name: "Forecasting and measurement tools" }).getByRole("menuitem", { name: "Long position", exact: true }).click();
    const b = await plot();
    await page.mouse.click(b.x + b.w * 0.35, b.y + b.h * 0.55);
    await expect.poll(async () => (await storedTypes()).at(-1)).toBe("long");
    const id = await selectNewest("long");
    const before = JSON.stringify(await drawingOf(id));
    await styleBar().getByRole("button", { name: "Drawing settings" }).click();
    const dialog = page.getByRole("dialog", { name: "Long position settings" });
    await dialog.waitFor();
    expect(await dialog.getByRole("tab").allInnerTexts()).toEqual(["Inputs", "Style", "Coordinates", "Visibility"]);
    expect(await dialog.getByRole("tab", { name: "Inputs" }).getAttribute("aria-selected")).toBe("true");
    // the symbol's contract comes from the terminal: the money figures show once it is in
    await dialog.getByText("One pip, one lot").waitFor();

    await dialog.getByRole("textbox", { name: "Account size" }).fill("10000");
    await expect.poll(async () => (await drawingOf(id))!.style).toMatchObject({ account: 10000, sizeBy: "lots" });
    const risk = dialog.getByRole("textbox", { name: "Risk in percent" });
    await risk.fill("1");
    await expect.poll(async () => (await drawingOf(id))!.style).toMatchObject({ risk: 1, sizeBy: "risk" });
    await expect.poll(() => dialog.locator(".position-figures").innerText()).toContain("from the risk");
    // an emptied risk field counts as cleared, so the size goes back to fixed lots
    await risk.fill("");
    await expect.poll(async () => (await drawingOf(id))!.style.sizeBy).toBe("lots");
    expect((await drawingOf(id))!.style.risk).toBeUndefined();
    await risk.press("Tab");
    expect(await risk.inputValue()).toBe("");

    const entry = (await drawingOf(id))!.points[0]!.p;
    const pips = dialog.getByRole("textbox", { name: "Target, in pips" });
    await pips.fill("20");
    await expect.poll(async () => (await drawingOf(id))!.points[2]!.p).toBeGreaterThan(entry);
    await pips.press("Tab");
    expect(Number(await pips.inputValue())).toBeCloseTo(20, 1);
    await expect.poll(() => dialog.locator(".position-figures").innerText()).toContain("20.0 pips");
    await shoot("settings-inputs", async () => {
      if (!(await dialog.isVisible())) await styleBar().getByRole("button", { name: "Drawing settings" }).click();
      await dialog.getByText("One pip, one lot").waitFor();
    });
    // the pictures in the second theme opened the dialog anew, from the figures above
    await dialog.getByRole("textbox", { name: "Account size" }).fill("5000");
    await expect.poll(async () => (await drawingOf(id))!.style.account).toBe(5000);
    const kept = JSON.stringify(await drawingOf(id));
    expect(kept).not.toBe(before);
    await dialog.getByRole("button", { name: "OK" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(JSON.stringify(await drawingOf(id))).toBe(kept);
    await clickEmpty();
    await page.keyboard.press("Control+z");
    await expect.poll(async () => JSON.stringify(await drawingOf(id))).toBe(before);
  });

  it("saves the look as a template of its tool, applies it and removes it from the style bar's menu", async () => {
    const id = await selectNewest("rect");
    const templates = () => stored("zentavira.drawing-templates.v1") as Promise<Record<string, { name: string; style: { color: string } }[]> | null>;
    await styleBar().getByRole("button", { name: "Line colour" }).click();
    await page.getByRole("dialog", { name: "Line colour" }).getByRole("button", { name: "Colour #ff9800" }).first().click();
    await page.keyboard.press("Escape");
    await expect.poll(async () => (await drawingOf(id))!.style.color).toBe("#ff9800");

    const menuButton = styleBar().getByRole("button", { name: "Templates for rectangle" });
    await menuButton.click();
    await page.getByRole("menuitem", { name: "Save this look as a template" }).click();
    const naming = page.getByRole("dialog", { name: "Save a rectangle template" });
    const nameField = naming.getByRole("textbox", { name: "Name" });
    // the field first, then the hint, then Cancel and the action; a name of at most 60 characters
    expect(await naming.locator("input, .prompt-hint, button").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label") ?? e.textContent!.trim()))).toEqual([
      "Close",
      "Name",
      "The colour, width, line style and fill are saved. Pick the template later from this menu.",
      "Cancel",
      "Save",
    ]);
    expect([await nameField.getAttribute("maxlength"), await nameField.getAttribute("autocomplete"), await nameField.getAttribute("spellcheck")]).toEqual([
      "60",
      "off",
      "false",
    ]);
    // keys typed in it go no further than the dialog
    await page.evaluate(() => {
      const w = window as unknown as { keysBehind: string[] };
      w.keysBehind = [];
      document.addEventListener("keydown", (ev) => w.keysBehind.push(ev.key));
    });
    await nameField.pressSequentially("Box");
    await nameField.press("Delete");
    expect(await page.evaluate(() => (window as unknown as { keysBehind: string[] }).keysBehind)).toEqual([]);
    // Cancel saves nothing
    await naming.getByRole("button", { name: "Cancel" }).click();
    await naming.waitFor({ state: "detached" });
    expect((await templates())?.rect ?? []).toEqual([]);
    await menuButton.click();
    await page.getByRole("menuitem", { name: "Save this look as a template" }).click();
    await nameField.fill("Orange box");
    await naming.getByRole("button", { name: "Save" }).click();
    await naming.waitFor({ state: "detached" });
    await expect.poll(async () => (await templates())?.rect?.map((t) => [t.name, t.style.color])).toEqual([["Orange box", "#ff9800"]]);

    await styleBar().getByRole("button", { name: "Line colour" }).click();
    await page.getByRole("dialog", { name: "Line colour" }).getByRole("button", { name: "Colour #2962ff" }).first().click();
    await page.keyboard.press("Escape");
    await expect.poll(async () => (await drawingOf(id))!.style.color).toBe("#2962ff");

    const menu = page.getByRole("menu", { name: "Templates for rectangle" });
    await shoot("style-bar-templates", async () => {
      if (await menu.isVisible()) return;
      if (!(await styleBar().isVisible())) await selectNewest("rect");
      await menuButton.click();
      await menu.waitFor();
    });
    expect(await menu.getByRole("menuitem").allInnerTexts()).toEqual([
      expect.stringContaining("Orange box"),
      expect.stringContaining("Save this look as a template"),
      expect.stringContaining("Apply the tool's default look"),
      expect.stringContaining('Remove "Orange box"'),
    ]);
    await menu.getByRole("menuitem", { name: "Orange box", exact: true }).click();
    await expect.poll(async () => (await drawingOf(id))!.style.color).toBe("#ff9800");

    await menuButton.click();
    await page.getByRole("menuitem", { name: 'Remove "Orange box"' }).click();
    await expect.poll(async () => (await templates())?.rect ?? []).toEqual([]);
  });

  it("a right click on a drawing opens its menu: lock, alert, clone, order, settings and hide", async () => {
    // without the magnet the line lies where it is clicked, and the right click finds it there
    const magnet = toolbar().getByRole("button", { name: "Magnet", exact: true });
    if ((await magnet.getAttribute("aria-pressed")) === "true") await magnet.click();
    await expect.poll(() => magnet.getAttribute("aria-pressed")).toBe("false");
    await page.keyboard.press("Alt+h");
    const b = await plot();
    const at = { x: b.x + b.w * 0.25, y: b.y + b.h * 0.8 };
    await page.mouse.click(at.x, at.y);
    await expect.poll(async () => (await storedTypes()).at(-1)).toBe("hline");
    const line = (await drawings()).at(-1)!;
    await clickEmpty();

    const menu = page.locator(".context-menu");
    await page.mouse.click(at.x, at.y, { button: "right" });
    await menu.waitFor();
    const names = async () => (await menu.locator(":scope > .menu > .menu-item").allInnerTexts()).map((t) => t.split("\n")[0]!.trim());
    expect(await names()).toEqual([
      "Visual order",
      "Visibility on intervals",
      "Add an alert on horizontal line",
      "Clone",
      "Copy",
      "Lock",
      "Hide",
      "Remove",
      "Settings...",
    ]);
    await shoot("drawing-menu", async () => {
      if (await menu.isVisible()) return;
      await page.mouse.click(at.x, at.y, { button: "right" });
      await menu.waitFor();
    });
    await menu.getByRole("menuitem", { name: "Lock" }).click();
    await expect.poll(async () => (await drawingOf(line.id))!.locked).toBe(true);
    await page.mouse.click(at.x, at.y, { button: "right" });
    await menu.getByRole("menuitem", { name: "Unlock" }).click();
    await expect.poll(async () => (await drawingOf(line.id))!.locked).toBe(false);

    // Settings... opens the drawing's dialog
    await page.mouse.click(at.x, at.y, { button: "right" });
    await menu.getByRole("menuitem", { name: "Settings..." }).click();
    const dialog = page.getByRole("dialog", { name: "Horizontal line settings" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "OK" }).click();
    await dialog.waitFor({ state: "detached" });

    // a clone is added on top and selected; "Send to back" from the style bar's short menu puts it first
    const count = (await drawings()).length;
    await page.mouse.click(at.x, at.y, { button: "right" });
    await menu.getByRole("menuitem", { name: "Clone" }).click();
    await expect.poll(async () => (await drawings()).length).toBe(count + 1);
    const clone = (await drawings()).at(-1)!;
    expect(clone.id).not.toBe(line.id);
    expect(clone.type).toBe("hline");
    const more = styleBar().getByRole("button", { name: "More: order, visibility, clone, copy, hide" });
    await more.click();
    await page.getByRole("menuitem", { name: "Visual order" }).click();
    await page.getByRole("menuitem", { name: "Send to back" }).click();
    await expect.poll(async () => (await drawings())[0]!.id).toBe(clone.id);

    // the alert is one price alert named after the line, and the alerts panel shows it
    await page.mouse.click(at.x, at.y, { button: "right" });
    await menu.getByRole("menuitem", { name: "Add an alert on horizontal line" }).click();
    await expect
      .poll(async () => ((await stored("zentavira.alerts.v1")) as { price: number; name: string; condition: string }[] | null)?.map((a) => [a.name, a.condition, a.price]))
      .toEqual([["Horizontal line", "cross", line.points[0]!.p]]);
    await page.locator(".side-panel.panel-alerts").getByText("Horizontal line").waitFor();

    // "Hide" from the short menu: the selection goes with it, the drawing stays listed
    await page.getByRole("button", { name: "Objects", exact: true }).click();
    await objects().waitFor();
    await styleBar().waitFor();
    await more.click();
    expect(await page.getByRole("menuitem", { name: /^Hide/ }).innerText()).toContain("Shown again from Objects");
    await page.getByRole("menuitem", { name: /^Hide/ }).click();
    await styleBar().waitFor({ state: "detached" });
    await expect.poll(async () => (await drawingOf(line.id))!.hidden).toBe(true);
    expect(await objects().locator(".drawing-row.muted").count()).toBe(1);
  });

  it("the style bar's text field is one undo step, and its labels, lots and alert buttons change a position", async () => {
    await page.keyboard.press("Alt+x");
    await clickAt([0.15, 0.3]);
    await expect.poll(async () => (await storedTypes()).at(-1)).toBe("text");
    const textId = await selectNewest("text");
    const field = styleBar().getByRole("textbox", { name: "Text" });
    expect(await field.getAttribute("placeholder")).toBe("Text");
    const before = (await drawingOf(textId))!.style.text;
    await field.click();
    await page.keyboard.type("Pivot");
    await expect.poll(async () => (await drawingOf(textId))!.style.text).toBe("Pivot");
    await page.keyboard.press("Enter");
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(false);
    await shoot("style-bar-text", async () => {
      if (!(await styleBar().isVisible())) await selectNewest("text");
    });
    // the whole caption goes with one undo
    await clickEmpty();
    await page.keyboard.press("Control+z");
    await expect.poll(async () => (await drawingOf(textId))?.style.text).toBe(before);

    // a position sized by lots: labels, lot size and its two alerts, from the bar
    const id = await selectNewest("long");
    const labels = styleBar().getByRole("button", { name: "Hide the price labels" });
    expect(await labels.getAttribute("aria-pressed")).toBe("true");
    await labels.click();
    await expect.poll(async () => (await drawingOf(id))!.style.labels).toBe(false);
    await styleBar().getByRole("button", { name: "Show the price labels" }).click();
    await expect.poll(async () => (await drawingOf(id))!.style.labels).toBe(true);
    const lots = styleBar().getByRole("textbox", { name: "Lot size" });
    await lots.fill("0");
    await lots.fill("2,5");
    await expect.poll(async () => (await drawingOf(id))!.style.lots).toBe(2.5);
    await lots.press("Tab");

    const alert = styleBar().getByRole("button", { name: "Add alert" });
    expect(await alert.getAttribute("title")).toBe("Add an alert on each of its 2 prices");
    const alertsBefore = ((await stored("zentavira.alerts.v1")) as unknown[] | null)?.length ?? 0;
    await alert.click();
    const p = (await drawingOf(id))!.points;
    await expect
      .poll(async () => ((await stored("zentavira.alerts.v1")) as { name: string; price: number }[]).slice(alertsBefore).map((a) => [a.name, a.price]))
      .toEqual([
        ["Target", p[2]!.p],
        ["Stop", p[3]!.p],
      ]);
    await page.locator(".side-panel.panel-alerts").waitFor();
    await page.getByRole("button", { name: "Objects", exact: true }).click();
  });

  it("in a layout of two charts the style bar shows over the active chart, and moves with it", async () => {
    const chooseLayout = async (name: string, panes: number) => {
      await page.getByRole("button", { name: "Chart layout" }).click();
      await page.getByRole("menuitemradio", { name }).click();
      await expect.poll(() => page.locator(".chart-grid:not(.hidden) .chart-pane").count()).toBe(panes);
    };
    await chooseLayout("Two side by side", 2);
    const panes = page.locator(".chart-grid:not(.hidden) .chart-pane");
    const right = (await panes.nth(1).boundingBox())!;
    // a horizontal line drawn on the right chart, which it selects
    await page.mouse.click(right.x + right.width * 0.5, right.y + right.height * 0.5);
    await page.keyboard.press("Alt+h");
    await page.mouse.click(right.x + right.width * 0.4, right.y + right.height * 0.45);
    await expect.poll(async () => (await storedTypes()).at(-1)).toBe("hline");
    await styleBar().waitFor();
    await shoot("style-bar-two-charts", async () => {
      if (await styleBar().isVisible()) return;
      await page.mouse.click(right.x + right.width * 0.4, right.y + right.height * 0.45);
      await styleBar().waitFor();
    });
    const inside = async (pane: { x: number; width: number }) => {
      const bar = (await styleBar().boundingBox())!;
      return bar.x >= pane.x && bar.x + bar.width <= pane.x + pane.width;
    };
    expect(await inside(right)).toBe(true);

    // the same drawing selected on the left chart: the bar goes over there
    const left = (await panes.nth(0).boundingBox())!;
    await page.mouse.click(left.x + left.width * 0.5, left.y + left.height * 0.9);
    const id = await selectNewest("hline");
    expect((await drawingOf(id))!.type).toBe("hline");
    await expect.poll(() => inside(left)).toBe(true);
    expect(await styleBar().count()).toBe(1);
    await chooseLayout("One chart", 1);
  });
});

