// The main window as it narrows, against the real core and the simulated feed: the frame gives
// up labels first, then what is not in use, so the charts keep their room.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] window width tests skipped: ${reason}`);

/** What of the frame is on show, read from the page as laid out. */
function frameAt(page: Page) {
  return page.evaluate(() => {
    const shown = (e: Element | null) => !!e && getComputedStyle(e).display !== "none" && e.getBoundingClientRect().width > 0;
    const size = (e: Element) => `${Math.round(e.getBoundingClientRect().width)}x${Math.round(e.getBoundingClientRect().height)}`;
    const all = (css: string) => [...document.querySelectorAll(css)];
    return {
      topbarButtons: [...new Set(all(".topbar-btn").map(size))],
      topbarLabels: all(".topbar-btn .btn-label").filter(shown).length,
      brokerCount: shown(document.querySelector(".broker-count")),
      legendDescription: shown(document.querySelector(".chart-grid:not(.hidden) .legend-desc")),
      timeframes: all(".tf-group > .tf-btn").filter(shown).map((b) => b.textContent!.trim()),
      dividers: all(".topbar-divider").filter(shown).length,
      ranges: all(".bottombar .range-group button").filter(shown).map((b) => b.textContent!.trim()),
      clockZone: shown(document.querySelector(".clock-zone")),
    };
  });
}

describe.skipIf(!found)("the main window at narrow widths", () => {
  const main = useMainWindow(found, { artifacts: "window-widths" });
  const page = () => main.page;

  it("shows top-bar labels, every range and quick timeframe while it is wide", async () => {
    await page().setViewportSize({ width: 1400, height: 820 });
    await expect.poll(async () => (await frameAt(page())).ranges).toEqual(["1D", "5D", "1M", "3M", "6M", "YTD", "1Y", "5Y", "All"]);
    const wide = await frameAt(page());
    expect(wide.topbarLabels).toBeGreaterThan(0);
    expect(wide.brokerCount).toBe(true);
    expect(wide.legendDescription).toBe(true);
    expect(wide.timeframes.length).toBeGreaterThan(1);
    expect(wide.dividers).toBeGreaterThan(0);
  });

  it("gives up labels at 1,280 px, the broker count and descriptions at 1,100 px, and what is not in use at 920 px", async () => {
    const cases: { width: number; check(f: Awaited<ReturnType<typeof frameAt>>): void }[] = [
      {
        width: 1280,
        check: (f) => {
          expect(f.topbarButtons).toEqual(["34x34"]);
          expect(f.topbarLabels).toBe(0);
          expect(f.brokerCount).toBe(true);
          expect(f.ranges).toHaveLength(9);
        },
      },
      {
        width: 1100,
        check: (f) => {
          expect(f.brokerCount).toBe(false);
          expect(f.legendDescription).toBe(false);
          expect(f.timeframes.length).toBeGreaterThan(1);
          expect(f.ranges).toHaveLength(9);
        },
      },
      ...[920, 900].map((width) => ({
        width,
        check: (f: Awaited<ReturnType<typeof frameAt>>) => {
          expect(f.topbarButtons).toEqual(["34x34"]);
          // Only the pressed quick timeframe, the first five ranges, no dividers and no zone name.
          expect(f.timeframes).toEqual(["1h"]);
          expect(f.ranges).toEqual(["1D", "5D", "1M", "3M", "6M"]);
          expect(f.dividers).toBe(0);
          expect(f.clockZone).toBe(false);
        },
      })),
    ];
    try {
      for (const c of cases) {
        await page().setViewportSize({ width: c.width, height: 820 });
        await expect.poll(() => page().evaluate(() => window.innerWidth)).toBe(c.width);
        c.check(await frameAt(page()));
      }
    } finally {
      await page().setViewportSize({ width: 1400, height: 820 });
    }
  });
});
