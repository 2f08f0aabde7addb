// The splash page in Chromium with the shell stood in for: it shows the boot's notes, turns
// through every slide, and asks to open the main window once ready, after the last slide.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { join } from "node:path";
import { buildPages, launchChromium, newPageContext, ORIGIN, ROOT_DIR, servePages, ShellStandIn } from "./harness";
import type { Browser } from "playwright-core";

const onSlide = (page: Page) => page.evaluate(() => [...document.querySelectorAll(".dot")].findIndex((d) => d.classList.contains("on")));

describe("splash page", () => {
  let browser: Browser;

  beforeAll(async () => {
    buildPages();
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
  });

  it("shows notes, every slide, and leaves for the main window only after the last slide once ready", async () => {
    const shell = new ShellStandIn();
    shell.commands.set("boot_state", () => ({ text: "Connecting to the data core", progress: 0.22, ready: false }));
    shell.commands.set("boot_open", () => null);
    const context = await newPageContext(browser);
    await servePages(context);
    await shell.install(context);
    const page = await context.newPage();
    await page.setViewportSize({ width: 760, height: 440 });
    const slides: number[] = [];
    await page.exposeFunction("__zvSlide", (i: number) => slides.push(i));
    await page.goto(`${ORIGIN}/splash.html`);
    await page.evaluate(() => {
      const dots = [...document.querySelectorAll(".dot")];
      new MutationObserver(() => {
        const i = dots.findIndex((d) => d.classList.contains("on"));
        (window as unknown as { __zvSlide(i: number): void }).__zvSlide(i);
      }).observe(document.querySelector(".dots")!, { subtree: true, attributes: true, attributeFilter: ["class"] });
    });

    const note = page.getByRole("status");
    await expect.poll(() => note.textContent()).toBe("Connecting to the data core");
    expect(await page.getByRole("progressbar", { name: "Loading" }).getAttribute("aria-valuenow")).toBe("22");
    expect(await page.locator(".text.on h1").textContent()).toBe("All your brokers on one chart platform");
    // Kept with the artifacts: the carousel with a boot note.
    await page.screenshot({ path: join(ROOT_DIR, "test-artifacts", "splash-carousel.png") });

    // The native half's ready note: the splash finishes its slides first.
    await page.evaluate(() => window.__zentaviraEvent?.("boot-note", { text: "Ready", progress: 1, ready: true }));
    await expect.poll(() => note.textContent()).toBe("Ready");
    expect(await page.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("100");
    await expect.poll(() => shell.calls.some((c) => c.cmd === "boot_open"), { timeout: 15_000 }).toBe(true);
    expect(await onSlide(page)).toBe(2);
    expect(slides).toContain(1);
    expect(await page.locator("#splash").getAttribute("class")).toBe("leaving");
    expect(await page.locator(".text.on h1").textContent()).toBe("An AI Trader that works on your charts");
    expect(shell.calls.filter((c) => c.cmd === "boot_open")).toHaveLength(1);
    expect(shell.calls.map((c) => c.cmd).slice(0, 1)).toEqual(["boot_state"]);
    await context.close();
  });
});
