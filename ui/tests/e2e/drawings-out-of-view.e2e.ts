// A chart keeps what it knows of where each drawing may paint from frame to frame, and leaves out
// those that paint nothing in the plot. In Debian's Chromium, with a drawing of every tool on one
// chart: after scrolls that take the drawings out of view and back, drawings moved in place, and
// older bars arriving, it shows what a chart made afresh with the same bars, view and drawings
// shows, pixel for pixel.

import { beforeEach, describe, expect, it } from "vitest";
import { useDrawingPage } from "./drawing-pictures";

describe("drawings out of view", () => {
  const pages = useDrawingPage();
  const differing = (a: string, b: string) => pages.goldens().evaluate(async ([x, y]) => (await window.goldens.diff(x as string, y as string, 0)).differing, [a, b] as const);
  /** The chart's picture against one made afresh; and how far it is from showing no drawings. */
  async function compare(): Promise<{ differing: number; drawn: number }> {
    const r = await pages.page().evaluate(() => window.drawingsOutOfView.compare());
    return { differing: await differing(r.kept, r.fresh), drawn: await differing(r.kept, r.none) };
  }

  beforeEach(async () => {
    expect(await pages.page().evaluate(() => window.drawingsOutOfView.showAll())).toBeGreaterThan(80);
  });

  it.each([
    ["scrolled far back, the drawings out of view", [300]],
    ["scrolled back and forth in steps", [40, 80, 120, -60, -180, 25]],
    ["scrolled far back and back again", [300, -300]],
  ])("%s, it shows what a chart made afresh shows", async (_name, steps) => {
    for (const bars of steps) {
      await pages.page().evaluate((b) => window.drawingsOutOfView.scroll(b), bars);
      expect((await compare()).differing, `after ${bars} bars`).toBe(0);
    }
  });

  it("drawings moved in place into view from far back are painted, and out of view again left out", async () => {
    await pages.page().evaluate(() => window.drawingsOutOfView.scroll(300));
    const out = await compare();
    expect(out.differing).toBe(0);
    for (const index of [0, 9, 14, 40]) await pages.page().evaluate((i) => window.drawingsOutOfView.move(i, -300), index);
    const moved = await compare();
    expect(moved.differing).toBe(0);
    expect(moved.drawn).toBeGreaterThan(out.drawn);
    for (const index of [0, 9, 14, 40]) await pages.page().evaluate((i) => window.drawingsOutOfView.move(i, 300), index);
    expect(await compare()).toEqual(out);
  });

  it("after older bars arrive, the drawings are placed on the bars they are drawn on", async () => {
    await pages.page().evaluate(() => window.drawingsOutOfView.newest(150));
    const before = await compare();
    expect(before.differing).toBe(0);
    expect(before.drawn).toBeGreaterThan(0);
    await pages.page().evaluate(() => window.drawingsOutOfView.history());
    expect((await compare()).differing).toBe(0);
  });
});
