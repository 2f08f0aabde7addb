// The further shape, text, volume and forecasting tools in Debian's Chromium: a golden picture per
// tool (dark and light theme, not selected and selected) on the fixture bars of the drawing tools'
// page, and hit tests read off the painted pixels. Regenerate the pictures with
// `npm run e2e:update-drawing-goldens-shapes`, then look at each changed one before committing it
// (the signpost's pin and the sticker must show colour emoji).

import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { pictureChecks, png, useDrawingPage } from "./drawing-pictures";
import { E2eRun, findBinaries, ORIGIN, UI_DIR } from "./harness";

const GOLDEN_DIR = resolve(import.meta.dirname, "drawing-goldens-shapes");

const SHAPE_TOOLS = [
  "avwap", "vprofile", "avprofile", "highlighter", "arrowmarker", "arrowup", "arrowdown", "rotrect", "path", "polyline",
  "circle", "arc", "curve", "dcurve", "note", "pricenote", "callout", "comment", "signpost", "flag", "sticker", "sector",
  "forecast", "table", "ghostfeed", "barspattern", "image",
];

describe("further shape, text, volume and forecasting tools in the browser", () => {
  const pages = useDrawingPage();

  beforeAll(async () => {
    // The image tool's picture is decoded before any picture is taken.
    await pages.page().evaluate(() => window.drawingShapes.pictureReady());
  });

  it("sketches every one of these tools, in catalogue order", async () => {
    expect(await pages.page().evaluate(() => window.drawingShapes.types)).toEqual(SHAPE_TOOLS);
    expect(await pages.page().evaluate(() => window.drawingShapes.builtInOrder)).toEqual(SHAPE_TOOLS);
  });

  pictureChecks(pages, SHAPE_TOOLS, GOLDEN_DIR);
});

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] main-window shape tool tests skipped: ${reason}`);

const ARTIFACTS = join(UI_DIR, "test-artifacts", "drawing-tools-shapes");
const DRAWINGS_PREFIX = "zentavira.drawings.v1:";

describe.skipIf(!found)("further tools in the main window", () => {
  let run: E2eRun;
  let context: BrowserContext;
  let page: Page;

  const plot = async () => {
    const box = (await page.locator(".chart-grid:not(.hidden) .chart-host canvas").last().boundingBox())!;
    return { x: box.x, y: box.y, w: box.width, h: box.height };
  };
  const toolbar = () => page.getByRole("toolbar", { name: "Drawing tools" });

  /** The drawings of the one symbol drawn on, in store order. */
  const storedDrawings = () =>
    page.evaluate((prefix) => {
      for (let i = 0; i < localStorage.length; i++) {
        const k = localStorage.key(i)!;
        if (k.startsWith(prefix)) return JSON.parse(localStorage.getItem(k)!) as { type: string; points: unknown[]; style: { image?: string } }[];
      }
      return [];
    }, DRAWINGS_PREFIX);

  const pick = async (group: string, tool: string) => {
    await toolbar().getByRole("button", { name: `${group}: all tools` }).click();
    const menu = page.getByRole("menu", { name: group });
    await menu.waitFor();
    await menu.getByRole("menuitem", { name: tool, exact: true }).click();
    await menu.waitFor({ state: "detached" });
  };

  /** A PNG of w × h made by the page's canvas. */
  const pngOf = async (w: number, h: number) =>
    png(
      await page.evaluate(
        ([pw, ph]) => {
          const c = document.createElement("canvas");
          c.width = pw!;
          c.height = ph!;
          const x = c.getContext("2d")!;
          x.fillStyle = "#2b6cb0";
          x.fillRect(0, 0, pw!, ph!);
          x.fillStyle = "#f6ad55";
          x.fillRect(pw! / 4, ph! / 4, pw! / 2, ph! / 2);
          return c.toDataURL("image/png");
        },
        [w, h],
      ),
    );

  beforeAll(async () => {
    run = await E2eRun.start(found!);
    context = await run.newContext();
    page = await context.newPage();
    await page.setViewportSize({ width: 1400, height: 820 });
    await page.goto(`${ORIGIN}/index.html`);
    await page.waitForSelector(".drawing-toolbar");
    await page.waitForSelector(".chart-grid:not(.hidden) .legend-values", { timeout: 30_000 });
  });

  afterEach(async (ctx) => {
    if (ctx.task.result?.state !== "fail") return;
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, `failed-${ctx.task.name.replace(/\W+/g, "-")}.png`) }).catch(() => {});
  });

  afterAll(async () => {
    await run?.stop();
  });

  it("an anchored VWAP is picked from its fly-out and placed with one click", async () => {
    await pick("Forecasting and measurement tools", "Anchored VWAP");
    const b = await plot();
    await page.mouse.click(b.x + b.w * 0.3, b.y + b.h * 0.5);
    await expect.poll(async () => (await storedDrawings()).map((d) => d.type)).toEqual(["avwap"]);
  });

  it("an image is placed, its settings open for a picture, and a chosen picture is kept smaller as WebP", async () => {
    await pick("Annotation tools", "Image");
    const b = await plot();
    await page.mouse.click(b.x + b.w * 0.2, b.y + b.h * 0.2);
    const dialog = page.getByRole("dialog", { name: "Image settings" });
    await dialog.waitFor();
    const image = async () => (await storedDrawings()).find((d) => d.type === "image");
    expect((await image())!.points).toHaveLength(2);

    // A file that is not a picture: the error shows and nothing is kept.
    const notPicture = page.waitForEvent("filechooser");
    await dialog.getByRole("button", { name: "Choose a picture" }).click();
    await (await notPicture).setFiles({ name: "notes.png", mimeType: "image/png", buffer: Buffer.from("not a picture") });
    await dialog.getByRole("alert").filter({ hasText: "That file could not be read as a picture." }).waitFor();

    const chooser = page.waitForEvent("filechooser");
    await dialog.getByRole("button", { name: "Choose a picture" }).click();
    await (await chooser).setFiles({ name: "wide.png", mimeType: "image/png", buffer: await pngOf(1280, 720) });
    await dialog.getByRole("button", { name: "Choose another" }).waitFor();
    expect(await dialog.getByRole("alert").count()).toBe(0);
    await dialog.getByRole("button", { name: "OK" }).click();
    await dialog.waitFor({ state: "detached" });

    await expect.poll(async () => (await image())?.style.image?.slice(0, 16)).toBe("data:image/webp;");
    const size = await page.evaluate(async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    }, (await image())!.style.image!);
    expect(size).toEqual([640, 360]);
    // A picture of the window with the drawing, to look at after a change.
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, "image-in-main-window.png"), animations: "disabled" });
  });
});
