// The further line, Fibonacci, Gann, pattern and cycle tools: a golden picture of each in Debian's
// Chromium (dark and light theme, not selected and selected), hit tests read off the painted
// pixels, their handles; and one of them picked from the main window's drawing toolbar and drawn
// against the real core. Regenerate the pictures with `npm run e2e:update-drawing-goldens-lines`,
// then look at each changed one before committing it.

import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { pictureChecks, useDrawingPage } from "./drawing-pictures";
import { E2eRun, findBinaries, ORIGIN, UI_DIR } from "./harness";

const GOLDEN_DIR = resolve(import.meta.dirname, "drawing-goldens-lines");

const LINE_TOOLS = [
  "infoline", "angle", "regression", "flattop", "disjoint", "pitchfork", "schiff", "modschiff", "insidefork", "fibchannel",
  "fibtime", "fibfan", "fibtrendtime", "fibcircles", "fibarcs", "fibspiral", "pitchfan", "gannbox", "gannfan", "xabcd",
  "cypher", "headshoulders", "abcd", "tripattern", "threedrives", "elliott5", "elliottabc", "elliotttri", "elliottwxy",
  "elliottwxyxz", "cyclic", "timecycles", "sine", "fibwedge", "gannsquare",
];

describe("further line tools in the browser", () => {
  const pages = useDrawingPage();

  it("has a sketch of every one of these tools, each built", async () => {
    const { types, builtInOrder } = await pages.page().evaluate(() => ({ types: window.drawingTools.types, builtInOrder: window.drawingTools.builtInOrder }));
    for (const t of LINE_TOOLS) {
      expect(types, t).toContain(t);
      expect(builtInOrder, t).toContain(t);
    }
  });

  pictureChecks(pages, LINE_TOOLS, GOLDEN_DIR);
});

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] further line tools in the main window skipped: ${reason}`);

describe.skipIf(!found)("further line tools in the main window", () => {
  let run: E2eRun;
  let page: Page;
  const ARTIFACTS = join(UI_DIR, "test-artifacts", "drawing-tools-lines");

  beforeAll(async () => {
    run = await E2eRun.start(found!);
    page = await (await run.newContext()).newPage();
    await page.setViewportSize({ width: 1400, height: 820 });
    await page.goto(`${ORIGIN}/index.html`);
    await page.waitForSelector(".drawing-toolbar");
    await page.waitForSelector(".chart-grid:not(.hidden) .legend-values", { timeout: 30_000 });
  });

  afterAll(async () => {
    await run?.stop();
  });

  /** The types of the drawings of the one symbol drawn on, in store order. */
  const storedTypes = () =>
    page.evaluate(() => {
      for (let i = 0; i < localStorage.length; i++) {
        const k = localStorage.key(i)!;
        if (k.startsWith("zentavira.drawings.v1:")) return (JSON.parse(localStorage.getItem(k)!) as { type: string }[]).map((d) => d.type);
      }
      return [] as string[];
    });

  it("picks the pitchfork from the trend tools' fly-out, draws it with three clicks and picks it by its lines", async () => {
    const toolbar = page.getByRole("toolbar", { name: "Drawing tools" });
    await toolbar.getByRole("button", { name: "Trend tools: all tools" }).click();
    const menu = page.getByRole("menu", { name: "Trend tools" });
    await menu.waitFor();
    for (const name of ["Info line", "Trend angle", "Regression trend", "Flat top or bottom", "Disjoint channel", "Schiff pitchfork", "Inside pitchfork"]) {
      expect(await menu.getByRole("menuitem", { name, exact: true }).count(), name).toBe(1);
    }
    await menu.getByRole("menuitem", { name: "Pitchfork", exact: true }).click();
    await menu.waitFor({ state: "detached" });
    expect(await toolbar.getByRole("button", { name: "Pitchfork", exact: true }).getAttribute("aria-pressed")).toBe("true");

    const box = (await page.locator(".chart-grid:not(.hidden) .chart-host canvas").last().boundingBox())!;
    await page.mouse.click(box.x + box.width * 0.3, box.y + box.height * 0.5);
    await page.mouse.click(box.x + box.width * 0.45, box.y + box.height * 0.3);
    await page.mouse.click(box.x + box.width * 0.5, box.y + box.height * 0.65);
    await expect.poll(storedTypes).toEqual(["pitchfork"]);
    await expect.poll(() => toolbar.getByRole("button", { name: "Crosshair" }).getAttribute("aria-pressed")).toBe("true");
    // The new drawing is selected; a click beside it lets it go, and one on its painted handle line
    // (what the chart recorded while painting it) picks it again.
    const styleBar = page.getByRole("toolbar", { name: "Drawing style" });
    await styleBar.waitFor();
    await page.mouse.click(box.x + box.width * 0.9, box.y + box.height * 0.95);
    await styleBar.waitFor({ state: "detached" });
    await page.mouse.click(box.x + box.width * 0.375, box.y + box.height * 0.4);
    await styleBar.waitFor();
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, "pitchfork.png"), animations: "disabled" });
  });
});
