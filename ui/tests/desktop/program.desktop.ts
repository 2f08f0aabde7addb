// The real desktop program, driven through its own windows: what a trader does on the simulated
// feed, in order, on one private data folder. Each step leaves the program as the next one needs.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Desktop, missing, until } from "./desktop";
import type { Session } from "./webdriver";

const why = missing();
if (why) console.warn(`desktop suite skipped: ${why}`);

const CHART = ".chart-grid:not(.hidden)";

describe.skipIf(why !== "")("the desktop program", () => {
  let desk: Desktop;
  let s: Session;
  let failed = false;

  beforeAll(async () => {
    desk = new Desktop();
    await desk.start();
  });

  afterAll(async () => {
    if (failed) console.error(desk.logs());
    await desk?.stop();
  });

  /** Clicks the first element matching `css` (waiting for it) with the pointer, through WebDriver. */
  const click = async (css: string, text?: string) => {
    const el = await until(`${css}${text ? ` "${text}"` : ""} to be there`, async () => {
      if (text === undefined) return s.find(css);
      const i = await s.execute<number>(
        "const all = [...document.querySelectorAll(arguments[0])]; return all.findIndex((e) => e.textContent.trim() === arguments[1] && !e.disabled);",
        css,
        text,
      );
      if (i < 0) return null;
      await s.execute("document.querySelectorAll(arguments[0])[arguments[1]].setAttribute('data-zv-test', 'click');", css, i);
      return s.find("[data-zv-test=click]");
    });
    await s.click(el);
    await s.execute("document.querySelector('[data-zv-test=click]')?.removeAttribute('data-zv-test');");
  };

  const text = (css: string) => s.execute<string | null>("return document.querySelector(arguments[0])?.textContent ?? null;", css);

  const step = (name: string, fn: () => Promise<void>, timeout = 120_000) =>
    it(name, async () => {
      try {
        await fn();
      } catch (e) {
        failed = true;
        throw e;
      }
    }, timeout);

  step("shows the splash, which hands over to the main window", async () => {
    s = await desk.open();
    // The session starts as soon as WebKit's context is up: the splash is still on show then.
    const splash = await desk.window("/splash.html", "", 15_000);
    expect(splash).toBeTruthy();
    const main = await desk.window("/index.html", "", 60_000);
    await until("the main window on show and the splash gone", async () => {
      const handles = await s.handles();
      if (handles.includes(splash)) return false;
      await s.switchTo(main);
      return (await s.execute<string>("return document.visibilityState;")) === "visible";
    }, 60_000, 250);
    expect(await s.title()).toContain("Zentavira");
  });

  step("draws the first live candles", async () => {
    const values = await until("the chart's values", () => text(`${CHART} .legend-values`), 60_000);
    expect(values).toMatch(/\d/);
    // The candles' layer as painted: a live update of the newest bar paints it again, changed.
    const picture = () => s.execute<string | null>("const c = document.querySelector(arguments[0] + ' canvas'); return c && c.width ? c.toDataURL() : null;", CHART);
    const first = await until("the candles painted", picture, 30_000);
    await until("a live update of the newest candle", async () => {
      const now = await picture();
      return now !== null && now !== first;
    }, 30_000, 250);
  });

  step("adds a script to the chart, which draws it", async () => {
    await click('button.topbar-btn[title="Scripts"]');
    await until("the scripts dialog", () => s.find(".scripts-dialog"));
    await click(".scripts-entry .scripts-entry-name", "EMA cross strategy");
    await until("the EMA cross script chosen", async () => (await s.execute<string>("return document.querySelector('.scripts-name').value;")) === "EMA cross strategy");
    await click(".scripts-foot button", "Add to chart");
    // The script's lines in the legend with their values: the worker ran it on the chart's bars.
    const row = await until("the script's row in the legend with values", () =>
      s.execute<string | null>(
        `const row = [...document.querySelectorAll(arguments[0] + " .legend-row")].find((r) => r.querySelector(".legend-row-title")?.textContent.includes("EMA cross"));
         return row && /\\d/.test(row.textContent.replace("EMA cross", "")) ? row.textContent : null;`,
        CHART,
      ), 30_000);
    expect(row).toMatch(/EMA cross/);
    expect(await text(".scripts-error")).toBe("");
  });

  step("runs a backtest and shows its report", async () => {
    await click(".scripts-foot button.primary", "Run backtest");
    const figures = await until("the strategy tester's report", () => text(".strategy-tester .tester-figures"), 60_000);
    expect(figures).toMatch(/\d/);
  });

  step("optimises the strategy and ranks the runs", async () => {
    // The report took the scripts dialog's place.
    if (!(await s.find(".scripts-dialog"))) await click('button.topbar-btn[title="Scripts"]');
    await click(".scripts-entry .scripts-entry-name", "EMA cross strategy");
    await click(".scripts-foot button", "Optimise");
    await until("the optimiser", () => s.find(".optimiser-dialog"));
    await click('.optimiser-dialog button[aria-label="Vary Fast length"]');
    await click(".optimiser-controls button.primary", "Run");
    const rows = await until("the ranking", async () => {
      const r = await s.execute<{ rows: number; running: boolean; problem: string | null }>(
        `return { rows: document.querySelectorAll('.optimiser-dialog table[aria-label="Results"] tbody tr').length,
                  running: [...document.querySelectorAll('.optimiser-controls button')].some((b) => b.textContent.trim() === "Stop"),
                  problem: document.querySelector('.optimiser-problem')?.textContent ?? null };`,
      );
      if (r.problem) throw new Error(r.problem);
      return !r.running && r.rows > 1 ? r.rows : null;
    }, 90_000);
    expect(rows).toBeGreaterThan(1);
    // Ranked by net profit, best first.
    const nets = await s.execute<number[]>(
      `return [...document.querySelectorAll('.optimiser-dialog table[aria-label="Results"] tbody tr')].map((tr) => {
         const cells = [...tr.querySelectorAll("td")];
         return Number(cells[cells.length - 6].textContent.replace("\u2212", "-").replace(/[^0-9.-]/g, ""));
       });`,
    );
    expect(nets).toEqual([...nets].sort((a, b) => b - a));
    await click('.optimiser-dialog button[aria-label="Close"]');
    await click('.scripts-dialog button[aria-label="Close"]');
  });
});
