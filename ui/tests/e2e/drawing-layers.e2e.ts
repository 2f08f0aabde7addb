// The chart keeps its drawings' pixels in layers of their own between frames that change nothing
// they show. In Debian's Chromium, with a drawing of every tool on one chart: what the page shows
// after such frames, after a tick the anchored tools read, after a scroll and after an edit the
// chart is told of, against a frame that paints the drawings afresh.

import { beforeEach, describe, expect, it } from "vitest";
import { useDrawingPage } from "./drawing-pictures";

// Layers are laid over the picture by the page, whose blending of half-covered pixels may differ
// from painting straight onto the picture by a few levels of a channel.
const BLEND_TOLERANCE = 8;

describe("drawing layers in the browser", () => {
  const pages = useDrawingPage();
  const frame = (kind: "kept" | "afresh") => pages.page().evaluate((k) => window.drawingLayers.frame(k), kind);
  /** Pixels whose channels differ by more than `tolerance`. */
  const differing = (a: string, b: string, tolerance: number) =>
    pages.goldens().evaluate(async ([x, y, t]) => (await window.goldens.diff(x as string, y as string, t as number)).differing, [a, b, tolerance] as const);

  beforeEach(async () => {
    const count = await pages.page().evaluate(() => window.drawingLayers.showAll());
    expect(count).toBeGreaterThan(80);
  });

  /** A tick after the layers are filled: what the page then shows, and what it showed before. */
  async function tickOverKeptLayers() {
    await frame("kept");
    await frame("kept");
    // Tick and frame in one go: between two calls from here the page's own animation frame could
    // paint the tick first, and the frame under test would then find nothing left to paint.
    const { before, after, kept } = await pages.page().evaluate(() => {
      const layers = window.drawingLayers;
      const before = layers.drawingsAlone();
      layers.tick(0.9, 60);
      return { before, after: layers.drawingsAlone(), kept: layers.frame("kept") };
    });
    // The tick moves the anchored VWAP and the volume profiles well beyond blending differences.
    expect(await differing(before, after, BLEND_TOLERANCE)).toBeGreaterThan(100);
    expect(kept.layers).toBeGreaterThan(0);
    return kept;
  }

  it("frames that change nothing of the drawings show them from their layers, as painted afresh", async () => {
    const afresh = await frame("afresh");
    expect(afresh.layers).toBe(0);
    // The first such frame still paints them into the picture; the second fills the layers.
    const first = await frame("kept");
    expect(first.layers).toBe(0);
    expect(await differing(first.picture, afresh.picture, 0)).toBe(0);
    const kept = await frame("kept");
    expect(kept.layers).toBeGreaterThan(0);
    expect(await differing(kept.picture, afresh.picture, BLEND_TOLERANCE)).toBe(0);
    const again = await frame("kept");
    expect(await differing(again.picture, kept.picture, 0)).toBe(0);
  });

  it("a tick on the newest bar repaints the drawings that read it", async () => {
    const kept = await tickOverKeptLayers();
    const afresh = await frame("afresh");
    expect(await differing(kept.picture, afresh.picture, BLEND_TOLERANCE)).toBe(0);
  });

  it("a tick under drawings that read the newest bar far apart in the list repaints only those, the runs between them laid from their canvases in their places", async () => {
    expect(await pages.page().evaluate(() => window.drawingLayers.showAll(true))).toBeGreaterThan(80);
    const live = await pages.page().evaluate(() => window.drawingLayers.liveCount());
    expect(live).toBeGreaterThanOrEqual(2);
    const kept = await tickOverKeptLayers();
    expect(kept.painted).toBe(live);
    const afresh = await frame("afresh");
    expect(afresh.painted).toBeGreaterThan(80);
    expect(await differing(kept.picture, afresh.picture, BLEND_TOLERANCE)).toBe(0);
    // A second tick lays the same runs again over the newly painted live drawings.
    await frame("kept");
    await frame("kept");
    const again = await pages.page().evaluate(() => {
      window.drawingLayers.tick(0.2, 2);
      return window.drawingLayers.frame("kept");
    });
    expect(again.painted).toBe(live);
    expect(await differing(again.picture, (await frame("afresh")).picture, BLEND_TOLERANCE)).toBe(0);
  });

  it("a drag repaints only the drawing it changes and those that read the newest bar, the others laid from their layers", async () => {
    const live = await pages.page().evaluate(() => window.drawingLayers.liveCount());
    try {
      const drag = await pages.page().evaluate(() => window.drawingLayers.drag("fibchannel", 8));
      expect(drag.changing).toBe("fibchannel");
      // The drag's first frames paint every drawing (the third into the layers); then only those.
      expect(Math.max(...drag.painted)).toBeGreaterThan(80);
      expect(drag.painted.slice(-3)).toEqual([live + 1, live + 1, live + 1]);
      const afresh = await frame("afresh");
      expect(await differing(drag.picture, afresh.picture, BLEND_TOLERANCE)).toBe(0);
    } finally {
      await pages.page().evaluate(() => window.drawingLayers.drop());
    }
  });

  it.each([
    ["a scroll of three bars", () => window.drawingLayers.scroll(3)],
    ["an edit in place the chart is told of", () => window.drawingLayers.nudge(0)],
  ])("after %s the drawings are painted afresh into the picture", async (_name, change) => {
    await frame("kept");
    expect((await frame("kept")).layers).toBeGreaterThan(0);
    await pages.page().evaluate(change);
    const kept = await frame("kept");
    expect(kept.layers).toBe(0);
    const afresh = await frame("afresh");
    expect(await differing(kept.picture, afresh.picture, 0)).toBe(0);
  });
});
