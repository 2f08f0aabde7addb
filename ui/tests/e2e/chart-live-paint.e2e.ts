// A tick of the newest bar repaints the chart's main canvas only where a tick can change it (the
// newest bar's column, the price axis, the price line where it was and is). In Debian's Chromium:
// after each tick the picture the chart's own paint left is the picture of the same chart painted
// whole, and a tick that moves the price range, the volume scale or the bars in view is painted
// whole.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, openTestPage } from "./harness";
import { AXIS_TAG_H2 } from "../../src/engine/chart/paint/main";

const EDGE_TOLERANCE = 8;
/**
 * Pixels that may differ beyond that in a 400 x 300 chart: a line whose rasterising shifted. A
 * place a tick changes and the paint left out leaves a bar, a line or a label (hundreds).
 */
const EDGE_PIXELS = 16;

describe("live paint of the newest bar", () => {
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    browser = await launchChromium();
    page = await openTestPage(browser, "chart-goldens", "widget", { viewport: { width: 800, height: 600 }, deviceScaleFactor: 1 });
  });

  afterAll(async () => {
    await browser?.close();
  });

  // A line's anti-aliasing may shift by a level or two of a channel when its last point moves (the
  // rasteriser's precision follows the path's bounds); the parts a tick leaves keep the old levels.
  const differing = (a: string, b: string) => page.evaluate(async ([x, y, t]) => (await window.goldens.diff(x as string, y as string, t as number)).differing, [a, b, EDGE_TOLERANCE] as const);
  const whole = () => page.evaluate(() => window.widget.paintedNow());

  async function freshChart(type: string, indicators: boolean): Promise<void> {
    await page.evaluate(() => window.widget.create(300));
    await page.evaluate((t) => window.widget.chartType(t), type);
    await page.evaluate((on) => window.widget.indicators(on), indicators);
    await page.evaluate(() => window.widget.frames(2));
    // The first tick after a full paint is the first a confined paint can follow.
    await page.evaluate(() => window.widget.paintedNow());
  }

  const CASES: { type: string; indicators: boolean }[] = [
    { type: "candles", indicators: false },
    { type: "candles", indicators: true },
    { type: "line", indicators: false },
    { type: "area", indicators: true },
    { type: "heikin", indicators: false },
  ];

  for (const c of CASES) {
    it(`ticks inside the range on ${c.type}${c.indicators ? " with an overlay and a pane" : ""} paint what a whole paint shows`, async () => {
      await freshChart(c.type, c.indicators);
      for (const share of [0.3, 0.8, 0.5, 0.1]) {
        const tick = await page.evaluate((s) => window.widget.tick(s, 1), share);
        expect(tick.confined).toBe(true);
        expect(await differing(tick.picture, await whole())).toBeLessThanOrEqual(EDGE_PIXELS);
      }
    });
  }

  // The page takes every drawing call on a canvas as changing its whole extent, clip or not, and
  // hands the window each frame's changes: a tick must reach the chart's canvas only as the few
  // small places it changes.
  it("a tick reaches the chart's canvas only where it changes, a small part of it in each frame", async () => {
    await freshChart("candles", true);
    const box = await page.evaluate(() => window.widget.box());
    for (const share of [0.3, 0.8, 0.2]) {
      await page.evaluate(() => window.widget.recordDrawn());
      const tick = await page.evaluate((s) => window.widget.tickFramed(s, 1), share);
      const frames = await page.evaluate(() => window.widget.stopDrawn());
      expect(tick.confined).toBe(true);
      // The newest bar's column with the price axis (a third of this small chart), then the rows
      // of the price line; a paint of the whole chart would be all of it.
      expect(frames.length).toBeGreaterThan(0);
      for (const [x0, y0, x1, y1] of frames) expect(((x1! - x0!) * (y1! - y0!)) / (box.w * box.h)).toBeLessThan(0.5);
    }
  });

  it("ticks that add volume paint the newest volume bar as a whole paint shows it", async () => {
    await freshChart("candles", true);
    for (const [share, volume] of [[0.4, 1.02], [0.6, 1.03], [0.5, 1.01]] as const) {
      const tick = await page.evaluate(([s, v]) => window.widget.tick(s, v), [share, volume] as const);
      expect(await differing(tick.picture, await whole())).toBeLessThanOrEqual(EDGE_PIXELS);
    }
  });

  // Every row copied onto the chart's canvas is handed to the window again: a tick within the
  // newest bar's range that keeps its side of the open (the colour of its candle and volume)
  // changes the column and the axis only in the rows of that bar, its tags and the price line.
  it("a tick copies the rows of the newest bar onto the column and the axis, not their height", async () => {
    await freshChart("candles", false);
    const room = 2 + AXIS_TAG_H2 / 2;
    const box = await page.evaluate(() => window.widget.box());
    const open = await page.evaluate(() => window.widget.openShare());
    for (const part of [0.3, 0.8, 0.2, 0.75]) {
      const share = open.up ? open.share + part * (1 - open.share) : part * open.share;
      await page.evaluate(() => window.widget.recordDrawn());
      const tick = await page.evaluate((s) => window.widget.tickFramed(s, 1), share);
      const frames = await page.evaluate(() => window.widget.stopDrawn());
      const bar = await page.evaluate(() => window.widget.newestRows());
      expect(tick.confined).toBe(true);
      expect(frames.length).toBeGreaterThan(0);
      for (const [, y0, , y1] of frames) {
        expect(y0).toBeGreaterThanOrEqual(bar.high - room);
        expect(y1).toBeLessThanOrEqual(bar.low + room);
        expect(y1! - y0!).toBeLessThan(box.h / 2);
      }
    }
  });

  it("the countdown's turn repaints its own tag on the price axis alone, as a whole paint shows it", async () => {
    await freshChart("candles", true);
    const box = await page.evaluate(() => window.widget.box());
    await page.evaluate(() => window.widget.clockTurn());
    // The chart looks at its clock twice a second.
    await expect.poll(() => page.evaluate(() => window.widget.drawnSoFar().length), { timeout: 5000, interval: 100 }).toBeGreaterThan(0);
    await page.evaluate(() => window.widget.frames(2));
    const frames = await page.evaluate(() => window.widget.stopDrawn());
    for (const [x0, y0, , y1] of frames) {
      expect(x0).toBeGreaterThanOrEqual(box.plotW - 2);
      // The tag of two lines with a little room, not the axis's height.
      expect(y1! - y0!).toBeLessThanOrEqual(42);
    }
    const shown = await page.evaluate(() => window.widget.mainPicture());
    expect(await differing(shown, await whole())).toBeLessThanOrEqual(EDGE_PIXELS);
  });

  // The page makes a frame's picture as large as the rectangle around all its changes: the price
  // line's rows, as wide as the plot, go in the frame of the close's place on the column and the
  // axis, not in the frame of the paint, where the legend at the pane's top changes.
  it("a tick copies the price line's rows in the frame of the newest bar's place beside them", async () => {
    await freshChart("candles", false);
    const box = await page.evaluate(() => window.widget.box());
    const open = await page.evaluate(() => window.widget.openShare());
    for (const part of [0.3, 0.8, 0.2]) {
      const share = open.up ? open.share + part * (1 - open.share) : part * open.share;
      await page.evaluate(() => window.widget.recordDrawn());
      const tick = await page.evaluate((s) => window.widget.tickFramed(s, 1), share);
      const frames = await page.evaluate(() => window.widget.stopDrawn());
      expect(tick.confined).toBe(true);
      const lines = frames.filter(([x0]) => x0! <= 1);
      expect(lines.length).toBeGreaterThan(0);
      for (const [, , x1] of lines) expect(x1).toBeGreaterThanOrEqual(box.w - 1);
    }
  });

  // The clock at the window's foot and the countdown on the axis turn together: the tag reaches
  // the chart's canvas in the frame the page's clock turned in, not one later.
  it("following the page's clock, the countdown's turn reaches the axis in the clock's own frame", async () => {
    await freshChart("candles", true);
    const box = await page.evaluate(() => window.widget.box());
    await page.evaluate(() => window.widget.followClock());
    await page.evaluate(() => window.widget.clockTurn());
    await page.evaluate(() => window.widget.clockTurned());
    const frames = await page.evaluate(() => window.widget.stopDrawn());
    expect(frames.length).toBe(1);
    expect(frames[0]![0]).toBeGreaterThanOrEqual(box.plotW - 2);
    const shown = await page.evaluate(() => window.widget.mainPicture());
    expect(await differing(shown, await whole())).toBeLessThanOrEqual(EDGE_PIXELS);
  });

  it("a tick beyond the price range, a volume beyond the largest in view and a new bar paint whole", async () => {
    await freshChart("candles", true);
    const high = await page.evaluate(() => window.widget.tick(40, 1));
    expect(high.confined).toBe(false);
    expect(await differing(high.picture, await whole())).toBe(0);
    const volume = await page.evaluate(() => window.widget.tick(0.5, 1000));
    expect(volume.confined).toBe(false);
    expect(await differing(volume.picture, await whole())).toBe(0);
    const bar = await page.evaluate(() => window.widget.newBar());
    expect(await differing(bar, await whole())).toBe(0);
    // Ticks after those are confined again, and still right.
    const again = await page.evaluate(() => window.widget.tick(0.4, 1));
    const after = await page.evaluate(() => window.widget.tick(0.6, 1));
    expect([again.confined || after.confined]).toEqual([true]);
    expect(await differing(after.picture, await whole())).toBeLessThanOrEqual(EDGE_PIXELS);
  });
});
