import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] first paint tests skipped: ${reason}`);

/**
 * Canvas operations the page makes, recorded from before its first script runs: per canvas, each
 * operation with the callback it was made in (a paint draws its canvases in one callback).
 */
function recordCanvasOps(): void {
  const w = window as unknown as { __canvasOps: Map<HTMLCanvasElement, { op: string; callback: number }[]> };
  w.__canvasOps = new Map();
  let callbacks = 0;
  let current = 0;
  const callback = () => {
    if (!current) {
      current = ++callbacks;
      queueMicrotask(() => (current = 0));
    }
    return current;
  };
  const proto = CanvasRenderingContext2D.prototype as unknown as Record<string, (...args: unknown[]) => unknown>;
  for (const name of ["setTransform", "clearRect", "fillRect", "fillText", "stroke", "save"]) {
    const op = proto[name]!;
    proto[name] = function (this: CanvasRenderingContext2D, ...args: unknown[]) {
      const list = w.__canvasOps.get(this.canvas) ?? [];
      list.push({ op: name, callback: callback() });
      w.__canvasOps.set(this.canvas, list);
      return op.apply(this, args);
    };
  }
}

/**
 * Watches, from before the page's first script runs, when the window's first candles are painted
 * (their legend's values show) and whether the page's frame was shown then.
 */
function watchFirstCandles(): void {
  const w = window as unknown as { __firstCandles: { shown: boolean } | null };
  w.__firstCandles = null;
  new MutationObserver((_, obs) => {
    if (!document.querySelector(".chart-pane .legend-values")) return;
    const root = document.getElementById("root")!;
    w.__firstCandles = { shown: getComputedStyle(root).visibility !== "hidden" };
    obs.disconnect();
  }).observe(document, { childList: true, subtree: true });
}

// The first chart's first pictures against the real core and the simulated feed: the overlay above
// the picture (crosshair, tags, pane headers) has nothing to show yet, and the first operation on
// a canvas sets up its backing store, so the overlay is left alone until the page is idle.
describe.skipIf(!found)("the first chart's first picture", () => {
  let page: Page;
  const main = useMainWindow(found, {
    artifacts: "first-paint",
    beforeLoad: (p) => {
      void p.addInitScript(recordCanvasOps);
      void p.addInitScript(watchFirstCandles);
    },
  });
  beforeAll(() => {
    page = main.page;
  });

  /** The visible chart's operations: on its picture, and on its overlay. */
  const chartOps = () =>
    page.evaluate(() => {
      const ops = (window as unknown as { __canvasOps: Map<Element | null, { op: string; callback: number }[]> }).__canvasOps;
      const host = document.querySelector(".chart-grid:not(.hidden) .chart-host")!;
      return { picture: ops.get(host.querySelector("canvas")) ?? [], overlay: ops.get(host.querySelector('canvas[tabindex="0"]')) ?? [] };
    });

  it("shows the window's frame by the time its first candles are painted", async () => {
    // The frame is built hidden while the first bars travel; a chart painted in it while it is
    // still hidden would not be seen.
    const seen = () => page.evaluate(() => (window as unknown as { __firstCandles: { shown: boolean } | null }).__firstCandles);
    await expect.poll(seen, { timeout: 10_000 }).not.toBeNull();
    expect(await seen()).toEqual({ shown: true });
  });

  it("leaves the overlay to a paint once the page is idle, not the chart's first, and draws the crosshair on it", async () => {
    // No pointer moved, yet the overlay gets its first clearing paint.
    await expect.poll(async () => (await chartOps()).overlay.map((o) => o.op), { timeout: 10_000 }).toContain("clearRect");
    const { picture, overlay } = await chartOps();
    expect(picture.length).toBeGreaterThan(0);
    // The chart's first paint (with the first candles, or before they came) drew the picture only.
    expect(overlay[0]!.callback).not.toBe(picture[0]!.callback);

    const host = page.locator(".chart-grid:not(.hidden) .chart-host");
    const box = (await host.boundingBox())!;
    await page.mouse.move(box.x + box.width / 3, box.y + box.height / 3);
    // The crosshair's lines and its price tag are drawn on the overlay.
    await expect
      .poll(() =>
        page.evaluate(() => {
          const over = document.querySelector<HTMLCanvasElement>('.chart-grid:not(.hidden) .chart-host canvas[tabindex="0"]')!;
          const data = over.getContext("2d")!.getImageData(0, 0, over.width, over.height).data;
          let shown = 0;
          for (let i = 3; i < data.length; i += 4) if (data[i]! > 0) shown++;
          return shown;
        }),
      )
      .toBeGreaterThan(200);
  });
});
