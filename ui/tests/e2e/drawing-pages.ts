// Shared by the drawing tools' golden tests: builds and opens the drawing tools' test page with
// the chart goldens' comparison page beside it, and compares a tool's picture with its golden.

import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import type { Browser, Page } from "playwright-core";
import { launchChromium, ORIGIN, servePages, UI_DIR } from "./harness";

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
  /** The drawing tools' page. */
  page: Page;
  /** Compares the tool's picture with its golden in `dir` (writing it when asked to, or when there is none). */
  checkGolden(type: string): Promise<void>;
  close(): Promise<void>;
}

export async function openDrawingPages(goldenDir: string, name: string): Promise<DrawingPages> {
  // Built outside the tree so nothing of it can be committed by accident.
  const dist = mkdtempSync(join(tmpdir(), `zv-${name}-page-`));
  let browser: Browser | null = null;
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
  const page = await context.newPage();
  await page.goto(`${ORIGIN}/tests/e2e/pages/drawing-tools.html`);
  await page.waitForFunction(() => "drawingTools" in window && "drawingShapes" in window);
  // The chart goldens' page does the pixel comparison.
  const goldens = await context.newPage();
  await goldens.goto(`${ORIGIN}/tests/e2e/pages/chart-goldens.html`);
  await goldens.waitForFunction(() => "goldens" in window);
  const failures = mkdtempSync(join(tmpdir(), `zv-${name}-goldens-`));
  mkdirSync(goldenDir, { recursive: true });

  const checkGolden = async (type: string) => {
    const actual = await page.evaluate((t) => window.drawingTools.render(t), type);
    const file = join(goldenDir, `${type}.png`);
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
    if (!d.sameSize) throw new Error(`The picture of ${type} changed size`);
    if (d.differing > PIXEL_SHARE * d.total) throw new Error(`${d.differing} changed pixels of ${type} (pictures in ${failures})`);
  };

  return {
    page,
    checkGolden,
    close: async () => {
      await browser?.close();
      rmSync(dist, { recursive: true, force: true });
    },
  };
}
