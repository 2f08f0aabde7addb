import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] trade panel tests skipped: ${reason}`);

// The simulated trading panel in the main window, on live prices from the simulated feed and
// inside a replay.
describe.skipIf(!found)("the trade panel", () => {
  let page: Page;

  const panel = () => page.getByRole("region", { name: "Simulated trading" });
  const rows = (name: string) => panel().getByRole("list", { name }).getByRole("listitem");

  // A Wednesday noon on the feed's clock, so the market is open and prices arrive.
  const main = useMainWindow(found, { artifacts: "trade-panel", simfeedArgs: ["--clock", "1765368000"] });
  beforeAll(() => {
    page = main.page;
  });

  it("places a market and a limit order, closes half a position and lists the closed trade", async () => {
    await page.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: "Simulated trading" }).click();
    await expect.poll(() => panel().locator("h2").innerText()).toBe("Paper account");
    const buy = panel().getByRole("button", { name: /^Buy/ });
    await expect.poll(() => buy.isEnabled(), { timeout: 30_000 }).toBe(true);

    // "-" holds at the minimum; a comma reads as the point.
    const volume = panel().getByRole("textbox", { name: "Volume (lots)" });
    for (let k = 0; k < 12; k++) await panel().getByRole("button", { name: "Less volume" }).click();
    await expect.poll(() => volume.inputValue()).toBe("0.01");
    await volume.fill("0,2");
    await buy.click();
    await expect.poll(() => rows("Positions").count()).toBe(1);
    expect(await rows("Positions").first().innerText()).toContain("Buy 0.2");

    // A sell limit below the bid is refused with the account's sentence, then placed above it.
    await panel().getByRole("button", { name: "Order type" }).click();
    await page.getByRole("menuitemradio", { name: /^Limit/ }).click();
    const priceField = panel().getByRole("textbox", { name: "Order price" });
    const bid = Number(await priceField.getAttribute("placeholder"));
    expect(bid).toBeGreaterThan(0);
    await priceField.fill(String(bid * 0.9));
    await panel().getByRole("button", { name: /^Sell/ }).click();
    await expect.poll(() => panel().getByRole("alert").innerText()).toBe("A sell limit must be above the current price.");
    await priceField.fill(String(bid * 1.2));
    await panel().getByRole("button", { name: /^Sell/ }).click();
    await expect.poll(() => rows("Pending orders").count()).toBe(1);
    await expect.poll(() => panel().getByRole("alert").innerText()).toBe("");

    await rows("Positions").first().getByRole("button", { name: "Position options" }).click();
    await page.getByRole("menuitem", { name: "Close half" }).click();
    await expect.poll(() => rows("Positions").first().innerText()).toContain("Buy 0.1");
    await expect.poll(() => rows("Closed trades").count()).toBe(1);
    expect(await rows("Closed trades").first().innerText()).toContain("Buy 0.1");
    expect(await panel().locator(".trade-stats").innerText()).toMatch(/^1 trades, (0|100)% won, net [+-]\d+\.\d\d/);

    await rows("Pending orders").first().getByRole("button", { name: "Cancel order" }).click();
    await expect.poll(() => panel().getByRole("list", { name: "Pending orders" }).count()).toBe(0);
  });

  it("trades the replay's own account during a replay, and the practice account again after it", async () => {
    await page.locator(".topbar").getByRole("button", { name: "Replay" }).click();
    const replayBar = page.getByRole("toolbar", { name: "Replay" });
    await replayBar.waitFor();
    const box = (await page.locator(".chart-grid:not(.hidden) .chart-host").boundingBox())!;
    await page.mouse.click(box.x + box.width * 0.5, box.y + box.height * 0.5);
    await replayBar.getByRole("button", { name: "Play", exact: true }).waitFor();
    await expect.poll(() => panel().locator("h2").innerText()).toBe("Replay account");
    await expect.poll(() => panel().getByText("Nothing closed yet.").isVisible()).toBe(true);

    await panel().getByRole("button", { name: "Order type" }).click();
    await page.getByRole("menuitemradio", { name: /^Market/ }).click();
    await panel().getByRole("button", { name: /^Buy/ }).click();
    await expect.poll(() => rows("Positions").count()).toBe(1);
    // Replayed prices move the open result: step forward until it differs from where it began.
    const first = await rows("Positions").first().locator(".row-result").innerText();
    await expect
      .poll(async () => {
        await replayBar.getByRole("button", { name: "Forward one bar", exact: true }).click();
        return rows("Positions").first().locator(".row-result").innerText();
      }, { timeout: 30_000 })
      .not.toBe(first);
    await rows("Positions").first().getByRole("button", { name: "Position options" }).click();
    await page.getByRole("menuitem", { name: "Close", exact: true }).click();
    await expect.poll(() => rows("Closed trades").count()).toBe(1);

    await replayBar.getByRole("button", { name: "Exit replay" }).click();
    await expect.poll(() => panel().locator("h2").innerText()).toBe("Paper account");
    await expect.poll(() => rows("Positions").first().innerText()).toContain("Buy 0.1");
  });
});
