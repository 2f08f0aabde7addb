import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] chart legend tests skipped: ${reason}`);

// The chart pane's legend and the bottom bar's date picker in the main window, against the real
// core and the simulated feed.
describe.skipIf(!found)("the chart legend and the date picker", () => {
  let page: Page;

  const legend = () => page.locator(".chart-grid:not(.hidden) .legend");
  const caption = () => legend().locator(".legend-caption");

  async function chartType(label: string): Promise<void> {
    await page.locator(".topbar").getByRole("button", { name: "Chart type", exact: true }).click();
    await page.locator(".menu-item", { has: page.locator(".menu-label", { hasText: new RegExp(`^${label}$`) }) }).click();
  }

  // A Wednesday noon on the feed's clock: the market is open and quotes arrive.
  const main = useMainWindow(found, { artifacts: "chart-legend", simfeedArgs: ["--clock", "1765368000"] });
  beforeAll(async () => {
    page = main.page;
    await legend().waitFor({ timeout: 30_000 });
  });

  it("shows the symbol's icon, the broker's logo beside its name, and a button that opens the order ticket", async () => {
    const title = legend().locator(".legend-symbol");
    const icon = title.locator(".symbol-icon");
    await icon.waitFor();
    expect(await icon.evaluate((el) => [el.getBoundingClientRect().width, el.getBoundingClientRect().height])).toEqual([20, 20]);
    // The icon comes before the symbol's name, the logo right before the broker's name.
    const order = await title.evaluate((el) => [...el.children].map((c) => c.className.split(" ")[0]));
    expect(order.indexOf("symbol-icon")).toBeLessThan(order.indexOf("legend-name"));
    const broker = title.locator(".legend-broker");
    await expect.poll(() => broker.innerText()).not.toBe("");
    const logo = await broker.evaluate((el) => {
      const prev = el.previousElementSibling as HTMLElement | null;
      const r = prev?.getBoundingClientRect();
      return prev ? { tag: prev.tagName, cls: prev.className, w: Math.round(r!.width) } : null;
    });
    expect(logo?.w).toBe(16);
    expect(logo?.cls).toMatch(/logo/);

    const ticket = legend().getByRole("button", { name: "Open the order ticket" });
    await ticket.waitFor({ timeout: 30_000 });
    await ticket.click();
    const panel = page.getByRole("region", { name: "Simulated trading" });
    await expect.poll(() => panel.locator("h2").innerText()).toBe("Paper account");
    await panel.getByRole("button", { name: "Close panel" }).click();
    await panel.waitFor({ state: "detached" });
  });

  it("keeps each quick trade button on one line in a narrow pane, the group whole and inside the legend", async () => {
    const size = page.viewportSize()!;
    const quick = legend().locator(".quick-trade");
    // Each button's side and price on one line, the buttons side by side, nothing past the legend.
    const laidOut = () =>
      quick.evaluate((el) => {
        const box = (e: Element | null) => e!.getBoundingClientRect();
        const buttons = [el.querySelector(".quick-sell"), el.querySelector(".quick-buy")];
        const oneLine = buttons.every((b) => Math.abs(box(b!.querySelector(".quick-side")).top - box(b!.querySelector(".quick-price")).top) < 1);
        const sideBySide = Math.abs(box(buttons[0]!).top - box(buttons[1]!).top) < 1;
        const inside = box(el).right <= box(el.closest(".legend")).right + 0.5;
        return { oneLine, sideBySide, inside };
      });
    try {
      for (const width of [1400, 900, 760, 640, 560]) {
        await page.setViewportSize({ width, height: size.height });
        await quick.waitFor();
        await expect.poll(laidOut).toEqual({ oneLine: true, sideBySide: true, inside: true });
      }
    } finally {
      await page.setViewportSize(size);
    }
  });

  it("keeps an indicator's row and its buttons in place as live ticks change its values, so a click on them lands", async () => {
    await page.getByRole("button", { name: "Indicators", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Indicators" });
    await dialog.getByRole("searchbox", { name: "Find an indicator" }).fill("Moving average");
    await dialog.locator(".indicator-add", { hasText: "Moving average (simple)" }).first().click();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    const row = legend().locator(".legend-row", { has: page.locator(".legend-row-title", { hasText: /^SMA/ }) });
    const remove = row.getByRole("button", { name: /^Remove SMA/ });
    await remove.waitFor({ timeout: 30_000 });
    const values = () => row.evaluate((el) => [...el.children].slice(2).map((c) => c.textContent).join(" "));
    await expect.poll(values, { timeout: 30_000 }).not.toBe("");
    const before = await values();
    // Mark the elements the trader is about to click; a row built afresh would not carry the mark.
    await row.evaluate((el) => ((el as unknown as { kept: boolean }).kept = true));
    await remove.evaluate((el) => ((el as unknown as { kept: boolean }).kept = true));
    await expect.poll(values, { timeout: 60_000 }).not.toBe(before);
    expect(await row.evaluate((el) => (el as unknown as { kept?: boolean }).kept === true)).toBe(true);
    expect(await remove.evaluate((el) => (el as unknown as { kept?: boolean }).kept === true)).toBe(true);
    await remove.click();
    await row.waitFor({ state: "detached", timeout: 10_000 });
  });

  it("titles the caption of each price-built chart", async () => {
    const sized = "Its size in price. Change it in Chart settings, under Symbol.";
    const rows: [string, RegExp, string][] = [
      ["Renko", /^Renko \d/, sized],
      ["Range", /^Range \d/, sized],
      ["Kagi", /^Kagi \d/, sized],
      ["Point & figure", /^Point & figure \d[\d.]* x 3$/, sized],
      ["Line break", /^Line break$/, "Three line break"],
    ];
    for (const [label, text, tip] of rows) {
      await chartType(label);
      await expect.poll(() => caption().innerText().catch(() => ""), { timeout: 30_000 }).toMatch(text);
      expect(await caption().getAttribute("title"), label).toBe(tip);
    }
    await chartType("Candles");
    await caption().waitFor({ state: "detached" });
  });

  it("opens the date picker at least 268 px wide, its days drawn as the window's own buttons", async () => {
    await page.getByRole("button", { name: "Go to a date (Alt+G)" }).click();
    const picker = page.getByRole("dialog", { name: "Go to a date" });
    await picker.waitFor();
    expect((await picker.boundingBox())!.width).toBeGreaterThanOrEqual(268);
    const day = picker.locator(".date-day:not(:disabled)").first();
    const look = await day.evaluate((el) => {
      const cs = getComputedStyle(el);
      return { border: cs.borderTopStyle, radius: cs.borderTopLeftRadius, height: el.getBoundingClientRect().height, bg: cs.backgroundColor };
    });
    // Not the browser's bevelled grey button: no border, rounded, and as tall as the window's small buttons.
    expect(look.border).toBe("none");
    expect(look.radius).not.toBe("0px");
    expect(look.height).toBeGreaterThanOrEqual(28);
    expect(look.bg).toBe("rgba(0, 0, 0, 0)");
    const go = picker.getByRole("button", { name: "Go to", exact: true });
    expect(await go.getAttribute("class")).toContain("primary");
    await page.keyboard.press("Escape");
    await picker.waitFor({ state: "detached" });
  });
});
