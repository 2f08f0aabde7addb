// The drawing tools' test page in Debian's Chromium and the checks every tool gets on it: a golden
// picture (dark and light theme, not selected and selected) on fixed fixture bars, hit tests read
// off the painted pixels, and its handles. Each file of tools keeps its pictures in its own folder.

import { afterAll, beforeAll, expect, it } from "vitest";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { launchChromium, openTestPage } from "./harness";

const UPDATE = process.env.ZV_UPDATE_GOLDENS === "1";
const CHANNEL_TOLERANCE = 24;
const PIXEL_SHARE = 0.002;

export const png = (dataUrl: string) => Buffer.from(dataUrl.slice(dataUrl.indexOf(",") + 1), "base64");

function writeAtomic(file: string, data: Buffer): void {
  const tmp = `${file}.${process.pid}.tmp`;
  writeFileSync(tmp, data);
  renameSync(tmp, file);
}

export interface DrawingPages {
  /** The tools' page. */
  page(): Page;
  /** The chart goldens' page, which does the pixel comparison. */
  goldens(): Page;
}

/** Builds and opens the tools' page before the file's tests and closes it after them. */
export function useDrawingPage(): DrawingPages {
  let browser: Browser;
  let page: Page;
  let goldens: Page;

  beforeAll(async () => {
    browser = await launchChromium();
    const options = { viewport: { width: 800, height: 960 }, deviceScaleFactor: 1 };
    page = await openTestPage(browser, "drawing-tools", "drawingTools", options);
    goldens = await openTestPage(browser, "chart-goldens", "goldens", options);
  });

  afterAll(async () => {
    await browser?.close();
  });

  return { page: () => page, goldens: () => goldens };
}

/** The golden picture, hit and handle checks of each tool, pictures kept in `goldenDir`. */
export function pictureChecks(pages: DrawingPages, tools: readonly string[], goldenDir: string): void {
  let failures = "";
  beforeAll(() => {
    failures = mkdtempSync(join(tmpdir(), "zv-drawing-goldens-"));
    mkdirSync(goldenDir, { recursive: true });
  });

  it.each(tools)("%s matches its golden picture", async (type) => {
    const actual = await pages.page().evaluate((t) => window.drawingTools.render(t), type);
    const file = join(goldenDir, `${type}.png`);
    if (UPDATE || !existsSync(file)) {
      writeAtomic(file, png(actual));
      if (!UPDATE) throw new Error(`No golden for ${type}; wrote ${file}. Look at it, then run again.`);
      return;
    }
    const golden = `data:image/png;base64,${readFileSync(file).toString("base64")}`;
    const d = await pages.goldens().evaluate(([a, b, t]) => window.goldens.diff(a as string, b as string, t as number), [actual, golden, CHANNEL_TOLERANCE]);
    if (d.differing > PIXEL_SHARE * d.total) {
      writeFileSync(join(failures, `${type}.actual.png`), png(actual));
      if (d.marked) writeFileSync(join(failures, `${type}.diff.png`), png(d.marked));
    }
    expect(d.sameSize, "picture size").toBe(true);
    expect(d.differing, `changed pixels of ${type} (pictures in ${failures})`).toBeLessThanOrEqual(PIXEL_SHARE * d.total);
  });

  it.each(tools)("%s: its painted pixels hit, and pixels 7 px clear of them miss", async (type) => {
    const r = await pages.page().evaluate((t) => window.drawingTools.hitCheck(t), type);
    expect(r.painted).toBeGreaterThan(20);
    expect(r.paintedMisses, "painted pixels that miss").toEqual([]);
    // A tool that records a box is hit anywhere inside it, painted or not.
    const boxed = await pages.page().evaluate(() => window.drawingShapes.boxShapes);
    if (boxed.includes(type)) return;
    expect(r.far).toBeGreaterThan(1_000);
    expect(r.farHits, "clear pixels that hit").toEqual([]);
  });

  it.each(tools)("%s: each handle answers at its centre and not 6 px past its circle", async (type) => {
    const r = await pages.page().evaluate((t) => window.drawingTools.handleCheck(t), type);
    expect(r.handles).toBeGreaterThan(0);
    expect(r.wrong).toEqual([]);
  });
}
