import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { buildPages, launchChromium, newPageContext, ORIGIN, servePages } from "./harness";

// The kit's controls in Chromium, driven by real keys and pointers.
const NESTED = [{ label: "Plain" }, { label: "More", children: [{ label: "Inner A" }, { label: "Inner B" }] }];

describe("UI kit in the browser", () => {
  let browser: Browser;
  let page: Page;

  const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim() ?? "");
  const log = () => page.evaluate(() => [...window.kit.log]);

  beforeAll(async () => {
    buildPages();
    browser = await launchChromium();
    const context = await newPageContext(browser);
    await servePages(context);
    page = await context.newPage();
    await page.setViewportSize({ width: 1000, height: 700 });
    await page.goto(`${ORIGIN}/tests/e2e/kit.html`);
    await page.waitForFunction(() => "kit" in window);
  });

  afterAll(async () => {
    await browser?.close();
  });

  it("a tooltip drawn by the page goes when its button's menu opens and never takes the click meant for the menu", async () => {
    await page.evaluate(() => window.kit.tooltipMenuButton([{ label: "Move to a new window" }, { label: "Close tab" }], 150));
    const button = page.getByRole("button", { name: "Tab options" });
    const tip = page.locator(".kit-tooltip");
    const box = (await button.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await tip.waitFor({ state: "visible" });
    expect(await tip.innerText()).toBe("Tab options");
    // The web view has no title of its own to show meanwhile; the name stays.
    expect(await button.getAttribute("title")).toBeNull();
    const t = (await tip.boundingBox())!;
    const under = await page.evaluate(([x, y]) => document.elementFromPoint(x!, y!)?.className ?? "", [t.x + t.width / 2, t.y + t.height / 2]);
    expect(under).not.toBe("kit-tooltip");

    await button.click();
    const item = page.getByRole("menuitem", { name: "Move to a new window" });
    await item.waitFor();
    expect(await tip.isVisible()).toBe(false);
    await item.click();
    expect(await log()).toEqual(["run:Move to a new window"]);
    await page.mouse.move(1, 1);
    expect(await button.getAttribute("title")).toBe("Tab options");
  });

  it("moves through enabled menu items with the arrow keys, Home and End, and keeps Tab inside", async () => {
    await page.evaluate(() =>
      window.kit.menu([{ label: "One" }, { label: "Two", disabled: true }, { label: "Three" }, { label: "Four" }]),
    );
    expect(await focused()).toBe("One");
    const steps: [string, string][] = [
      ["ArrowUp", "Four"],
      ["ArrowDown", "One"],
      ["ArrowDown", "Three"],
      ["Tab", "Three"],
      ["Home", "One"],
      ["End", "Four"],
    ];
    for (const [key, want] of steps) {
      await page.keyboard.press(key);
      expect(await focused(), key).toBe(want);
    }
    await page.keyboard.press("Enter");
    expect(await log()).toEqual(["done", "run:Four"]);
  });

  it("opens a submenu without finishing the menu; its items finish it", async () => {
    await page.evaluate(() =>
      window.kit.menu([{ label: "Plain" }, { label: "More", children: [{ label: "Inner A" }, { label: "Inner B" }] }]),
    );
    await page.getByText("More").click();
    expect(await log()).toEqual([]);
    expect(await focused()).toBe("Inner A");
    await page.keyboard.press("ArrowLeft");
    expect(await focused()).toContain("More");
    await page.keyboard.press("ArrowRight");
    expect(await focused()).toBe("Inner A");
    await page.keyboard.press("ArrowDown");
    // An item without children ignores ArrowRight, also in the menu around it.
    await page.keyboard.press("ArrowRight");
    expect(await focused()).toBe("Inner B");
    await page.keyboard.press("Enter");
    expect(await log()).toEqual(["done", "run:Inner B"]);
  });

  // The submenu lives outside the popup's own box; a click on it must count as inside.
  it.each(["menu button", "context menu"] as const)("runs a submenu item clicked with the mouse in a %s", async (kind) => {
    await page.evaluate(
      ([kind, specs]) => (kind === "menu button" ? window.kit.menuButton(specs) : window.kit.contextMenu(120, 120, specs)),
      [kind, NESTED] as const,
    );
    if (kind === "menu button") await page.getByRole("button", { name: "Test menu button" }).click();
    await page.getByRole("menuitem", { name: "More" }).hover();
    await page.getByRole("menuitem", { name: "Inner B" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".popup").length === 0);
    expect((await log()).filter((l) => l.startsWith("run:"))).toEqual(["run:Inner B"]);
  });

  it.each([
    ["opens upwards near the bottom edge", 100, 640, undefined, { up: true, left: 100, top: 640 - 200 - 4 }],
    ["is pulled left near the right edge", 900, 100, undefined, { up: false, left: 1000 - 300 - 8, top: 128 }],
    ["lines up right edges for end", 500, 100, "end", { up: false, left: 560 - 300, top: 128 }],
  ])("a popup %s", async (_name, x, y, align, want) => {
    await page.evaluate(([x, y, align]) => window.kit.popup(x as number, y as number, 300, 200, align as string | undefined), [x, y, align]);
    const got = await page.evaluate(() => {
      const el = document.querySelector(".popup") as HTMLElement;
      const r = el.getBoundingClientRect();
      return { up: el.classList.contains("up"), left: r.left, top: r.top, ready: el.classList.contains("ready") };
    });
    expect(got).toEqual({ ...want, ready: true });
  });

  it("closes a popup on Escape, giving the focus back to its anchor, and on a press outside", async () => {
    await page.evaluate(() => window.kit.popup(100, 100, 200, 100));
    await page.keyboard.press("Escape");
    expect(await log()).toEqual(["close"]);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("anchor");
    await page.evaluate(() => window.kit.popup(100, 100, 200, 100));
    await page.mouse.click(800, 600);
    expect(await log()).toEqual(["close"]);
    await page.evaluate(() => window.kit.popup(100, 100, 200, 100));
    await page.mouse.click(130, 110);
    expect(await log()).toEqual([]);
  });

  it("a choice list focuses the chosen option and reports only a change", async () => {
    await page.evaluate(() => window.kit.select("bars"));
    const button = page.getByRole("button", { name: "Chart type" });
    await button.click();
    expect(await focused()).toBe("Bars");
    await page.keyboard.press("Enter");
    expect(await log()).toEqual([]);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Chart type");
    await button.click();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    expect(await log()).toEqual(["change:line"]);
    expect(await button.textContent()).toContain("Line");
  });

  it("draws the dialog that one dialog opens in its place", async () => {
    await page.evaluate(() => window.kit.dialogs());
    await page.click("#to-second");
    await page.waitForSelector("#second");
    expect(await page.locator("#to-second").count()).toBe(0);
  });

  it("draws every icon, and nothing for an unknown name", async () => {
    const drawn = await page.evaluate(() => window.kit.drawnIcons());
    expect(Object.keys(drawn).length).toBe(155);
    expect(Object.entries(drawn).filter(([, n]) => n === 0)).toEqual([]);
    await page.evaluate(() => window.kit.icon("no-such-icon"));
    const svg = await page.evaluate(() => {
      const el = document.querySelector("#root svg")!;
      const r = el.getBoundingClientRect();
      return { w: r.width, h: r.height, children: el.childNodes.length, hidden: el.getAttribute("aria-hidden") };
    });
    expect(svg).toEqual({ w: 20, h: 20, children: 0, hidden: "true" });
  });
});
