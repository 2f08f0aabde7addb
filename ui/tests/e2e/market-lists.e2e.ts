import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { spawn, type ChildProcess } from "node:child_process";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { findBinaries, ORIGIN, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] market list tests skipped: ${reason}`);

const WATCH_KEY = "zentavira.watchlists.v2";

/** The fake terminal program beside the core, for installed terminals that can be started. */
const fakeTerminal = found ? join(dirname(found.core), "fake-terminal") : "";

/** Installed terminals laid out as the native tests lay them out: install folder, data folder, origin, servers. */
function terminalFixture(root: string) {
  const add = (folder: string, program: string, servers: string[]) => {
    const install = join(root, "Programs", program);
    mkdirSync(install, { recursive: true });
    if (existsSync(fakeTerminal)) copyFileSync(fakeTerminal, join(install, "terminal64.exe"));
    writeFileSync(join(install, "fake-terminal.conf"), "exit_after_ms=60000\n");
    const data = join(root, "Roaming", "MetaQuotes", "Terminal", folder);
    mkdirSync(data, { recursive: true });
    writeFileSync(join(data, "origin.txt"), Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(install, "utf16le")]));
    for (const s of servers) mkdirSync(join(data, "bases", s), { recursive: true });
  };
  add("0123456789ABCDEF0123456789ABCDEF", "Alpha MT5", ["Alpha-Demo", "Alpha-Live"]);
  add("FEDCBA9876543210FEDCBA9876543210", "Beta MT5", ["Beta-Server"]);
  add("AAAABBBBCCCCDDDDAAAABBBBCCCCDDDD", "Never MT5", []);
}

/**
 * Waits for a terminal's row to leave "Not running"; a time-out says what the row and `around` (the
 * guide or the dialog) show, errors included, and what the fake terminal in `install` logged.
 */
async function startedOrSaysWhy(row: Locator, around: Locator, install: string): Promise<void> {
  try {
    await expect.poll(() => row.locator(".state-text").innerText(), { timeout: 30_000 }).not.toBe("Not running");
  } catch (e) {
    const shown = await around.innerText().catch(() => "(gone)");
    const logFile = join(install, "fake-terminal.log");
    const log = existsSync(logFile) ? readFileSync(logFile, "utf8") : "(no log: it never ran)";
    throw new Error(`${(e as Error).message}\nthe terminal never left "Not running"; it showed:\n${shown}\nits log:\n${log}`);
  }
}

/** A private X display for the fake terminal's windows; resolves once its socket is there. */
async function privateDisplay(): Promise<{ proc: ChildProcess; display: string } | null> {
  if (!existsSync("/usr/bin/Xvfb")) return null;
  for (let n = 140 + (process.pid % 50); n < 240; n++) {
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    const proc = spawn("/usr/bin/Xvfb", [`:${n}`, "-nolisten", "tcp", "-screen", "0", "1024x768x24"], { stdio: "ignore" });
    const exited = new Promise<null>((r) => proc.once("exit", () => r(null)));
    const ready = (async () => {
      while (!existsSync(`/tmp/.X11-unix/X${n}`)) await new Promise((r) => setTimeout(r, 50));
      return { proc, display: `:${n}` };
    })();
    const got = await Promise.race([ready, exited]);
    if (got) return got;
  }
  return null;
}

/** A loopback stand-in for the outside calendar: one week of releases around now. */
function outsideCalendar(): Promise<{ server: Server; url: string }> {
  const now = Math.floor(Date.now() / 1000);
  const iso = (s: number) => new Date(s * 1000).toISOString().replace(".000Z", "+00:00");
  const body = JSON.stringify([
    { title: "Loopback CPI m/m", country: "USD", date: iso(now - 3 * 86400), impact: "High", forecast: "0.3%", previous: "0.2%" },
    { title: "Loopback Retail Sales", country: "EUR", date: iso(now + 2 * 3600), impact: "Medium", forecast: "1.1%", previous: "0.9%" },
  ]);
  return new Promise((resolve) => {
    const server = createServer((_req, res) => {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(body);
    });
    server.listen(0, "127.0.0.1", () => {
      const addr = server.address() as { port: number };
      resolve({ server, url: `http://127.0.0.1:${addr.port}/week.json` });
    });
  });
}

