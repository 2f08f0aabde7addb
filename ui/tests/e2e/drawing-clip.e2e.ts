// Lines the drawing kit cuts to the plot before stroking look as the whole lines do, in Chromium:
// dashed lines starting or ending far out of sight keep every dash in sight where it was, and
// every tool drawn dashed with its points far out of the plot paints the pixels it painted whole.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, openTestPage } from "./harness";
import type { Compared, LineCase } from "./pages/drawing-clip";

let browser: Browser;
let page: Page;

beforeAll(async () => {
  browser = await launchChromium();
  page = await openTestPage(browser, "drawing-clip", "drawingClip", { viewport: { width: 400, height: 300 }, deviceScaleFactor: 1 });
});

afterAll(async () => {
  await browser?.close();
});

/**
 * A cut line keeps its dash phase; the dashes in sight may still move by a small part of a pixel,
 * as the canvas works out where each dash falls in single precision from the line's ends and
 * length (the whole line's own dashes are that far from where exact sums would put them). A lost
 * phase moves dash ends by whole pixels, far beyond this.
 */
const NEAR = { worst: 64, share: 0.03 };

function near(r: Compared): string {
  return r.worst <= NEAR.worst && r.plain <= NEAR.share * r.painted ? "" : `${r.plain} of ${r.painted} px differ plainly, worst ${r.worst}`;
}

describe("lines cut to the plot", () => {
  // A line wholly out of sight is not stroked; one only its cap reaches into sight is kept whole.
  const cases: [string, LineCase, "same" | "near"][] = [
    ["a dashed line ending far below the plot", { a: { x: 300, y: 50 }, b: { x: 700, y: 9_000 }, dash: [5, 4] }, "near"],
    ["a steep dashed line leaving past the plot's corner", { a: { x: -5, y: 60 }, b: { x: 80, y: -4_000 }, dash: [6, 4], width: 2, cap: "butt" }, "near"],
    ["a dashed fan line from a point in sight", { a: { x: 420, y: 250 }, b: { x: 6_000, y: -1_900 }, dash: [7, 3, 2], offset: 2.25 }, "near"],
    ["a solid line far out of sight", { a: { x: -900, y: 500 }, b: { x: 2_000, y: 3_000 }, dash: [] }, "same"],
    ["a dashed line out of sight but for its cap", { a: { x: -300, y: -1 }, b: { x: 1_300, y: -1 }, dash: [6, 4], width: 3 }, "same"],
    ["a level dashed line from far left to far right", { a: { x: -12_345.6, y: 200.5 }, b: { x: 15_000, y: 200.5 }, dash: [4, 4], width: 1 }, "near"],
    ["a dashed ray starting far left of the plot", { a: { x: -5_000, y: 390 }, b: { x: 450, y: 120 }, dash: [6, 4] }, "near"],
    ["a dotted line through the plot, both ends far out", { a: { x: -3_000, y: -2_000 }, b: { x: 4_000, y: 2_600 }, dash: [2, 3] }, "near"],
    ["an odd dash list with an offset, wide and square", { a: { x: 8_000, y: 100 }, b: { x: -6_000, y: 310 }, dash: [7, 3, 2], offset: 5.5, width: 3, cap: "square" }, "near"],
  ];

  it.each(cases)("%s paints as the whole line does", async (_name, k, how) => {
    const [r] = await page.evaluate((c) => window.drawingClip.lines([c]), k);
    if (how === "same") expect(r!.differing, `worst difference ${r!.worst}`).toBe(0);
    else expect(near(r!)).toBe("");
  });

  it("a line in sight is painted", async () => {
    const [r] = await page.evaluate((c) => window.drawingClip.lines([c]), cases[6]![1]);
    expect(r!.painted).toBeGreaterThan(100);
  });
});

describe("tools drawn dashed with their points far out of the plot", () => {
  const spreads: [string, [number, number][]][] = [
    ["points far left and right", [[-600, 160], [900, 40], [-200, 60], [1_400, 150]]],
    ["points near the plot and far above", [[40, 300], [90, 104], [150, 96], [70, 102]]],
  ];

  it.each(spreads)("%s: every tool paints as with whole lines", async (_name, points) => {
    const list = await page.evaluate((p) => window.drawingClip.tools(p), points);
    expect(list.length).toBeGreaterThan(60);
    const changed = list.filter((t) => near(t.compared)).map((t) => `${t.type}: ${near(t.compared)}`);
    expect(changed).toEqual([]);
    // The spreads leave something of most tools in sight.
    expect(list.filter((t) => t.compared.painted > 50).length).toBeGreaterThan(list.length / 2);
  });
});
