// The drawing tools in Debian's Chromium: a golden picture per tool (dark and light theme, not
// selected and selected) on fixed fixture bars, and hit tests read off the painted pixels.
// Regenerate the pictures with `npm run e2e:update-drawing-goldens`, then look at each changed
// one before committing it.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { openDrawingPages, type DrawingPages } from "./drawing-pages";

const GOLDEN_DIR = resolve(import.meta.dirname, "drawing-goldens");

const BASE_TOOLS = [
  "trend", "ray", "extended", "hline", "hray", "vline", "cross", "arrow", "channel", "fib", "fibext", "rect", "ellipse",
  "triangle", "brush", "long", "short", "measure", "pricerange", "daterange", "text", "pricelabel",
];

describe("drawing tools in the browser", () => {
  let pages: DrawingPages;
  let page: Page;

  beforeAll(async () => {
    pages = await openDrawingPages(GOLDEN_DIR, "drawing");
    page = pages.page;
  });

  afterAll(async () => {
    await pages?.close();
  });

  it("pictures and checks every tool built so far", async () => {
    expect(await page.evaluate(() => window.drawingTools.types)).toEqual(BASE_TOOLS);
    expect(await page.evaluate(() => window.drawingTools.builtInOrder)).toEqual(BASE_TOOLS);
  });

  it.each(BASE_TOOLS)("%s matches its golden picture", async (type) => {
    await pages.checkGolden(type);
  });

  it.each(BASE_TOOLS)("%s: its painted pixels hit, and pixels 7 px clear of them miss", async (type) => {
    const r = await page.evaluate((t) => window.drawingTools.hitCheck(t), type);
    expect(r.painted).toBeGreaterThan(20);
    expect(r.far).toBeGreaterThan(1_000);
    expect(r.paintedMisses, "painted pixels that miss").toEqual([]);
    expect(r.farHits, "clear pixels that hit").toEqual([]);
  });

  it.each(BASE_TOOLS)("%s: each handle answers at its centre and not 6 px past its circle", async (type) => {
    const r = await page.evaluate((t) => window.drawingTools.handleCheck(t), type);
    expect(r.handles).toBeGreaterThan(0);
    expect(r.wrong).toEqual([]);
  });
});
