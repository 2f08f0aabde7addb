// The further shape, text, volume and forecasting tools in Debian's Chromium: a golden picture per
// tool (dark and light theme, not selected and selected) on the fixture bars of the drawing tools'
// page, and hit tests read off the painted pixels. Regenerate the pictures with
// `npm run e2e:update-drawing-goldens-shapes`, then look at each changed one before committing it
// (the signpost's pin and the sticker must show colour emoji).

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "vite";
import type { Browser, Page } from "playwright-core";
import { launchChromium, ORIGIN, servePages, UI_DIR } from "./harness";

const GOLDEN_DIR = resolve(import.meta.dirname, "drawing-goldens-shapes");
const UPDATE = process.env.ZV_UPDATE_GOLDENS === "1";
const CHANNEL_TOLERANCE = 24;
const PIXEL_SHARE = 0.002;

const SHAPE_TOOLS = [
  "avwap", "vprofile", "avprofile", "highlighter", "arrowmarker", "arrowup", "arrowdown", "rotrect", "path", "polyline",
  "circle", "arc", "curve", "dcurve", "note", "pricenote", "callout", "comment", "signpost", "flag", "sticker", "sector",
  "forecast", "table", "ghostfeed", "barspattern", "image",
];

const png = (dataUrl: string) => Buffer.from(dataUrl.slice(dataUrl.indexOf(",") + 1), "base64");

function writeAtomic(file: string, data: Buffer): void {
  const tmp = `${file}.${process.pid}.tmp`;
  writeFileSync(tmp, data);
  renameSync(tmp, file);
}

describe("further shape, text, volume and forecasting tools in the browser", () => {
  let browser: Browser;
  let page: Page;
  let goldens: Page;
  let dist = "";
  let failures = "";

  beforeAll(async () => {
    dist = mkdtempSync(join(tmpdir(), "zv-drawing-shapes-page-"));
    await build({
      root: UI_DIR,
      configFile: false,
      logLevel: "warn",
      base: "/",
      build: {
        outDir: dist,
        emptyOutDir: true,
        rollupOptions: {
          input: { tools: join(UI_DIR, "tests/e2e/pages/drawing-tools.html"), diff: join(UI_DIR, "tests/e2e/pages/chart-goldens.html") },
        },
      },
    });
    browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 800, height: 960 }, deviceScaleFactor: 1 });
    await servePages(context, dist);
    page = await context.newPage();
    await page.goto(`${ORIGIN}/tests/e2e/pages/drawing-tools.html`);
    await page.waitForFunction(() => "drawingShapes" in window);
    // The image tool's picture is decoded before any picture is taken.
    await page.evaluate(() => window.drawingShapes.pictureReady());
    goldens = await context.newPage();
    await goldens.goto(`${ORIGIN}/tests/e2e/pages/chart-goldens.html`);
    await goldens.waitForFunction(() => "goldens" in window);
    failures = mkdtempSync(join(tmpdir(), "zv-drawing-shapes-goldens-"));
    mkdirSync(GOLDEN_DIR, { recursive: true });
  });

  afterAll(async () => {
    await browser?.close();
    if (dist) rmSync(dist, { recursive: true, force: true });
  });

  it("sketches every one of these tools, in catalogue order", async () => {
    expect(await page.evaluate(() => window.drawingShapes.types)).toEqual(SHAPE_TOOLS);
    expect(await page.evaluate(() => window.drawingShapes.builtInOrder)).toEqual(SHAPE_TOOLS);
  });

  it.each(SHAPE_TOOLS)("%s matches its golden picture", async (type) => {
    const actual = await page.evaluate((t) => window.drawingTools.render(t), type);
    const file = join(GOLDEN_DIR, `${type}.png`);
    if (UPDATE || !existsSync(file)) {
      writeAtomic(file, png(actual));
      if (!UPDATE) throw new Error(`No golden for ${type}; wrote ${file}. Look at it, then run again.`);
      return;
    }
    const golden = `data:image/png;base64,${readFileSync(file).toString("base64")}`;
    const d = await goldens.evaluate(([a, b, t]) => window.goldens.diff(a as string, b as string, t as number), [actual, golden, CHANNEL_TOLERANCE]);
    if (d.differing > PIXEL_SHARE * d.total) {
      writeFileSync(join(failures, `${type}.actual.png`), png(actual));
      if (d.marked) writeFileSync(join(failures, `${type}.diff.png`), png(d.marked));
    }
    expect(d.sameSize, "picture size").toBe(true);
    expect(d.differing, `changed pixels of ${type} (pictures in ${failures})`).toBeLessThanOrEqual(PIXEL_SHARE * d.total);
  });

  it.each(SHAPE_TOOLS)("%s: its painted pixels hit, and pixels 7 px clear of them miss", async (type) => {
    const r = await page.evaluate((t) => window.drawingTools.hitCheck(t), type);
    const boxed = await page.evaluate(() => window.drawingShapes.boxShapes);
    expect(r.painted).toBeGreaterThan(20);
    expect(r.paintedMisses, "painted pixels that miss").toEqual([]);
    // A tool that records a box is hit anywhere inside it, painted or not.
    if (!boxed.includes(type)) {
      expect(r.far).toBeGreaterThan(1_000);
      expect(r.farHits, "clear pixels that hit").toEqual([]);
    }
  });

  it.each(SHAPE_TOOLS)("%s: each handle answers at its centre and not 6 px past its circle", async (type) => {
    const r = await page.evaluate((t) => window.drawingTools.handleCheck(t), type);
    expect(r.handles).toBeGreaterThan(0);
    expect(r.wrong).toEqual([]);
  });
});
