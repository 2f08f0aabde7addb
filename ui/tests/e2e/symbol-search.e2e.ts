import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Locator, Page } from "playwright-core";
import { buildPages, launchChromium, newPageContext, ORIGIN, servePages } from "./harness";

// The symbol search over a made-up app state, driven with real keys and pointers.
describe("symbol search in the browser", () => {
  let browser: Browser;
  let page: Page;

  const log = () => page.evaluate(() => [...window.search.log]);
  // The rows a trader sees: rows kept hidden while nothing matches do not count.
  const rows = () => page.locator(".result-row:visible .result-name").allInnerTexts();
  const activeRow = () => page.locator(".result-row.active .result-name").innerText();
  const mount = (setup: Parameters<Window["search"]["mount"]>[0]) => page.evaluate((s) => window.search.mount(s), setup);

  const twoBrokers = {
    terminals: [
      { id: "a", name: "Alpha MT5", company: "Alpha Markets" },
      { id: "b", name: "Beta MT5", company: "Beta Brokers" },
      { id: "c", name: "Cold MT5", company: "Cold Capital", connected: false, cached: true },
    ],
    symbols: {
      a: [
        { name: "EURUSD", desc: "Euro vs US Dollar", selected: true },
        { name: "EURUSDm", desc: "Euro mini" },
        { name: "XAUUSD", desc: "Gold", path: "Metals\\XAUUSD" },
        { name: "AUDCAD", desc: "Quoted like eurusd" },
      ],
      b: [{ name: "EURUSD", desc: "Euro" }, { name: "BTCUSD", desc: "Bitcoin", path: "Crypto\\BTCUSD" }],
    },
  };

  beforeAll(async () => {
    buildPages();
    browser = await launchChromium();
    const context = await newPageContext(browser);
    await servePages(context);
    page = await context.newPage();
    await page.setViewportSize({ width: 1100, height: 800 });
    await page.goto(`${ORIGIN}/tests/e2e/symbol-search.html`);
    await page.waitForFunction(() => "search" in window);
  });

  afterAll(async () => {
    await browser?.close();
  });

  it("ranks equal names before prefixes before description matches, and opens with Enter", async () => {
    await mount({ ...twoBrokers, text: "eurusd" });
    // The query field has the focus with the caret at the end of the initial text.
    expect(await page.evaluate(() => [document.activeElement?.tagName, (document.activeElement as HTMLInputElement).selectionStart])).toEqual(["INPUT", 6]);
    await expect.poll(rows).toEqual(["EURUSD", "EURUSD", "EURUSDm", "AUDCAD"]);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    expect(await activeRow()).toBe("EURUSDm");
    await page.keyboard.press("PageDown");
    expect(await activeRow()).toBe("AUDCAD");
    await page.keyboard.press("PageUp");
    expect(await activeRow()).toBe("EURUSD");
    await page.keyboard.press("Enter");
    expect(await log()).toEqual(["open:a:EURUSD:16385", "close"]);
  });

  it("filters by kind and broker, and goes back to the first row when the rows change", async () => {
    await mount(twoBrokers);
    await expect.poll(rows).toHaveLength(6);
    const kinds = page.getByRole("group", { name: "Kind of market" });
    expect(await kinds.getByRole("button").allInnerTexts()).toEqual(["All", "Forex", "Metals", "Crypto"]);
    await page.keyboard.press("ArrowDown");
    await kinds.getByRole("button", { name: "Crypto" }).click();
    expect(await rows()).toEqual(["BTCUSD"]);
    expect(await activeRow()).toBe("BTCUSD");
    const brokers = page.getByRole("group", { name: "Broker" });
    await kinds.getByRole("button", { name: "All" }).click();
    await brokers.getByRole("button", { name: "Alpha Markets" }).click();
    expect(await rows()).toEqual(["EURUSD", "AUDCAD", "EURUSDm", "XAUUSD"]);
    expect(await page.locator(".search-foot").innerText()).toBe("4 symbols. Use the arrow keys and Enter to open one, Shift+Enter to add it to the watchlist.");
    // No match hides the kinds' chips; the next match shows the same chips again.
    const group = await kinds.elementHandle();
    await page.getByRole("textbox").fill("zz");
    await expect.poll(() => kinds.count()).toBe(0);
    await page.getByRole("textbox").fill("");
    await expect.poll(() => kinds.count()).toBe(1);
    expect(await kinds.evaluate((el, before) => el === before, group)).toBe(true);
    expect(await kinds.getByRole("button").allInnerTexts()).toEqual(["All", "Forex", "Metals"]);
  });

  it("starts a terminal that is not running; a failed start frees its chip at once", async () => {
    await mount(twoBrokers);
    const chip = page.getByRole("group", { name: "Broker" }).getByRole("button", { name: /Cold Capital/ });
    expect(await chip.getAttribute("title")).toBe("Cold Capital is not running, so its symbols are not listed. Click to start it.");
    await chip.click();
    await expect.poll(() => chip.innerText()).toContain("Starting");
    expect(await chip.isDisabled()).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe("INPUT");
    await page.evaluate(() => window.search.finishStart(false));
    await expect.poll(() => chip.innerText()).toContain("Start");
    expect(await chip.isDisabled()).toBe(false);
    expect(await log()).toEqual(["start:c"]);
  });

  it("says why there is nothing to search without a connected terminal", async () => {
    await mount({ terminals: [{ id: "c", name: "Cold", connected: false, cached: true }], symbols: {} });
    expect(await page.locator(".search-empty").innerText()).toContain(
      "No broker terminal is running, so there are no symbols to search. Start one above.",
    );
    await mount({ terminals: [], symbols: {} });
    expect(await page.locator(".search-empty").innerText()).toContain("No broker terminal is connected, so there are no symbols to search yet.");
    await page.getByRole("button", { name: "Show broker terminals" }).click();
    expect(await log()).toEqual(["close", "brokers"]);
  });

  it("treats a failed list as empty and says when nothing matches", async () => {
    await mount({ terminals: [{ id: "a", name: "A" }, { id: "b", name: "B" }], symbols: { a: [{ name: "EURUSD" }], b: "Terminal disconnected" } });
    await page.getByRole("textbox").fill("  zzz ");
    await expect.poll(() => page.locator(".search-empty").innerText()).toBe('No symbol matches "zzz".');
  });

  it("in watch mode toggles the row with Enter and stays open; compare mode adds and closes", async () => {
    await mount({ ...twoBrokers, watch: true, text: "xau" });
    expect(await page.getByRole("textbox").getAttribute("placeholder")).toBe("Symbol to add to Main list, e.g. XAUUSD or gold");
    await expect.poll(rows).toEqual(["XAUUSD"]);
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    expect(await log()).toEqual(["watch:a|XAUUSD:true", "watch:a|XAUUSD:false"]);
    expect(await page.getByRole("dialog").count()).toBe(1);
    await page.keyboard.press("Escape");
    expect(await log()).toContain("close");

    await mount({ ...twoBrokers, compare: true, text: "btc" });
    expect(await page.getByRole("dialog").getAttribute("aria-label")).toBe("Compare with a symbol");
    await expect.poll(rows).toEqual(["BTCUSD"]);
    expect(await page.locator(".result-row .icon-btn").count()).toBe(0);
    await page.locator(".result-row").first().click();
    expect(await log()).toEqual(["compare:b:BTCUSD", "close"]);
  });

  it("builds only the rows in view of a long list, and keys and scrolling bring the others", async () => {
    const many = Array.from({ length: 500 }, (_, i) => ({ name: `S${String(i).padStart(3, "0")}`, desc: "Share" }));
    await mount({ terminals: [{ id: "a", name: "A" }], symbols: { a: many } });
    await expect.poll(async () => (await rows())[0]).toBe("S000");
    expect(await page.locator(".search-foot").innerText()).toBe("Showing the first 200 of 500 matches. Type more to narrow them down.");
    const built = (await rows()).length;
    expect(built).toBeGreaterThan(5);
    expect(built).toBeLessThan(40);
    const list = page.getByRole("listbox", { name: "Symbols" });
    const inView = async (row: Locator) => {
      const [l, r] = await Promise.all([list.boundingBox(), row.boundingBox()]);
      return r !== null && l !== null && r.y >= l.y - 1 && r.y + r.height <= l.y + l.height + 1;
    };
    for (let i = 0; i < 5; i++) await page.keyboard.press("PageDown");
    expect(await activeRow()).toBe("S040");
    await expect.poll(() => inView(page.locator(".result-row.active"))).toBe(true);
    expect(await page.locator(".result-row.active").getAttribute("aria-posinset")).toBe("41");
    await page.keyboard.press("Enter");
    expect(await log()).toEqual(["open:a:S040:16385", "close"]);

    await mount({ terminals: [{ id: "a", name: "A" }], symbols: { a: many } });
    await expect.poll(async () => (await rows())[0]).toBe("S000");
    await list.hover();
    await page.mouse.wheel(0, 200 * 46);
    await expect.poll(async () => (await rows()).at(-1)).toBe("S199");
    expect((await rows()).length).toBeLessThan(40);
    await expect.poll(() => inView(page.locator(".result-row").last())).toBe(true);
    // A new query shows its rows from the top.
    await page.keyboard.type("S1");
    await expect.poll(async () => (await rows())[0]).toBe("S100");
    await expect.poll(() => list.evaluate((el) => el.scrollTop)).toBe(0);
    // No match hides every row; emptying the query brings them back.
    await page.keyboard.type("zz");
    await expect.poll(() => page.locator(".search-empty").innerText()).toBe('No symbol matches "S1zz".');
    expect(await rows()).toEqual([]);
    expect(await list.getByRole("option").count()).toBe(0);
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    await expect.poll(async () => (await rows()).slice(0, 2)).toEqual(["S000", "S001"]);
    expect(await page.locator(".search-empty").count()).toBe(0);
  });

  it("shows each flag or coin of the lists once out of sight after opening, so a key that brings one finds it loaded", async () => {
    // Every picture address the page has given an image so far, caught where it is set (a
    // picture may come and go between two looks).
    await page.evaluate(() => {
      const seen = new Set<string>();
      (window as unknown as { pictures: Set<string> }).pictures = seen;
      const setAttribute = Element.prototype.setAttribute;
      Element.prototype.setAttribute = function (this: Element, name: string, value: string) {
        if (this.tagName === "IMG" && name === "src") seen.add(value);
        setAttribute.call(this, name, value);
      };
      const src = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "src")!;
      Object.defineProperty(HTMLImageElement.prototype, "src", {
        ...src,
        set(this: HTMLImageElement, value: string) {
          seen.add(value);
          src.set!.call(this, value);
        },
      });
    });
    // USDJPY and BTCUSD sort after a screenful of shares: out of view until typed for.
    const shares = Array.from({ length: 60 }, (_, i) => ({ name: `S${String(i).padStart(3, "0")}`, desc: "Share" }));
    await mount({ terminals: [{ id: "a", name: "A" }], symbols: { a: [...shares, { name: "USDJPY" }, { name: "TRXUSD" }] } });
    await expect.poll(async () => (await rows())[0]).toBe("S000");
    const rowPictures = () => page.locator(".result-row:visible img").evaluateAll((imgs) => imgs.map((i) => i.getAttribute("src")!));
    expect(await rowPictures()).toEqual([]);
    await page.locator(".search-warm").waitFor({ state: "detached", timeout: 20_000 });
    const warmed = () => page.evaluate(() => [...(window as unknown as { pictures: Set<string> }).pictures]);
    await expect.poll(async () => (await warmed()).length, { timeout: 20_000 }).toBeGreaterThanOrEqual(3);
    const before = await warmed();
    await page.getByRole("textbox").fill("usdjpy");
    await expect.poll(rows).toEqual(["USDJPY"]);
    await page.getByRole("textbox").fill("trxusd");
    await expect.poll(rows).toEqual(["TRXUSD"]);
    const typedFor = new Set([...(await warmed())].filter((src) => !before.includes(src)));
    expect([...typedFor]).toEqual([]);
    // The rows shown out of sight never were options of the list.
    expect(await page.getByRole("listbox", { name: "Symbols" }).getByRole("option").count()).toBe(1);
  });

  it("shows the direction controls in a broker's names, so a reversed name cannot pass for another", async () => {
    await mount({
      terminals: [{ id: "a", name: "Odd MT5", company: "Odd\u202e Markets" }],
      symbols: { a: [{ name: "\u202eDSUCTB", desc: "\u202eniocitiB", path: "Crypto\\X" }, { name: "BTCUSD", desc: "Bitcoin" }] },
      text: "dsuctb",
    });
    const row = page.locator(".result-row:visible").first();
    await expect.poll(() => row.locator(".result-name").innerText()).toBe("\u2039RLO\u203aDSUCTB");
    expect(await row.locator(".result-desc").innerText()).toBe("\u2039RLO\u203aniocitiB");
    // The broker's company, then its logo's monogram.
    expect((await row.locator(".result-broker").innerText()).split("\n")[0]).toBe("Odd\u2039RLO\u203a Markets");
    // As laid out: the name's letters run left to right in the order they were sent.
    const xs = await row.locator(".result-name").evaluate((el) => {
      const text = el.firstChild!;
      const at = (i: number) => {
        const r = document.createRange();
        r.setStart(text, i);
        r.setEnd(text, i + 1);
        return r.getBoundingClientRect().left;
      };
      const s = text.textContent!;
      return [at(s.indexOf("D")), at(s.indexOf("B"))];
    });
    expect(xs[0]!).toBeLessThan(xs[1]!);
    const leaks = await page.locator(".symbol-search").evaluate((el) => {
      const out: string[] = [];
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walk.nextNode(); n; n = walk.nextNode()) if (/[\u202a-\u202e\u2066-\u2069]/.test(n.textContent ?? "")) out.push(`${n.parentElement?.className}: ${n.textContent}`);
      return out;
    });
    expect(leaks).toEqual([]);
  });

  // The rows follow a typed key a frame after the field shows it; a key or press that acts on the
  // rows in between acts on the rows of the text in the field, never on the older query's.
  it.each([
    ["Enter", "xau", ["open:a:XAUUSD:16385", "close"]],
    ["ArrowDown, then Enter", "btc", ["open:b:BTCUSD:16385", "close"]],
    ["a press on the first row", "xau", ["open:a:XAUUSD:16385", "close"]],
  ])("acts on the rows of the text just typed: %s", async (act, text, expected) => {
    await mount({ ...twoBrokers, text: "eurusd" });
    await expect.poll(rows).toEqual(["EURUSD", "EURUSD", "EURUSDm", "AUDCAD"]);
    // The text typed and the action in one task, before any frame: what a click or a key that
    // overtakes the page's next frame does.
    await page.evaluate(([act, text]) => {
      const field = document.querySelector<HTMLInputElement>(".symbol-search input")!;
      field.value = text;
      field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text.slice(-1) }));
      const key = (k: string) => field.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
      if (act === "Enter") key("Enter");
      else if (act === "ArrowDown, then Enter") {
        key("ArrowDown");
        key("Enter");
      } else {
        const row = document.querySelector<HTMLElement>(".symbol-search [data-row='0']")!;
        row.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
        row.click();
      }
    }, [act, text] as const);
    expect(await log()).toEqual(expected);
  });

  it("shows the rows of the text typed once the field has shown it, without another key", async () => {
    await mount({ ...twoBrokers, text: "" });
    await expect.poll(rows).toHaveLength(6);
    await page.keyboard.type("xau");
    expect(await page.getByRole("textbox").inputValue()).toBe("xau");
    await expect.poll(rows).toEqual(["XAUUSD"]);
    expect(await page.locator(".search-foot").innerText()).toMatch(/^1 symbol/);
  });

  it("closes on a press on the backdrop", async () => {
    await mount(twoBrokers);
    await page.mouse.click(5, 5);
    expect(await log()).toEqual(["close"]);
  });
});
