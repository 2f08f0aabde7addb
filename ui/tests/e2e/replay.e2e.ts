import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] replay tests skipped: ${reason}`);

// Bar replay in the main window against the real core and the simulated feed.
describe.skipIf(!found)("bar replay", () => {
  let page: Page;

  const bar = () => page.getByRole("toolbar", { name: "Replay" });
  const btn = (name: string) => bar().getByRole("button", { name, exact: true });
  const replayTime = () => page.getByTestId("replay-time").innerText();
  const title = () => page.locator(".tab.active .tab-title").innerText();
  const host = () => page.locator(".chart-grid:not(.hidden) .chart-host");

  const legend = () => page.locator(".chart-grid:not(.hidden) .legend");
  /** The shown range and the chart's newest bar, as the active chart's controller reports them. */
  const placement = () =>
    page.evaluate(() => {
      type Ctl = { shown(): { from: number; to: number } | null; bars(): { time: Float64Array; length: number } };
      const c = (window as unknown as { __zvApp: { state: { activeController(): Ctl | null } } }).__zvApp.state.activeController()!;
      const b = c.bars();
      return { ...c.shown()!, last: b.time[b.length - 1]! };
    });

  /** Starts a replay from the bar at `share` of the chart's width. */
  async function startReplay(share: number): Promise<void> {
    const button = page.locator(".topbar").getByRole("button", { name: "Replay" });
    await expect.poll(() => button.isEnabled(), { timeout: 30_000 }).toBe(true);
    await button.click();
    await expect.poll(() => bar().innerText()).toContain("Click the bar to start the replay from");
    const box = (await host().boundingBox())!;
    await page.mouse.click(box.x + box.width * share, box.y + box.height * 0.5);
    await btn("Play").waitFor();
  }

  // A Wednesday noon on the feed's clock: the market is open, so live prices arrive beside the replayed ones.
  const main = useMainWindow(found, { artifacts: "replay", simfeedArgs: ["--clock", "1765368000"] });
  beforeAll(async () => {
    page = main.page;
    await page.waitForFunction(() => document.querySelector(".chart-pane .market-status, .chart-pane canvas") !== null, null, { timeout: 30_000 });
  });

  it("picks a start bar, plays, pauses, steps forward and back, and changes speed", async () => {
    const button = page.locator(".topbar").getByRole("button", { name: "Replay" });
    await expect.poll(() => button.isEnabled(), { timeout: 30_000 }).toBe(true);
    // The chart must have its bars before a start can be picked.
    await expect
      .poll(async () => {
        await button.click();
        return bar().isVisible();
      }, { timeout: 30_000 })
      .toBe(true);
    await expect.poll(() => bar().innerText()).toContain("Click the bar to start the replay from");
    const box = (await host().boundingBox())!;
    await page.mouse.click(box.x + box.width * 0.5, box.y + box.height * 0.5);
    await btn("Play").waitFor();
    const start = await replayTime();
    expect(start).not.toBe("");
    expect(await bar().innerText()).toMatch(/Candles form from (real ticks|1m bars|whole bars)/);

    await btn("Replay speed").click();
    await page.getByRole("menuitemradio", { name: /^10x/ }).click();
    await btn("Play").click();
    await btn("Pause").waitFor();
    await expect.poll(replayTime, { timeout: 20_000 }).not.toBe(start);
    await btn("Pause").click();
    await btn("Play").waitFor();

    const paused = await replayTime();
    await btn("Forward one bar").click();
    await expect.poll(replayTime, { timeout: 20_000 }).not.toBe(paused);
    const stepped = await replayTime();
    await btn("Back one bar").click();
    await expect.poll(replayTime).not.toBe(stepped);
    // The keyboard does the same: Shift + Right steps forward again.
    await host().click({ position: { x: 5, y: 5 } }).catch(() => {});
    await page.keyboard.press("Shift+ArrowRight");
    await expect.poll(replayTime, { timeout: 20_000 }).toBe(stepped);
  });

  it("keeps replaying at the same time when the timeframe changes, and exits to the live chart", async () => {
    const before = await replayTime();
    await page.locator(".tf-group").getByRole("button", { name: "15m" }).click().catch(async () => {
      await page.locator(".tf-group .tf-btn").first().click();
    });
    await expect.poll(title, { timeout: 30_000 }).not.toMatch(/ 1h$/);
    await btn("Play").waitFor({ timeout: 30_000 });
    // The same moment shows on the finer chart (to within the hour the coarser bar spans).
    await expect.poll(replayTime, { timeout: 30_000 }).not.toBe("");
    expect((await replayTime()).slice(0, 6)).toBe(before.slice(0, 6));
    // The newest replayed bar sits where a fresh chart's newest bar does, by the right edge.
    await expect
      .poll(async () => {
        const p = await placement();
        return p.from < p.last && p.last <= p.to && (p.to - p.last) / (p.to - p.from) < 0.2;
      }, { timeout: 20_000 })
      .toBe(true);
    await btn("Exit replay").click();
    await bar().waitFor({ state: "detached" });
  });

  it("fills the replay account's pending orders from the replayed prices", async () => {
    const button = page.locator(".topbar").getByRole("button", { name: "Replay" });
    await button.click();
    await expect.poll(() => bar().innerText()).toContain("Click the bar to start the replay from");
    const box = (await host().boundingBox())!;
    await page.mouse.click(box.x + box.width * 0.4, box.y + box.height * 0.5);
    await btn("Play").waitFor();

    const panel = page.getByRole("region", { name: "Simulated trading" });
    const rows = (name: string) => panel.getByRole("list", { name }).getByRole("listitem");
    await page.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: "Simulated trading" }).click();
    await expect.poll(() => panel.locator("h2").innerText()).toBe("Replay account");
    await panel.getByRole("button", { name: "Order type" }).click();
    await page.getByRole("menuitemradio", { name: /^Limit/ }).click();
    const priceField = panel.getByRole("textbox", { name: "Order price" });
    await expect.poll(async () => Number(await priceField.getAttribute("placeholder")), { timeout: 20_000 }).toBeGreaterThan(0);
    const bid = Number(await priceField.getAttribute("placeholder"));
    // A buy limit a little under the price and a sell limit a little over it: whichever way the
    // replayed prices go, one of them fills.
    const step = bid * 0.0005;
    await priceField.fill(String(bid - step));
    await panel.getByRole("button", { name: /^Buy/ }).click();
    await priceField.fill(String(bid + step));
    await panel.getByRole("button", { name: /^Sell/ }).click();
    await expect.poll(() => rows("Pending orders").count()).toBe(2);
    expect(await rows("Positions").count()).toBe(0);

    await expect
      .poll(async () => {
        await btn("Forward one bar").click();
        return rows("Positions").count();
      }, { timeout: 40_000 })
      .toBeGreaterThan(0);
    expect(await rows("Pending orders").count()).toBeLessThan(2);
    await btn("Exit replay").click();
    await bar().waitFor({ state: "detached" });
    // The practice account never saw those orders.
    await expect.poll(() => panel.locator("h2").innerText()).toBe("Paper account");
    expect(await panel.getByRole("list", { name: "Pending orders" }).count()).toBe(0);
  });

  it("shows the replay account's prices on the legend's Sell and Buy, and opens the order ticket from there", async () => {
    await startReplay(0.5);
    // Off the chart, the legend reads the newest bar: the replayed one, whose close is the replay's bid.
    await page.mouse.move(2, 2);
    const sell = legend().locator(".quick-sell");
    const close = async () => (await legend().locator(".legend-values span", { hasText: /^C / }).innerText()).slice(2);
    const sellsAtClose = async () => {
      const price = await sell.locator(".quick-price").innerText({ timeout: 1000 }).catch(() => "");
      return price !== "" && price === (await close());
    };
    await expect.poll(sellsAtClose, { timeout: 20_000 }).toBe(true);
    expect(await sell.getAttribute("title")).toMatch(/ at the market on the replay account$/);
    await btn("Forward one bar").click();
    await expect.poll(sellsAtClose, { timeout: 20_000 }).toBe(true);

    await legend().getByRole("button", { name: "Open the order ticket" }).click();
    const panel = page.getByRole("region", { name: "Simulated trading" });
    await expect.poll(() => panel.locator("h2").innerText()).toBe("Replay account");
    await panel.getByRole("button", { name: "Close panel" }).click();
    await btn("Exit replay").click();
    await bar().waitFor({ state: "detached" });
  });

  it("ends the replay when the symbol changes", async () => {
    await startReplay(0.5);
    await expect.poll(() => legend().locator(".legend-status").innerText()).toBe("Replay");
    const symbol = (await title()).split(" ")[0]!;
    const other = symbol === "XAUUSD" ? "EURUSD" : "XAUUSD";
    await legend().locator(".legend-symbol").click();
    const search = page.getByRole("dialog", { name: "Search symbols" });
    await search.waitFor();
    await page.keyboard.type(other);
    await expect.poll(() => search.getByRole("listbox", { name: "Symbols" }).innerText(), { timeout: 20_000 }).toContain(other);
    await page.keyboard.press("Enter");
    await expect.poll(title, { timeout: 30_000 }).toMatch(new RegExp(`^${other} `));
    await bar().waitFor({ state: "detached", timeout: 30_000 });
    await expect.poll(() => legend().locator(".legend-status").innerText(), { timeout: 30_000 }).not.toBe("Replay");
    // The replay account went with it: the ticket trades on the practice account again.
    const panel = page.getByRole("region", { name: "Simulated trading" });
    await page.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: "Simulated trading" }).click();
    await expect.poll(() => panel.locator("h2").innerText()).toBe("Paper account");
    await panel.getByRole("button", { name: "Close panel" }).click();
  });

  it("on a Renko chart switches to candles and then asks for the start bar", async () => {
    await page.locator(".topbar").getByRole("button", { name: "Chart type", exact: true }).click();
    await page.getByRole("menuitemradio", { name: /^Renko/ }).click();
    await expect.poll(() => legend().locator(".legend-caption").innerText().catch(() => ""), { timeout: 30_000 }).toMatch(/^Renko /);
    await page.locator(".topbar").getByRole("button", { name: "Replay" }).click();
    await expect.poll(() => bar().innerText().catch(() => ""), { timeout: 30_000 }).toContain("Click the bar to start the replay from");
    expect(await legend().locator(".legend-caption").count()).toBe(0);
    await bar().getByRole("button", { name: "Cancel" }).click();
    await bar().waitFor({ state: "detached" });
  });
});
