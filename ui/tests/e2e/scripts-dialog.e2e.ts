import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinaries, useMainWindow } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] scripts dialog tests skipped: ${reason}`);

// The scripts dialog, the strategy tester and the optimiser, reached from the main window's top
// bar against the real core, on the simulated feed's bars and in Chromium's real script worker.
describe.skipIf(!found)("scripts, the strategy tester and the optimiser", () => {
  let page: Page;

  const topbar = () => page.locator("header.topbar");
  const scripts = () => page.getByRole("dialog", { name: "Scripts" });
  const tester = () => page.getByRole("region", { name: "Strategy tester" });
  const note = () => scripts().locator(".scripts-note");
  const errorLine = () => scripts().locator(".scripts-error");
  const legendRows = () => page.locator(".chart-grid:not(.hidden) .legend-row .legend-row-title").allInnerTexts();

  async function openScripts(): Promise<void> {
    if (await scripts().isVisible()) return;
    await topbar().getByRole("button", { name: "Scripts" }).click();
    await scripts().waitFor();
    await scripts().locator(".cm-content").waitFor();
  }

  async function pick(name: string): Promise<void> {
    await scripts().getByRole("navigation", { name: "Scripts" }).getByRole("button", { name: new RegExp(`^${name}`) }).click();
  }

  /** Types the volume into the trade panel's order ticket, then closes the panel. */
  async function setTicketVolume(text: string): Promise<void> {
    if (await scripts().isVisible()) await scripts().getByRole("button", { name: "Close", exact: true }).click();
    const button = page.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: "Simulated trading" });
    await button.click();
    await page.getByRole("region", { name: "Simulated trading" }).getByRole("textbox", { name: "Volume (lots)" }).fill(text);
    await button.click();
    await page.getByRole("region", { name: "Simulated trading" }).waitFor({ state: "detached" });
  }

  /** Replaces the editor's text as one typed input, the way a paste arrives. */
  async function typeCode(code: string): Promise<void> {
    const content = scripts().locator(".cm-content");
    await content.click();
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText(code);
  }

  const main = useMainWindow(found, { artifacts: "scripts-dialog", simfeedArgs: ["--clock", "1765368000"], height: 860 });
  beforeAll(() => {
    page = main.page;
  });

  it("edits a script in the editor, test-runs it while typing and adds it to the chart", async () => {
    await openScripts();
    await scripts().getByRole("button", { name: "New script" }).click();
    await expect.poll(() => scripts().getByRole("textbox", { name: "Script name" }).inputValue()).toBe("New script");

    // A mistake shows with the user's own line.
    await typeCode(`indicator({ name: "Span average", overlay: true });\nplot([1, 2]);\n`);
    await expect.poll(() => errorLine().innerText(), { timeout: 20_000 }).toBe(
      "Line 2: plot() needs a series with one value per bar, such as the result of ta.sma(close, 20).",
    );
    // Another mistake in its place: the message is the new one's, not left from the first.
    await typeCode(`indicator({ name: "Span average", overlay: true });\n\nthrow new Error("still wrong");\n`);
    await expect.poll(() => errorLine().innerText(), { timeout: 20_000 }).toBe("Line 3: still wrong");

    await typeCode(`indicator({ name: "Span average", overlay: true });\nconst span = input("Span", 7, { min: 2, max: 50 });\nplot(ta.sma(close, span), { title: "Average" });\n`);
    const span = scripts().getByRole("group", { name: "Inputs" }).getByRole("spinbutton");
    await expect.poll(() => span.inputValue(), { timeout: 20_000 }).toBe("7");
    await expect.poll(() => errorLine().innerText()).toBe("");
    // An input outside its bounds is held at them.
    await span.fill("80");
    await span.press("Tab");
    await expect.poll(() => span.inputValue()).toBe("50");
    // Runs that declare the same inputs keep their fields: one being typed in is not replaced
    // under the user by the next run. A mistake and its fix are two runs.
    await span.evaluate((e) => ((e as HTMLInputElement & { kept?: boolean }).kept = true));
    await scripts().locator(".cm-content").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("\nnope");
    await expect.poll(() => errorLine().innerText(), { timeout: 20_000 }).toContain("nope");
    for (let i = 0; i < 5; i++) await page.keyboard.press("Backspace");
    await expect.poll(() => errorLine().innerText(), { timeout: 20_000 }).toBe("");
    expect(await span.evaluate((e) => (e as HTMLInputElement & { kept?: boolean }).kept === true)).toBe(true);
    // The completion list opened on the editor's bottom line shows whole inside the editor's box
    // (which clips what goes past it): above the line, there being no room below.
    const blank = "\n".repeat(40);
    await page.keyboard.type(`${blank}con`);
    const list = scripts().locator(".cm-tooltip-autocomplete");
    await list.waitFor();
    // It sits in a layer of its own beside the editor's element, so opening and closing it lays
    // out that layer alone.
    expect(await list.evaluate((e) => [e.closest(".cm-tooltip-layer") !== null, e.closest(".cm-editor") === null])).toEqual([true, true]);
    // (Placed once the editor has measured it: first it is put far out of sight.)
    const inside = async () => {
      const [box, shown] = await Promise.all([scripts().locator(".scripts-editor").boundingBox(), list.boundingBox()]);
      return `${shown!.y >= box!.y ? "top inside" : "top outside"}, ${shown!.y + shown!.height <= box!.y + box!.height ? "bottom inside" : "bottom outside"}`;
    };
    await expect.poll(inside).toBe("top inside, bottom inside");
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
    for (let i = 0; i < blank.length + 3; i++) await page.keyboard.press("Backspace");
    await expect.poll(() => errorLine().innerText(), { timeout: 20_000 }).toBe("");

    await scripts().getByRole("textbox", { name: "Script name" }).fill("Span average");
    await scripts().getByRole("button", { name: "Add to chart" }).click();
    await expect.poll(() => note().innerText()).toBe("On the chart");
    await expect.poll(legendRows, { timeout: 20_000 }).toEqual(expect.arrayContaining([expect.stringContaining("Span average")]));
    const entry = scripts().getByRole("navigation", { name: "Scripts" }).getByRole("button", { name: /^Span average/ });
    expect(await entry.innerText()).toContain("On this chart");
    await expect.poll(() => scripts().getByRole("button", { name: "Remove from chart" }).isVisible()).toBe(true);
    // It has an input but places no orders: neither backtested nor optimised.
    const backtest = scripts().getByRole("button", { name: "Run backtest" });
    expect([await backtest.isDisabled(), await backtest.getAttribute("title")]).toEqual([true, "Only strategies (scripts that call strategy.onBar) can be backtested"]);
    const optimise = scripts().getByRole("button", { name: "Optimise" });
    expect([await optimise.isDisabled(), await optimise.getAttribute("title")]).toEqual([true, "Only strategies can be optimised"]);
    // Escape inside the editor keeps the dialog open.
    await scripts().locator(".cm-content").press("Escape");
    expect(await scripts().isVisible()).toBe(true);
  });

  it("puts a layout in wait before every write of the editor's text, from a box outside the text", async () => {
    // WebKit lays the whole page out and repaints the whole window when the node holding the caret
    // is taken out while no layout is waiting; the editor flips a hidden box's width first, so one is.
    await openScripts();
    await scripts().getByRole("button", { name: "New script" }).click();
    const editor = scripts().locator(".cm-editor");
    const box = editor.locator(":scope > .cm-pending-layout");
    expect(await box.evaluate((b) => [getComputedStyle(b).visibility, getComputedStyle(b).contain, b.getAttribute("aria-hidden"), b.closest(".cm-content") === null])).toEqual([
      "hidden",
      "strict",
      "true",
      true,
    ]);
    await editor.evaluate((e) => {
      const w = window as unknown as { zvWrites: string[] };
      w.zvWrites = [];
      new MutationObserver((records) => {
        for (const r of records) {
          if (r.target instanceof Element && r.target.parentElement?.classList.contains("cm-pending-layout")) w.zvWrites.push("flip");
          else if (r.type === "childList" && r.removedNodes.length > 0 && e.querySelector(".cm-content")!.contains(r.target)) w.zvWrites.push("text");
        }
      }).observe(e, { subtree: true, childList: true, attributes: true, attributeFilter: ["style"] });
    });
    const content = scripts().locator(".cm-content");
    await content.click();
    await page.keyboard.press("Control+End");
    // A new line's first letter replaces the line's placeholder, the word becoming a keyword is put in a span of its own.
    const writes: string[][] = [];
    for (const key of ["Enter", "c", "o", "n", "s", "t", " ", "x"]) {
      await page.evaluate(() => ((window as unknown as { zvWrites: string[] }).zvWrites.length = 0));
      await page.keyboard.press(key);
      await expect.poll(() => page.evaluate(() => (window as unknown as { zvWrites: string[] }).zvWrites.includes("flip"))).toBe(true);
      writes.push(await page.evaluate(() => [...(window as unknown as { zvWrites: string[] }).zvWrites]));
    }
    // The editor's own writes come after a flip; on the new line the browser's own edit (taking
    // out the empty line's placeholder) comes before the editor's update, with its layout waiting.
    expect(writes.filter((w) => w.includes("text")).length).toBeGreaterThanOrEqual(2);
    for (const w of writes) if (w.includes("text")) expect(w.lastIndexOf("text")).toBeGreaterThan(w.indexOf("flip"));
    expect(await content.innerText()).toMatch(/const x$/);
    // The box and the tooltips' layer go with the editor.
    await scripts().getByRole("button", { name: "Close", exact: true }).click();
    await scripts().waitFor({ state: "detached" });
    expect(await page.locator(".cm-pending-layout, .cm-tooltip-layer").count()).toBe(0);
  });

  it("opens on the chart's own inputs of a script, and a change of one keeps the others", async () => {
    await openScripts();
    await scripts().getByRole("button", { name: "New script" }).click();
    await typeCode(
      `indicator({ name: "Two inputs", overlay: true });\nconst a = input("A", 5, { min: 1, max: 9 });\nconst b = input("B", 3, { min: 1, max: 9 });\nplot(close.map(() => a * 10 + b), { title: "Both" });\n`,
    );
    const field = (label: string) => scripts().getByRole("group", { name: "Inputs" }).getByLabel(label, { exact: true });
    await expect.poll(() => field("B").inputValue(), { timeout: 20_000 }).toBe("3");
    await field("A").fill("7");
    await field("A").press("Tab");
    await field("B").fill("8");
    await field("B").press("Tab");
    await scripts().getByRole("textbox", { name: "Script name" }).fill("Two inputs");
    await scripts().getByRole("button", { name: "Add to chart" }).click();
    // What the chart draws: 10 × A + B, as its legend row reads it.
    const drawn = () => page.locator(".chart-grid:not(.hidden) .legend-row", { hasText: "Two inputs" }).innerText();
    await expect.poll(drawn, { timeout: 20_000 }).toMatch(/\b78(\.0+)?\b/);

    // Opened again, the dialog starts on this script (the newest of the user's) with the chart's values.
    await scripts().getByRole("button", { name: "Close", exact: true }).click();
    await scripts().waitFor({ state: "detached" });
    await openScripts();
    await expect.poll(() => scripts().getByRole("textbox", { name: "Script name" }).inputValue()).toBe("Two inputs");
    await expect.poll(() => field("B").inputValue(), { timeout: 20_000 }).toBe("8");
    expect(await field("A").inputValue()).toBe("7");

    // Changing A alone leaves B as the chart had it.
    await field("A").fill("6");
    await field("A").press("Tab");
    await expect.poll(drawn, { timeout: 20_000 }).toMatch(/\b68(\.0+)?\b/);
    await scripts().getByRole("button", { name: "Remove from chart" }).click();
    await page.locator(".chart-grid:not(.hidden) .legend-row", { hasText: "Two inputs" }).waitFor({ state: "detached", timeout: 20_000 });
  });

  it("refuses a backtest volume off the symbol's step, then backtests on the feed's bars and opens the report", { timeout: 180_000 }, async () => {
    // The order ticket's volume is what the backtest trades: 0.015 lots is no whole number of 0.01 steps.
    await setTicketVolume("0,015");
    await openScripts();
    await pick("EMA cross strategy");
    const runButton = scripts().getByRole("button", { name: "Run backtest" });
    await expect.poll(() => runButton.isEnabled(), { timeout: 20_000 }).toBe(true);
    await runButton.click();
    await expect.poll(() => errorLine().innerText(), { timeout: 20_000 }).toMatch(
      /^A backtest volume of 0\.015 lots is not a whole number of this symbol's volume steps: the minimum is [\d.]+ lots and the step is [\d.]+ lots\./,
    );
    await setTicketVolume("0.10");
    await openScripts();
    await pick("EMA cross strategy");
    await expect.poll(() => runButton.isEnabled(), { timeout: 20_000 }).toBe(true);

    await scripts().getByRole("button", { name: "How many bars to test" }).click();
    await page.getByRole("menuitemradio", { name: "2,000 bars" }).click();
    await runButton.click();
    await scripts().waitFor({ state: "detached", timeout: 60_000 });
    await tester().waitFor();
    expect(await tester().locator(".tester-line").innerText()).toMatch(/^EMA cross on \S+, 1 hour, [\d,]+ bars$/);
    const figures = await tester().locator(".tester-figures dt").allInnerTexts();
    expect(figures).toEqual(["Net profit", "Trades", "Won", "Profit factor", "Largest drawdown", "Average trade", "Best / worst", "Final balance"]);
    expect(await tester().locator(".tester-figures dd").first().innerText()).toMatch(/^[+-][\d,]+\.\d\d \S+$/);
    await expect.poll(() => tester().getByRole("img", { name: "Account equity over the test" }).isVisible()).toBe(true);

    // The top bar's Tester toggles the report; it shows again with the same figures.
    const toggle = topbar().getByRole("button", { name: "Tester" });
    expect(await toggle.getAttribute("aria-pressed")).toBe("true");
    await toggle.click();
    await tester().waitFor({ state: "detached" });
    await toggle.click();
    await tester().waitFor();
    const trades = tester().getByRole("list", { name: "Trades" }).getByRole("listitem");
    if ((await trades.count()) > 0) expect(await trades.first().innerText()).toMatch(/^(Buy|Sell) 0\.1/);
    else expect(await tester().innerText()).toContain("The strategy placed no trades on these bars.");
  });

  it("optimises over two inputs to ranked results and carries a winner back into the script", { timeout: 180_000 }, async () => {
    await tester().getByRole("button", { name: "Open scripts" }).click();
    await scripts().waitFor();
    await pick("EMA cross strategy");
    const optimiseButton = scripts().getByRole("button", { name: "Optimise" });
    await expect.poll(() => optimiseButton.isEnabled(), { timeout: 20_000 }).toBe(true);
    await optimiseButton.click();
    const dialog = page.getByRole("dialog", { name: "Optimise EMA cross strategy" });
    await dialog.waitFor();
    await expect.poll(() => dialog.getByRole("status").first().innerText()).toBe("Switch on at least one input to vary.");

    await dialog.getByRole("switch", { name: "Vary Fast length" }).click();
    await dialog.getByRole("switch", { name: "Vary Slow length" }).click();
    await dialog.getByRole("textbox", { name: "Fast length: from" }).fill("10");
    await dialog.getByRole("textbox", { name: "Fast length: to" }).fill("12");
    await dialog.getByRole("textbox", { name: "Slow length: from" }).fill("30");
    await dialog.getByRole("textbox", { name: "Slow length: to" }).fill("31");
    await expect.poll(() => dialog.getByRole("status").first().innerText()).toBe("6 runs");

    await dialog.getByRole("button", { name: "Run", exact: true }).click();
    await expect.poll(() => dialog.getByRole("status", { name: "Progress" }).innerText(), { timeout: 60_000 }).toBe("6 of 6, done");
    const rows = dialog.getByRole("table", { name: "Results" }).locator("tbody tr");
    expect(await rows.count()).toBe(6);
    const nets = (await rows.locator("td:nth-child(4)").allInnerTexts()).map((t) => Number(t));
    expect(nets).toEqual([...nets].sort((a, b) => b - a));
    const combos = await rows.evaluateAll((trs) => trs.map((tr) => `${tr.children[1]!.textContent}/${tr.children[2]!.textContent}`));
    expect([...combos].sort()).toEqual(["10/30", "10/31", "11/30", "11/31", "12/30", "12/31"]);

    // Escape closes the optimiser alone; the winner's values go back into the script.
    await dialog.getByRole("textbox", { name: "Fast length: from" }).press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await scripts().isVisible()).toBe(true);
    await optimiseButton.click();
    await dialog.waitFor();
    await dialog.getByRole("switch", { name: "Vary Fast length" }).click();
    await dialog.getByRole("textbox", { name: "Fast length: from" }).fill("15");
    await dialog.getByRole("textbox", { name: "Fast length: to" }).fill("16");
    await dialog.getByRole("button", { name: "Run", exact: true }).click();
    await expect.poll(() => dialog.getByRole("status", { name: "Progress" }).innerText(), { timeout: 60_000 }).toBe("2 of 2, done");
    const best = await rows.first().locator("td:nth-child(2)").innerText();
    await rows.first().getByRole("button", { name: "Use" }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => note().innerText()).toBe("Inputs updated from the optimiser");
    const fast = scripts().getByRole("group", { name: "Inputs" }).getByRole("spinbutton").first();
    expect(await fast.inputValue()).toBe(best);
  });

  it("stops mid-run showing how far it came, and refuses more than 3,000 runs", { timeout: 180_000 }, async () => {
    await openScripts();
    await pick("EMA cross strategy");
    const optimiseButton = scripts().getByRole("button", { name: "Optimise" });
    await expect.poll(() => optimiseButton.isEnabled(), { timeout: 20_000 }).toBe(true);
    await optimiseButton.click();
    const dialog = page.getByRole("dialog", { name: /^Optimise / });
    await dialog.waitFor();
    await dialog.getByRole("switch", { name: "Vary Fast length" }).click();
    await dialog.getByRole("switch", { name: "Vary Slow length" }).click();
    await dialog.getByRole("textbox", { name: "Fast length: from" }).fill("5");
    await dialog.getByRole("textbox", { name: "Fast length: to" }).fill("40");
    await dialog.getByRole("textbox", { name: "Slow length: from" }).fill("41");
    await dialog.getByRole("textbox", { name: "Slow length: to" }).fill("60");
    await expect.poll(() => dialog.getByRole("status").first().innerText()).toBe("720 runs");

    await dialog.getByRole("button", { name: "Run", exact: true }).click();
    const progress = dialog.getByRole("status", { name: "Progress" });
    await expect.poll(async () => Number(/^(\d+) of 720$/.exec(await progress.innerText())?.[1] ?? 0), { timeout: 60_000 }).toBeGreaterThanOrEqual(10);
    await dialog.getByRole("button", { name: "Stop" }).click();
    const text = await progress.innerText();
    const m = /^(\d+) of 720, stopped$/.exec(text);
    expect(m, text).not.toBeNull();
    const done = Number(m![1]);
    expect(done % 5).toBe(0);
    expect(await dialog.getByRole("table", { name: "Results" }).locator("tbody tr").count()).toBe(Math.min(done, 100));
    expect(await dialog.getByRole("button", { name: "Run", exact: true }).isEnabled()).toBe(true);

    // More than 3,000 runs are refused before they start.
    await dialog.getByRole("textbox", { name: "Fast length: to" }).fill("200");
    await dialog.getByRole("textbox", { name: "Slow length: to" }).fill("500");
    await expect.poll(() => dialog.getByRole("status").first().innerText()).toMatch(/^That is [\d,]+ runs\. Narrow the ranges or use bigger steps to stay under 3,000\.$/);
    expect(await dialog.getByRole("button", { name: "Run", exact: true }).isDisabled()).toBe(true);
  });
});
