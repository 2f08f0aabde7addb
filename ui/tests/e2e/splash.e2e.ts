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
  it("draws the current slide's dot, the progress bar and the slide text where the splash's style puts them", async () => {
    const shell = new ShellStandIn();
    shell.commands.set("boot_state", () => ({ text: "Finding your broker terminals", progress: 0.4, ready: false }));
    const context = await newPageContext(browser);
    await servePages(context);
    await shell.install(context);
    const page = await context.newPage();
    await page.setViewportSize({ width: 760, height: 440 });
    // Without motion every measure below is the settled one.
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.goto(`${ORIGIN}/splash.html`);
    await expect.poll(() => page.getByRole("status").textContent()).toBe("Finding your broker terminals");
    const look = await page.evaluate(() => {
      const css = (e: Element) => getComputedStyle(e);
      const box = (e: Element) => {
        const r = e.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height].map(Math.round);
      };
      const dots = [...document.querySelectorAll(".dot")].map((d) => `${d.classList.contains("on") ? "on " : ""}${box(d)[2]}x${box(d)[3]} ${css(d).backgroundColor}`);
      const bar = document.querySelector(".bar")!;
      const title = document.querySelector(".text.on h1")!;
      return {
        dots,
        bar: box(bar)[3],
        fill: css(bar.firstElementChild!).backgroundImage,
        texts: box(document.querySelector(".texts")!),
        title: `${css(title).fontSize} ${css(title).fontWeight}`,
        text: css(document.querySelector(".text.on p")!).fontSize,
        brand: `${css(document.querySelector(".head .name")!).fontSize} ${box(document.querySelector(".head")!).slice(0, 2)}`,
      };
    });
    expect(look.dots.filter((d) => d.startsWith("on "))).toEqual(["on 18x6 rgb(255, 255, 255)"]);
    expect(look.dots.filter((d) => !d.startsWith("on "))).toEqual(["6x6 rgba(255, 255, 255, 0.5)", "6x6 rgba(255, 255, 255, 0.5)"]);
    expect(look.bar).toBe(3);
    expect(look.fill).toBe("linear-gradient(90deg, rgb(47, 107, 255), rgb(122, 63, 242), rgb(192, 92, 255))");
    expect(look.texts).toEqual([30, 128, 330, 170]);
    expect([look.title, look.text, look.brand]).toEqual(["27px 600", "14px", "19px 30,26"]);
    await context.close();
  });

  it("moves the frameless window by a press anywhere on its card: the pictures, the brand line, a title, the footer", async () => {
    const shell = new ShellStandIn();
    shell.commands.set("boot_state", () => null);
    shell.commands.set("window_start_dragging", () => null);
    const context = await newPageContext(browser);
    await servePages(context);
    await shell.install(context);
    const page = await context.newPage();
    await page.setViewportSize({ width: 760, height: 440 });
    await page.goto(`${ORIGIN}/splash.html`);
    await page.locator(".text.on h1").waitFor();
    const drags = () => shell.calls.filter((c) => c.cmd === "window_start_dragging").length;
    const title = (await page.locator(".text.on h1").boundingBox())!;
    const name = (await page.locator(".head .name").boundingBox())!;
    const places: [string, number, number][] = [
      ["the picture on the right", 600, 250],
      ["the brand name", name.x + name.width / 2, name.y + name.height / 2],
      ["the slide's title", title.x + 20, title.y + title.height / 2],
      ["the footer's note", 60, 395],
    ];
    for (const [where, x, y] of places) {
      const before = drags();
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.up();
      await expect.poll(drags, { message: where }).toBe(before + 1);
    }
    // A secondary press moves nothing.
    const before = drags();
    await page.mouse.click(600, 250, { button: "right" });
    await page.mouse.click(60, 395);
    await expect.poll(drags).toBe(before + 1);
    await context.close();
  });
});