describe.skipIf(!found)("market lists in the main window", () => {
  let page: Page;
  let fixture: string;
  let calendar: { server: Server; url: string };
  let x: { proc: ChildProcess; display: string } | null = null;

  const rail = (p: Page, name: string) => p.locator(`nav.rail button[aria-label="${name}"]`);
  const stored = (p: Page) => p.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), WATCH_KEY);
  const rowNames = (p: Page) => p.locator(".watch-row .watch-symbol").allInnerTexts();

  beforeAll(async () => {
    fixture = mkdtempSync(join(tmpdir(), "zv-lists-"));
    terminalFixture(fixture);
    calendar = await outsideCalendar();
    x = await privateDisplay();
  });
  // Runs after the window's own clean-up has stopped the core.
  afterAll(() => {
    calendar?.server.close();
    if (x) x.proc.kill("SIGTERM");
    if (fixture) rmSync(fixture, { recursive: true, force: true });
  });
  const main = useMainWindow(found, {
    artifacts: "market-lists",
    height: 860,
    startTimeoutMs: 240_000,
    extraEnv: () => ({
      APPDATA: join(fixture, "Roaming"),
      ZENTAVIRA_CALENDAR_FEED: calendar.url,
      ...(x ? { DISPLAY: x.display } : {}),
    }),
  });
  beforeAll(() => {
    page = main.page;
  });

  it("search ranks the exact match first, then prefixes, then names that contain it; watch mode's Enter toggles and stays open", async () => {
    await page.keyboard.press("Escape");
    await page.locator("body").click({ position: { x: 700, y: 400 } });
    await page.keyboard.type("e");
    const dialog = page.locator('[role="dialog"][aria-label="Search symbols"]');
    await dialog.waitFor();
    const input = dialog.locator("input");
    await input.fill("eurusd");
    await expect.poll(() => dialog.locator(".result-row .result-name").first().innerText(), { timeout: 20_000 }).toBe("EURUSD");
    await input.fill("usd");
    await expect
      .poll(async () => (await dialog.locator(".result-row .result-name").allInnerTexts()).slice(0, 3), { timeout: 20_000 })
      .toEqual(["USDCHF.m", "USDJPY", "AUDUSD"]);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    await rail(page, "Watchlist").click();
    await page.locator(".watchlist-panel").waitFor();
    await page.locator(".watchlist-panel .panel-empty button", { hasText: "Add symbols" }).click();
    const watch = page.locator('[role="dialog"][aria-label="Search symbols"]');
    await watch.locator("input").fill("xauusd");
    await expect.poll(() => watch.locator(".result-row .result-name").first().innerText(), { timeout: 20_000 }).toBe("XAUUSD");
    await page.keyboard.press("Enter");
    await expect.poll(() => rowNames(page)).toEqual(["XAUUSD"]);
    expect(await watch.isVisible()).toBe(true);
    await page.keyboard.press("Enter");
    await expect.poll(() => rowNames(page)).toEqual([]);
    for (const q of ["eurusd", "gbpusd", "btcusd"]) {
      await watch.locator("input").fill(q);
      await expect.poll(() => watch.locator(".result-row .result-name").first().innerText()).toBe(q.toUpperCase());
      await page.keyboard.press("Enter");
    }
    await page.keyboard.press("Escape");
    await expect.poll(() => rowNames(page)).toEqual(["EURUSD", "GBPUSD", "BTCUSD"]);
  }, 90_000);

  it("lists rename without duplicates, sort by change with rows without one last, and follow another page", async () => {
    // A second page of the same profile follows the stored lists through the storage event.
    const other = await main.context.newPage();
    await other.goto(`${ORIGIN}/index.html?win=second`);
    await other.waitForSelector(".topbar");
    await rail(other, "Watchlist").click();
    await expect.poll(() => rowNames(other)).toEqual(["EURUSD", "GBPUSD", "BTCUSD"]);

    // New list with a taken name gets " 2".
    await page.locator('button[aria-label="Switch watchlist"]').click();
    await page.locator(".menu-item", { hasText: "New list" }).click();
    const prompt = page.locator('[role="dialog"][aria-label="New watchlist"]');
    await prompt.locator("input").fill("Watchlist");
    await prompt.locator("button", { hasText: "Create" }).click();
    await expect.poll(async () => (await stored(page)).lists.map((l: { name: string }) => l.name)).toEqual(["Watchlist", "Watchlist 2"]);
    await expect.poll(() => other.locator('button[aria-label="Switch watchlist"]').innerText()).toContain("Watchlist 2");

    // Delete it: the first list comes back, on both pages.
    await page.locator('button[aria-label="Sections, labels and list options"]').click();
    await page.locator(".menu-item", { hasText: "Delete this list" }).click();
    await page.locator(".menu-item", { hasText: 'Delete "Watchlist 2"' }).click();
    await expect.poll(() => rowNames(page)).toEqual(["EURUSD", "GBPUSD", "BTCUSD"]);
    await expect.poll(() => rowNames(other)).toEqual(["EURUSD", "GBPUSD", "BTCUSD"]);

    // A symbol of a terminal that is not there has no change: it sorts last both ways.
    await page.evaluate((k) => {
      const set = JSON.parse(localStorage.getItem(k)!);
      set.lists[0].items.push({ term: "gone-terminal", symbol: "AAAUSD" });
      localStorage.setItem(k, JSON.stringify(set));
    }, WATCH_KEY);
    await page.reload();
    await page.waitForSelector(".topbar");
    if (!(await page.locator(".watchlist-panel").isVisible())) await rail(page, "Watchlist").click();
    await page.waitForSelector(".watchlist-panel");
    await expect.poll(() => page.locator(".watch-change").filter({ hasText: "%" }).count(), { timeout: 30_000 }).toBe(3);
    const sortBy = page.locator('button[title="Sort by the day\'s change"]');
    const changes = async () => {
      const rows = await page.locator(".watch-row").all();
      return Promise.all(rows.map(async (r) => [await r.locator(".watch-symbol").innerText(), await r.locator(".watch-change").innerText()]));
    };
    await sortBy.click();
    await expect.poll(async () => (await changes()).at(-1)![0]).toBe("AAAUSD");
    const down = (await changes()).slice(0, 3).map(([, c]) => parseFloat(c!));
    expect(down).toEqual([...down].sort((a, b) => b - a));
    await sortBy.click();
    await expect.poll(async () => (await changes()).at(-1)![0]).toBe("AAAUSD");
    const up = (await changes()).slice(0, 3).map(([, c]) => parseFloat(c!));
    expect(up).toEqual([...up].sort((a, b) => a - b));
    await sortBy.click();
    await expect.poll(() => rowNames(page)).toEqual(["EURUSD", "GBPUSD", "BTCUSD", "AAAUSD"]);
    await other.close();
  }, 90_000);

  it("drags rows within the list and into a section", async () => {
    await page.locator('button[aria-label="Sections, labels and list options"]').click();
    await page.locator(".menu-item", { hasText: "Add a section" }).click();
    const prompt = page.locator('[role="dialog"][aria-label="New section"]');
    await prompt.locator("input").fill("Crypto");
    await prompt.locator("button", { hasText: "Add section" }).click();
    await page.locator(".section-head", { hasText: "Crypto" }).waitFor();

    const drag = async (from: string, to: { x: number; y: number }) => {
      const box = (await page.locator(`.watch-row[data-key$="|${from}"]`).boundingBox())!;
      await page.mouse.move(box.x + 40, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + 40, box.y + box.height / 2 + 10, { steps: 3 });
      await page.mouse.move(to.x, to.y, { steps: 6 });
      await page.mouse.up();
    };
    // BTCUSD onto the section header goes into the section.
    const head = (await page.locator(".section-head", { hasText: "Crypto" }).boundingBox())!;
    await drag("BTCUSD", { x: head.x + 40, y: head.y + head.height / 2 });
    await expect.poll(async () => (await page.locator(".watch-section .watch-symbol").allInnerTexts())).toEqual(["BTCUSD"]);
    // GBPUSD onto the upper half of EURUSD goes before it.
    const eur = (await page.locator('.watch-row[data-key$="|EURUSD"]').boundingBox())!;
    await drag("GBPUSD", { x: eur.x + 40, y: eur.y + 3 });
    await expect.poll(() => rowNames(page)).toEqual(["GBPUSD", "EURUSD", "AAAUSD", "BTCUSD"]);
    const set = await stored(page);
    const section = set.lists[0].sections[0].id;
    expect(set.lists[0].items.find((i: { symbol: string }) => i.symbol === "BTCUSD").section).toBe(section);
  }, 60_000);

  it("the screener scans every simulated symbol, and a timeframe change mid-scan shows only the new scan", async () => {
    await rail(page, "Screener").click();
    const dialog = page.locator('[role="dialog"][aria-label="Screener"]');
    await dialog.waitFor();
    // Every simulated symbol in Market Watch, plus the watchlist's (all of the feed's are listed there).
    await expect.poll(() => dialog.locator(".screener-count").innerText(), { timeout: 60_000 }).toMatch(/^\d+ of \d+ symbols, on 1 day bars\.$/);
    const count = Number((await dialog.locator(".screener-count").innerText()).split(" of ")[1]!.split(" ")[0]);
    expect(count).toBeGreaterThanOrEqual(9);
    const names = await dialog.locator("tbody tr b").allInnerTexts();
    expect(names).toContain("BTCUSD");
    expect(names).toContain("EURUSD");

    // Change the timeframe twice in a row: what ends up shown is a scan on the last choice.
    await dialog.locator('button[aria-label="Bars to scan"]').click();
    await page.locator('[role="menuitemradio"], .menu-item', { hasText: "1 hour bars" }).first().click();
    await dialog.locator('button[aria-label="Bars to scan"]').click();
    await page.locator('[role="menuitemradio"], .menu-item', { hasText: "15 minutes bars" }).first().click();
    await expect.poll(() => dialog.locator(".screener-count").innerText(), { timeout: 60_000 }).toMatch(/on 15 minutes bars\.$/);
    expect(Number((await dialog.locator(".screener-count").innerText()).split(" of ")[1]!.split(" ")[0])).toBe(count);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  }, 120_000);

  it("the calendar panel shows the terminal's calendar by day, and the outside calendar through the loopback address", async () => {
    await rail(page, "Economic calendar").click();
    const panel = page.locator(".calendar-panel");
    await panel.waitFor();
    // The outside calendar is the default source.
    await expect.poll(() => panel.locator(".cal-source").innerText(), { timeout: 30_000 }).toContain("From ForexFactory.");
    await panel.locator(".chip", { hasText: "All" }).click();
    await expect.poll(() => panel.locator(".cal-name").allInnerTexts()).toEqual(
      expect.arrayContaining([expect.stringContaining("Loopback CPI m/m"), expect.stringContaining("Loopback Retail Sales")]),
    );
    // The terminal's own calendar: the simulated feed's made-up releases, grouped by day.
    await panel.locator('button[aria-label="Where the calendar comes from"]').click();
    await page.locator(".menu-item, [role='menuitemradio']", { hasText: "MetaTrader" }).first().click();
    await expect.poll(() => panel.locator(".cal-source").innerText(), { timeout: 30_000 }).toContain("From the simulated feed.");
    await expect.poll(() => panel.locator(".cal-day").count()).toBeGreaterThan(1);
    const heads = await panel.locator(".cal-day-head").allInnerTexts();
    for (const h of heads) expect(h).toMatch(/^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) \d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/);
    expect(new Set(heads).size).toBe(heads.length);
    await expect.poll(() => panel.locator(".cal-page").count()).toBe(2);
  }, 90_000);

  it("the chart marks the outside calendar's releases of its currencies on the time axis, and none with \"Show on charts\" off", async () => {
    // Rings in the down colour around a background-coloured centre: the marks of important releases.
    const marks = () =>
      page.evaluate(() => {
        const canvas = document.querySelector<HTMLCanvasElement>(".chart-grid:not(.hidden) .chart-host canvas")!;
        const css = getComputedStyle(canvas.parentElement!);
        const rgb = (v: string) => {
          const hex = v.trim().slice(1);
          const full = hex.length === 3 ? hex.replace(/./g, (ch) => ch + ch) : hex;
          return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16));
        };
        const down = rgb(css.getPropertyValue("--down") || "#f06a6a");
        const bg = rgb(css.getPropertyValue("--chart-bg") || "#0c1724");
        const { width: w, height: h } = canvas;
        const px = canvas.getContext("2d")!.getImageData(0, 0, w, h).data;
        const is = (x: number, y: number, c: number[]) => c.every((v, k) => Math.abs(px[(y * w + x) * 4 + k]! - v) <= 12);
        let found = 0;
        for (let y = Math.max(3, h - 140); y < h - 3; y++)
          for (let x = 3; x < w - 3; x++)
            if (is(x, y, bg) && is(x - 3, y, down) && is(x + 3, y, down) && is(x, y - 3, down) && is(x, y + 3, down)) found++;
        return found;
      });
    if (!(await page.locator(".calendar-panel").isVisible())) await rail(page, "Economic calendar").click();
    const panel = page.locator(".calendar-panel");
    await panel.locator('button[aria-label="Where the calendar comes from"]').click();
    await page.locator(".menu-item, [role='menuitemradio']", { hasText: "ForexFactory" }).first().click();
    await expect.poll(() => panel.locator(".cal-source").innerText(), { timeout: 30_000 }).toContain("From ForexFactory.");
    // The chart's symbols are all quoted in dollars: the dollar's high-importance release of three days ago is marked.
    await expect.poll(() => page.locator(".chart-grid:not(.hidden) .legend-name").first().innerText(), { timeout: 30_000 }).toMatch(/USD$/);
    await expect.poll(marks, { timeout: 30_000 }).toBeGreaterThan(0);
    const showOnCharts = panel.locator("label.switch-row", { hasText: "Show on charts" }).locator("input");
    await showOnCharts.uncheck();
    await expect.poll(marks, { timeout: 30_000 }).toBe(0);
    await showOnCharts.check();
    await expect.poll(marks, { timeout: 30_000 }).toBeGreaterThan(0);
  }, 90_000);

  it("the chart's menu adds the chart's symbol to the active watchlist, and offers it only while it is not there", async () => {
    if (!(await page.locator(".watchlist-panel").isVisible())) await rail(page, "Watchlist").click();
    await page.locator(".watchlist-panel").waitFor();
    // Open a symbol the active list does not hold yet on the chart.
    const listed = await rowNames(page);
    const symbol = ["USDJPY", "AUDUSD", "XAUUSD", "GBPUSD"].find((n) => !listed.includes(n))!;
    await page.locator(".chart-grid:not(.hidden) .chart-host canvas").last().click();
    await page.keyboard.type(symbol.slice(0, 1).toLowerCase());
    const search = page.locator('[role="dialog"][aria-label="Search symbols"]');
    await search.locator("input").fill(symbol.toLowerCase());
    await expect.poll(() => search.locator(".result-row .result-name").first().innerText(), { timeout: 20_000 }).toBe(symbol);
    await page.keyboard.press("Enter");
    await search.waitFor({ state: "detached" });
    await expect.poll(() => page.locator(".chart-grid:not(.hidden) .legend-name").first().innerText(), { timeout: 30_000 }).toBe(symbol);
    await page.locator(".chart-grid:not(.hidden) .legend-values").first().waitFor({ timeout: 30_000 });

    const menuAt = async () => {
      const box = (await page.locator(".chart-grid:not(.hidden) .chart-host canvas").last().boundingBox())!;
      await page.mouse.click(box.x + box.width * 0.4, box.y + box.height * 0.5, { button: "right" });
      await page.getByRole("menuitem", { name: /^Draw a horizontal line at / }).waitFor();
    };
    await menuAt();
    await page.getByRole("menuitem", { name: `Add ${symbol} to the watchlist` }).click();
    // The list may be sorted or sectioned by the tests before: only its members count here.
    await expect.poll(async () => (await rowNames(page)).sort()).toEqual([...listed, symbol].sort());
    await menuAt();
    expect(await page.getByRole("menuitem", { name: `Add ${symbol} to the watchlist` }).count()).toBe(0);
    await page.keyboard.press("Escape");
  }, 90_000);

  it("the terminals dialog lists the installed terminals and the feed in order, with their states", async () => {
    await page.locator('nav.rail button[aria-label^="Broker terminals"]').click();
    const dialog = page.locator('[role="dialog"][aria-label="Broker terminals"]');
    await dialog.waitFor();
    await expect
      .poll(async () => dialog.locator(".broker-row .broker-name").allInnerTexts(), { timeout: 20_000 })
      .toEqual(["Simulated feed", "Alpha MT5", "Beta MT5"]);
    expect(await dialog.locator(".broker-row").first().locator(".state-text").innerText()).toBe("Connected");
    expect(await dialog.locator(".broker-row").nth(1).locator(".state-text").innerText()).toBe("Not running");
    await expect.poll(() => dialog.locator(".brokers-foot").innerText()).toMatch(/ 1 other MetaTrader 5 copy has never logged in to a broker and is not listed\.$/);
    // The feed has no buttons and no auto-start switch.
    expect(await dialog.locator(".broker-row").first().locator("button, input").count()).toBe(0);

    // Setting up Beta through its guide installs the bridge and starts the fake terminal.
    const beta = dialog.locator(".broker-row", { hasText: "Beta MT5" });
    await beta.locator('button[aria-label^="More for "]').click();
    await page.locator(".menu-item", { hasText: "How connecting works" }).click();
    const guide = page.locator('[role="dialog"][aria-label^="How to connect "]');
    await guide.waitFor();
    await guide.locator("button", { hasText: "Set up and start" }).click();
    await startedOrSaysWhy(beta, guide, join(fixture, "Programs", "Beta MT5"));
    await guide.locator('button[aria-label="Close"]').click();
    // Close it from the row's menu: it goes back to not running.
    await beta.locator('button[aria-label^="More for "]').click();
    await page.locator(".menu-item", { hasText: "Close it" }).click();
    await expect.poll(() => beta.locator(".state-text").innerText(), { timeout: 30_000 }).toBe("Not running");
    // Start from the row.
    await beta.locator("button", { hasText: "Start" }).click();
    await startedOrSaysWhy(beta, dialog, join(fixture, "Programs", "Beta MT5"));
  }, 120_000);
});
