import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] first look tests skipped: ${reason}`);

/** What a chart showed at its first candles: its legend and its place (its picture stays in the page). */
interface Shown {
  legend: string;
  rect: { x: number; y: number; width: number; height: number };
}

/** What the page tells of the look: whether one was made, what it and the built pane showed, and where their pictures differ. */
interface Looked {
  seen: boolean;
  shown: Shown | null;
  built: Shown | null;
  /** Pixels that differ between the look's last picture and the built pane's first, and the box around them. */
  diff: { pixels: number; box: [number, number, number, number] | null } | null;
}

/**
 * Watches, from before the page's first script runs, the window's first look at its chart (drawn
 * before the page is built) and the built pane's first candles, and compares the look's last
 * picture with the pane's as the look goes (its canvas keeps what it last drew).
 */
function watchFirstLook(): void {
  const w = window as unknown as { __look: Looked };
  w.__look = { seen: false, shown: null, built: null, diff: null };
  const shown = (pane: Element): Shown => {
    const r = pane.querySelector(".chart-host")!.getBoundingClientRect();
    return { legend: pane.querySelector(".legend")!.outerHTML, rect: { x: r.x, y: r.y, width: r.width, height: r.height } };
  };
  const picture = (c: HTMLCanvasElement) => c.getContext("2d")!.getImageData(0, 0, c.width, c.height);
  let lookCanvas: HTMLCanvasElement | null = null;
  new MutationObserver((_, obs) => {
    const look = document.querySelector(".first-look");
    if (look) w.__look.seen = true;
    const lookPane = look?.querySelector(".chart-pane");
    if (lookPane?.querySelector(".legend-values") && !w.__look.shown) {
      lookCanvas = lookPane.querySelector("canvas");
      w.__look.shown = shown(lookPane);
    }
    const pane = document.querySelector("#root .chart-pane");
    if (!w.__look.built && pane?.querySelector(".legend-values")) w.__look.built = shown(pane);
    if (!w.__look.built || (lookCanvas && look)) return;
    obs.disconnect();
    if (!lookCanvas) return;
    // The look has gone: its last picture, from the canvas it drew on, against the pane's picture
    // in the frame that takes its place, as that frame shows it (the look goes in the frame's
    // callbacks, which may paint the pane's canvas after it; a task comes after all of them).
    const last = lookCanvas;
    setTimeout(() => compare(last, pane!.querySelector("canvas")!), 0);
  }).observe(document, { childList: true, subtree: true });
  const compare = (lookCanvas: HTMLCanvasElement, paneCanvas: HTMLCanvasElement) => {
    const a = picture(lookCanvas);
    const b = picture(paneCanvas);
    if (a.width !== b.width || a.height !== b.height) return void (w.__look.diff = { pixels: -1, box: null });
    let pixels = 0;
    let box: [number, number, number, number] | null = null;
    for (let i = 0; i < a.data.length; i += 4) {
      if (a.data[i] === b.data[i] && a.data[i + 1] === b.data[i + 1] && a.data[i + 2] === b.data[i + 2]) continue;
      pixels++;
      const x = (i / 4) % a.width;
      const y = Math.floor(i / 4 / a.width);
      box = box ? [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x), Math.max(box[3], y)] : [x, y, x, y];
    }
    w.__look.diff = { pixels, box };
  };
}

describe.skipIf(!found)("the window's first look at its first chart", () => {
  let page: Page;
  const main = useMainWindow(found, {
    artifacts: "first-look",
    // A Saturday: no prices arrive, so the pane's picture as the look goes is of the same bars.
    simfeedArgs: ["--clock", "1765627200"],
    beforeLoad: (p) => {
      // The countdown to the bar's close turns each second: left out, the look's last picture and
      // the built pane's first are of the same moment's chart.
      void p.addInitScript(() => {
        if (localStorage.getItem("zentavira.chart-prefs.v1") === null) localStorage.setItem("zentavira.chart-prefs.v1", JSON.stringify({ countdown: false }));
      });
      void p.addInitScript(watchFirstLook);
    },
  });
  beforeAll(() => {
    page = main.page;
  });

  const looked = () => page.evaluate(() => (window as unknown as { __look: Looked }).__look);
  /** What the start showed, once the built pane shows its chart and any look has gone. */
  const bothShown = async () => {
    await expect.poll(async () => {
      const l = await looked();
      return !!l.built && (!l.seen || l.diff !== null);
    }, { timeout: 15_000 }).toBe(true);
    return looked();
  };

  /**
   * What a start showed once it drew a look: a busy machine's start may give the look up (the page
   * then starts as before, as it would with a slow core), so the start is made again, a few times.
   */
  const lookedStart = async (start: () => Promise<void>) => {
    let l: Looked | null = null;
    for (let i = 0; i < 4 && !l?.seen; i++) {
      if (i > 0) await start();
      l = await bothShown();
    }
    return l!;
  };

  /** The look and the built pane showed the same chart, in the same place, with the same legend. */
  const expectSameChart = (l: Looked, title: RegExp) => {
    expect(l.shown).not.toBeNull();
    expect(l.shown!.legend).toMatch(title);
    expect(l.shown!.legend).toBe(l.built!.legend);
    expect(l.shown!.rect).toEqual(l.built!.rect);
    expect(l.diff).toEqual({ pixels: 0, box: null });
  };

  /** Stores the window's one tab with `charts` (of EURUSD on the hour, with `extra`) in `layout`, and opens the window again. */
  const reopenWith = async (extra: Record<string, unknown>, layout = "1", charts = 1) => {
    await page.evaluate(
      ({ term, extra, layout, charts }) => {
        const chart = { selection: { term, symbol: "EURUSD", tf: 16385 }, chartType: "candles", ...extra };
        localStorage.setItem("zentavira.workspace.v1:main", JSON.stringify({ tabs: [{ layout, active: 0, charts: Array(charts).fill(chart) }], activeTab: 0 }));
      },
      { term: main.run.term, extra, layout, charts },
    );
    await page.reload();
  };

  it("draws a new user's first chart before the page is built, as the built pane then shows it", async () => {
    // Started again, the chart is the one the first start picked and kept.
    const l = await lookedStart(() => page.reload().then(() => {}));
    expectSameChart(l, /legend-name">XAUUSD</);
    // The look is gone once the pane shows its own candles, and the page works on.
    await expect.poll(() => page.locator(".first-look").count()).toBe(0);
    await expect.poll(() => page.locator("#root .chart-pane .legend-values").count()).toBe(1);
  });

  it("draws a remembered plain chart the same way, with the stored chart type", async () => {
    await reopenWith({ chartType: "bars" });
    const l = await lookedStart(() => reopenWith({ chartType: "bars" }));
    expectSameChart(l, /legend-name">EURUSD</);
  });

  it.each([
    ["an indicator", { indicators: [{ uid: "sma-1", def: "sma", params: {} }] }, "1"],
    ["a second chart", {}, "2h"],
  ] as const)("starts as before when the stored chart has %s", async (_, extra, layout) => {
    await reopenWith(extra, layout, 2);
    const l = await bothShown();
    expect(l.seen).toBe(false);
    expect(l.shown).toBeNull();
  });

  it("starts as before when the chart has a drawing", async () => {
    const term = main.run.term;
    await reopenWith({});
    // Without its drawing the chart is looked at first.
    expect((await lookedStart(() => reopenWith({}))).seen).toBe(true);
    // A horizontal line from the chart's own menu.
    const host = page.locator("#root .chart-grid:not(.hidden) .chart-host");
    const box = (await host.boundingBox())!;
    await page.mouse.click(box.x + box.width * 0.4, box.y + box.height * 0.4, { button: "right" });
    await page.getByRole("menuitem", { name: /^Draw a horizontal line at / }).click();
    await expect
      .poll(() => page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "[]").length, `zentavira.drawings.v1:${term}|EURUSD`))
      .toBe(1);
    await page.reload();
    const l = await bothShown();
    expect(l.seen).toBe(false);
  });
});
