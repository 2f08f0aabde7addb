// The values the main window's legend shows for indicators added from the indicators dialog,
// beside the same values worked out by hand from the chart's own bars at the same moment.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] indicator value tests skipped: ${reason}`);

interface ZvApp {
  state: {
    activeController(): {
      status(): { kind: string };
      digits(): number;
      bars(): { length: number; time: Float64Array; high: Float64Array; low: Float64Array; close: Float64Array; volume: Float64Array };
    } | null;
  };
}

/** The legend's rows and the chart's bars, read in one step of the page. */
function readTogether(p: Page) {
  return p.evaluate(() => {
    const c = (window as unknown as { __zvApp: ZvApp }).__zvApp.state.activeController()!;
    const b = c.bars();
    const n = b.length;
    const col = (a: Float64Array) => Array.from(a.subarray(0, n));
    return {
      rows: [...document.querySelectorAll(".chart-grid:not(.hidden) .legend-rows .legend-row")].map((r) =>
        [...r.children].map((e) => e.textContent?.trim() ?? "").filter(Boolean),
      ),
      digits: c.digits(),
      bars: { time: col(b.time), high: col(b.high), low: col(b.low), close: col(b.close), volume: col(b.volume) },
    };
  });
}

/** The rows the legend should show for the bars read beside it, worked out by hand. */
function expectedRows({ rows, digits, bars }: Awaited<ReturnType<typeof readTogether>>) {
  const { time, high, low, close, volume } = bars;
  const t = close.length - 1;
  const last = (a: number[], n: number) => a.slice(t - n + 1, t + 1);
  const mean = (a: number[]) => a.reduce((x, y) => x + y, 0) / a.length;
  const fixed = (v: number) => v.toFixed(digits);

  const sma = mean(last(close, 20));
  const sd = Math.sqrt(mean(last(close, 20).map((c) => (c - sma) ** 2)));
  const upper = Math.max(...last(high, 20));
  const lower = Math.min(...last(low, 20));
  // The session of the newest bar: bars of the same server day, weighted by tick volume (0 counts as 1).
  let sum = 0;
  let weight = 0;
  for (let i = 0; i <= t; i++) {
    if (Math.floor(time[i]! / 86_400) !== Math.floor(time[t]! / 86_400)) continue;
    const w = volume[i] || 1;
    sum += ((high[i]! + low[i]! + close[i]!) / 3) * w;
    weight += w;
  }
  // The least-squares line through the last 25 closes, read at its right end.
  const ys = last(close, 25);
  const xs = ys.map((_, x) => x);
  const mx = mean(xs);
  const my = mean(ys);
  const slope = xs.reduce((a, x, i) => a + (x - mx) * (ys[i]! - my), 0) / xs.reduce((a, x) => a + (x - mx) ** 2, 0);

  return {
    rows,
    want: [
      ["SMA 20 close", fixed(sma)],
      ["BB 20 2 close", fixed(sma + 2 * sd), fixed(sma), fixed(sma - 2 * sd)],
      ["DC 20", fixed(upper), fixed((upper + lower) / 2), fixed(lower)],
      ["VWAP", fixed(sum / weight)],
      ["LSMA 25 close", fixed(my + slope * (24 - mx))],
    ],
  };
}

describe.skipIf(!found)("indicator values in the main window's legend", () => {
  const main = useMainWindow(found, { artifacts: "indicator-values" });
  const page = () => main.page;

  it("shows for the newest bar what a hand computation over the chart's bars gives", async () => {
    const p = page();
    await p.waitForFunction(() => "__zvApp" in window);
    await expect
      .poll(() => p.evaluate(() => (window as unknown as { __zvApp: ZvApp }).__zvApp.state.activeController()?.status().kind), { timeout: 30_000 })
      .toBe("ready");
    await p.getByRole("button", { name: "Indicators", exact: true }).click();
    const dialog = p.getByRole("dialog", { name: "Indicators" });
    for (const name of ["Moving average (simple)", "Bollinger Bands", "Donchian Channels", "VWAP (daily, tick volume)", "Least squares moving average"]) {
      await dialog.getByRole("searchbox", { name: "Find an indicator" }).fill(name.replace(/ \(.*/, ""));
      await dialog.locator(".indicator-add", { hasText: name }).first().click();
    }
    await p.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await expect.poll(async () => (await readTogether(p)).rows.length, { timeout: 30_000 }).toBeGreaterThanOrEqual(6);

    // The legend is drawn on the frame after a live tick changes the bars, so
    // the two may disagree for that frame: they are read until they agree.
    let seen = expectedRows(await readTogether(p));
    await expect
      .poll(async () => {
        seen = expectedRows(await readTogether(p));
        return seen.want.every((w) => seen.rows.some((r) => JSON.stringify(r) === JSON.stringify(w)));
      }, { timeout: 10_000 })
      .toBe(true)
      .catch(() => {});
    expect(seen.rows).toEqual(expect.arrayContaining(seen.want));
  });
});
