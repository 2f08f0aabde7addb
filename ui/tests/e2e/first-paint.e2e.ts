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
 * (their legend's values show), whether the page's frame was shown then, and which chart they are
 * (the symbol and timeframe in that chart's legend).
 */
function watchFirstCandles(): void {
  const w = window as unknown as { __firstCandles: { shown: boolean; title: string | null } | null };
  w.__firstCandles = null;
  new MutationObserver((_, obs) => {
    const pane = document.querySelector(".chart-pane .legend-values")?.closest(".chart-pane");
    if (!pane) return;
    const root = document.getElementById("root")!;
    const name = pane.querySelector(".legend-name")?.textContent;
    const timeframe = pane.querySelector(".legend-title .legend-dot + span")?.textContent;
    w.__firstCandles = { shown: getComputedStyle(root).visibility !== "hidden", title: name && timeframe ? `${name} ${timeframe}` : null };
    // The widest row of the chart in the drawings' test colour (pure magenta) as its candles show,
    // as a share of the chart's width: a horizontal line spans the plot, its price tag does not.
    let widest = 0;
    for (const c of pane.querySelectorAll("canvas")) {
      if (!c.width || !c.height) continue;
      const data = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
      for (let y = 0; y < c.height; y++) {
        let row = 0;
        for (let i = y * c.width * 4; i < (y + 1) * c.width * 4; i += 4) if (data[i]! > 200 && data[i + 1]! < 60 && data[i + 2]! > 200 && data[i + 3]! > 200) row++;
        widest = Math.max(widest, row / c.width);
      }
    }
    (window as unknown as { __firstCandlesInk: number }).__firstCandlesInk = widest;
    obs.disconnect();
  }).observe(document, { childList: true, subtree: true });
}

/**
 * Records, from before the page's first script runs, every connection the page makes and what it
 * sends on it until its first candles are painted, and whether the code that made it was the
 * page's HTML itself or one of the page's script files.
 */
function watchSockets(): void {
  const w = window as unknown as { __sockets: { byHtml: boolean; sent: string[] }[]; __firstCandles: unknown };
  w.__sockets = [];
  const Socket = WebSocket;
  window.WebSocket = class extends Socket {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      // The stack names the file the making code is in: the script files are all under /assets/.
      const made = { byHtml: !/\/assets\//.test(new Error().stack ?? ""), sent: [] as string[] };
      w.__sockets.push(made);
      const send = this.send.bind(this);
      this.send = (data) => {
        if (typeof data === "string" && !w.__firstCandles) made.sent.push(data);
        send(data);
      };
    }
  };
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
      void p.addInitScript(watchSockets);
    },
  });
  beforeAll(() => {
    page = main.page;
  });

  /** The visible chart's operations (the built pane's, not a first look's drawn before it): on its picture, and on its overlay. */
  const chartOps = () =>
    page.evaluate(() => {
      const ops = (window as unknown as { __canvasOps: Map<Element | null, { op: string; callback: number }[]> }).__canvasOps;
      const host = document.querySelector("#root .chart-grid:not(.hidden) .chart-host")!;
      return { picture: ops.get(host.querySelector("canvas")) ?? [], overlay: ops.get(host.querySelector('canvas[tabindex="0"]')) ?? [] };
    });

  const firstCandles = () =>
    page.evaluate(() => (window as unknown as { __firstCandles: { shown: boolean; title: string | null } | null }).__firstCandles);

  it("opens its core connection from the page's HTML, not a script file, and asks each first request once", async () => {
    // The window's start, a new user's: the terminal list, then the pick's bars and symbols.
    await expect.poll(firstCandles, { timeout: 10_000 }).not.toBeNull();
    const made = await page.evaluate(() => (window as unknown as { __sockets: { byHtml: boolean; sent: string[] }[] }).__sockets);
    expect(made.map((m) => m.byHtml)).toEqual([true]);
    const asked = made[0]!.sent.map((m) => m.replace(/,"id":\d+/, ""));
    expect(asked.filter((m) => m === '{"t":"terminals"}')).toHaveLength(1);
    expect(asked.filter((m) => m.startsWith('{"t":"bars"') && m.includes('"symbol":"XAUUSD"'))).toHaveLength(1);
    expect(asked.filter((m) => m.startsWith('{"t":"symbols"'))).toHaveLength(1);
  });

  it("shows the window's frame by the time its first candles are painted", async () => {
    // The frame is built once the first bars are in (or their wait is over); a chart painted while
    // the frame is hidden would not be seen.
    await expect.poll(firstCandles, { timeout: 10_000 }).not.toBeNull();
    // A new user's first chart: the pick, a well-known symbol on the hour.
    expect(await firstCandles()).toEqual({ shown: true, title: "XAUUSD 1h" });
  });

  it("leaves the overlay to a paint once the page is idle, not the chart's first, and draws the crosshair on it", async () => {
    // No pointer moved, yet the overlay gets its first clearing paint.
    await expect.poll(async () => (await chartOps()).overlay.map((o) => o.op), { timeout: 10_000 }).toContain("clearRect");
    const { picture, overlay } = await chartOps();
    expect(picture.length).toBeGreaterThan(0);
    // The chart's first paint (with the first candles, or before they came) drew the picture only.
    expect(overlay[0]!.callback).not.toBe(picture[0]!.callback);

    const host = page.locator("#root .chart-grid:not(.hidden) .chart-host");
    const box = (await host.boundingBox())!;
    await page.mouse.move(box.x + box.width / 3, box.y + box.height / 3);
    // The crosshair's lines and its price tag are drawn on the overlay.
    await expect
      .poll(() =>
        page.evaluate(() => {
          const over = document.querySelector<HTMLCanvasElement>('#root .chart-grid:not(.hidden) .chart-host canvas[tabindex="0"]')!;
          const data = over.getContext("2d")!.getImageData(0, 0, over.width, over.height).data;
          let shown = 0;
          for (let i = 3; i < data.length; i += 4) if (data[i]! > 0) shown++;
          return shown;
        }),
      )
      .toBeGreaterThan(200);
  });
  it("opens a stored layout on its own chart: the first candles painted after a reload are that chart's", async () => {
    await page.locator(".symbol-btn").click();
    const dialog = page.getByRole("dialog", { name: "Search symbols" });
    await dialog.getByRole("textbox").fill("eurusd");
    await expect.poll(() => dialog.locator(".result-row .result-name").allInnerTexts()).toEqual(["EURUSD"]);
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("group", { name: "Timeframe" }).getByRole("button", { name: "15m", exact: true }).click();
    // The layout is stored as it changes.
    const storedTitle = () =>
      page.evaluate(() => {
        const ws = JSON.parse(localStorage.getItem("zentavira.workspace.v1:main") ?? "null");
        const tab = ws?.tabs?.[ws.activeTab];
        const sel = tab?.charts?.[tab.active]?.selection;
        return sel ? `${sel.symbol} ${sel.tf}` : null;
      });
    await expect.poll(storedTitle).toBe("EURUSD 15");

    await page.reload();
    await expect.poll(firstCandles, { timeout: 10_000 }).not.toBeNull();
    expect(await firstCandles()).toEqual({ shown: true, title: "EURUSD 15m" });
  });

  it("paints a chart's kept drawings with its first candles, never the candles alone", async () => {
    // A horizontal line drawn on the chart, kept in magenta; then the window opens again.
    const host = page.locator("#root .chart-grid:not(.hidden) .chart-host");
    const box = (await host.boundingBox())!;
    await page.mouse.click(box.x + box.width * 0.4, box.y + box.height * 0.4, { button: "right" });
    await page.getByRole("menuitem", { name: /^Draw a horizontal line at / }).click();
    const recolour = () =>
      page.evaluate((prefix) => {
        for (let i = 0; i < localStorage.length; i++) {
          const key = localStorage.key(i)!;
          if (!key.startsWith(prefix)) continue;
          const list = JSON.parse(localStorage.getItem(key)!) as { style: { color: string } }[];
          if (!list.length) continue;
          for (const d of list) d.style.color = "#ff00ff";
          localStorage.setItem(key, JSON.stringify(list));
          return true;
        }
        return false;
      }, "zentavira.drawings.v1:");
    await expect.poll(recolour).toBe(true);

    // The tools' code (a file of its own) comes well after the bars.
    const late = /\/assets\/catalogue-[\w-]+\.js$/;
    await page.route(late, async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 1_500));
      await route.fallback();
    });
    try {
      await page.reload();
      await expect.poll(firstCandles, { timeout: 15_000 }).not.toBeNull();
    } finally {
      // A request still held as the route goes would be let through twice, and the second throws
      // unhandled: the route goes once every held request is through (the page may ask twice).
      await page.unrouteAll({ behavior: "wait" });
    }
    expect(await firstCandles()).toEqual({ shown: true, title: "EURUSD 15m" });
    // The line across the plot was in the very paint that showed the candles.
    expect(await page.evaluate(() => (window as unknown as { __firstCandlesInk: number }).__firstCandlesInk)).toBeGreaterThan(0.5);
  });
});
