// What the alert page tests do in a window of the real app: open it on Bitcoin (which the
// simulated feed trades every day), make an alert in the dialog, open the alerts panel, read
// the stored list and wait for ticks.

import type { BrowserContext, Locator, Page } from "playwright-core";
import { ORIGIN } from "./harness";

export const H1 = 16385;
export const ALERTS_KEY = "zentavira.alerts.v1";

type App = {
  state: {
    connectedTerminals(): { id: string }[];
    openSelection(s: { term: string; symbol: string; tf: number }): void;
  };
  coreClient: { subscribe(term: string, symbol: string, tf: number, h: { onBars(): void; onTick(t: { time: number; bid: number | null }): void }): () => void };
};

declare global {
  interface Window {
    __zvApp: unknown;
    __zvTicks?: number;
    __zvBid?: number;
    /** The feed's time of the tick that brought `__zvBid`, in ms. */
    __zvTickTime?: number;
  }
}

/** A window of the app (the main one unless `win` says otherwise), once its core has a terminal. */
export async function openWindow(context: BrowserContext, win?: string): Promise<Page> {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1400, height: 820 });
  await page.goto(`${ORIGIN}/index.html${win ? `?win=${win}` : ""}`);
  await page.waitForFunction(() => "__zvApp" in window);
  await page.waitForFunction(() => (window.__zvApp as App).state.connectedTerminals().length > 0, null, { timeout: 30_000 });
  return page;
}

/**
 * Puts the active chart on Bitcoin, one hour bars, and counts its ticks from here on (see
 * `moreTicks`); gives the terminal and a bid the feed sent.
 */
export async function onBitcoin(page: Page): Promise<{ term: string; bid: number }> {
  const at = await page.evaluate(
    (tf) =>
      new Promise<{ term: string; bid: number }>((resolve) => {
        const app = window.__zvApp as App;
        const term = app.state.connectedTerminals()[0]!.id;
        app.state.openSelection({ term, symbol: "BTCUSD", tf });
        let first = true;
        window.__zvTicks = 0;
        app.coreClient.subscribe(term, "BTCUSD", 1, {
          onBars() {},
          onTick(t) {
            if (t.bid === null) return;
            window.__zvTicks!++;
            window.__zvBid = t.bid;
            window.__zvTickTime = t.time;
            if (first) resolve({ term, bid: t.bid });
            first = false;
          },
        });
      }),
    H1,
  );
  await page.waitForSelector(".chart-grid:not(.hidden) .legend-values", { timeout: 30_000 });
  return at;
}

/**
 * How long a wait for Bitcoin ticks may take. The simulated feed trades Bitcoin at a few ticks a
 * second on average, but it shares each pair of minutes out unevenly, so a minute may carry as
 * few as 4 ticks: about 2 % of 30 s stretches hold fewer than 12, and the 12th tick after a moment
 * may come a minute later (62 s at the longest over two years of the feed's market). A limit of
 * 30 s failed in such a quiet minute while every tick the feed sent reached the page promptly.
 */
export const TICKS_WAIT_MS = 90_000;

/** The bid of the next Bitcoin tick. */
export async function nextBid(page: Page): Promise<number> {
  await moreTicks(page, 1);
  return page.evaluate(() => window.__zvBid!);
}

/** The next Bitcoin tick: its bid and the feed's time of it, in ms. */
export async function nextTick(page: Page): Promise<{ bid: number; time: number }> {
  await moreTicks(page, 1);
  return page.evaluate(() => ({ bid: window.__zvBid!, time: window.__zvTickTime! }));
}

/** Waits until the feed has sent `n` more Bitcoin ticks to the page. */
export async function moreTicks(page: Page, n: number): Promise<void> {
  const from = await page.evaluate(() => window.__zvTicks ?? 0);
  await page.waitForFunction((target) => (window.__zvTicks ?? 0) >= target, from + n, { timeout: TICKS_WAIT_MS });
}

/**
 * Runs `checks` with the page's clock (installed with `clock.install`) stopped a moment from now,
 * so that what a test checks "within the minute" does not depend on how long the feed takes to
 * send the ticks it waits for: timers run only as `checks` moves the clock on. The clock flows
 * again afterwards, whether the checks pass or not.
 */
export async function withClockHeld(page: Page, checks: () => Promise<void>): Promise<void> {
  for (;;) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + 1000);
      break;
    } catch (e) {
      // The clock ran past the chosen moment before the pause reached the page: choose again.
      if (!String(e).includes("to the past")) throw e;
    }
  }
  try {
    await checks();
  } finally {
    await page.clock.resume();
  }
}

/** Picks `option` (the start of its name) in the drop-down named `name` inside `scope`. */
export async function choose(page: Page, scope: Locator, name: string, option: string | RegExp): Promise<void> {
  await scope.getByRole("button", { name, exact: true }).click();
  const menu = page.getByRole("menu", { name, exact: true });
  const item = typeof option === "string" ? menu.getByRole("menuitemradio", { name: new RegExp(`^${option.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`) }) : menu.getByRole("menuitemradio", { name: option });
  await item.first().click();
  await menu.waitFor({ state: "detached" });
}

export interface AlertChoices {
  /** An option of "What to watch" (the price when absent). */
  watch?: string | RegExp;
  /** An option of "When it is" (crossing when absent). */
  when?: string;
  /** The level, or how to read it once the dialog is open (a price read then is the freshest). */
  value?: string | (() => Promise<string>);
  /** An option of "How often". */
  trigger?: string;
  /** An option of "Stops waiting". */
  expiry?: string;
  name?: string;
}

/** Makes an alert on the active chart through Alt + A and the dialog. */
export async function createAlert(page: Page, c: AlertChoices): Promise<void> {
  await page.keyboard.press("Alt+A");
  const dialog = page.getByRole("dialog", { name: "Create alert" });
  await dialog.waitFor();
  if (c.watch) await choose(page, dialog, "What to watch", c.watch);
  if (c.when) await choose(page, dialog, "When it is", c.when);
  if (c.value !== undefined) {
    const value = typeof c.value === "string" ? c.value : await c.value();
    await dialog.getByRole("textbox", { name: "Value", exact: true }).fill(value);
  }
  if (c.trigger) await choose(page, dialog, "How often", c.trigger);
  if (c.expiry) await choose(page, dialog, "Stops waiting", c.expiry);
  if (c.name) await dialog.getByRole("textbox", { name: "Name", exact: true }).fill(c.name);
  await dialog.getByRole("button", { name: "Create", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
}

/** The alerts side panel, opened from the rail when it is not open yet. */
export async function alertsPanel(page: Page): Promise<Locator> {
  const panel = page.getByRole("region", { name: "Price alerts" });
  if ((await panel.count()) === 0) await page.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: "Alerts", exact: true }).click();
  await panel.waitFor();
  return panel;
}

export interface StoredAlert {
  id: string;
  symbol: string;
  condition: string;
  price: number;
  active: boolean;
  digits: number;
  fires?: number;
  expired?: boolean;
  expires?: number | null;
  created: number;
  /** When it last fired, on the page's clock. */
  triggered?: number | null;
  trigger?: string;
  name?: string;
  source?: { label: string };
  line?: { t1: number; p1: number; t2: number; p2: number; reach: string; label: string };
}

/** The alert list as the window's storage holds it. */
export function storedAlerts(page: Page): Promise<StoredAlert[]> {
  return page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "[]") as StoredAlert[], ALERTS_KEY);
}
