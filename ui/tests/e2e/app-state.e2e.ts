import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { E2eRun, findBinaries } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] app state tests skipped: ${reason}`);

type WindowPage = ReturnType<Window["zv"]["windowPage"]>;

declare global {
  interface Window {
    page: WindowPage;
    app: WindowPage["app"];
  }
}

// Two window pages of one profile share local storage and hear each other's writes through
// the page's storage event, as the program's windows do.
describe.skipIf(!found)("app state of two windows in Chromium", () => {
  let run: E2eRun;
  let a: Page;
  let b: Page;

  async function page(windowId: string): Promise<Page> {
    const p = await run.openProbe();
    await p.evaluate((id) => {
      window.page = window.zv.windowPage(id);
      window.app = window.page.app;
    }, windowId);
    return p;
  }

  beforeAll(async () => {
    run = await E2eRun.start(found!);
    a = await page("main");
    b = await page("w-second");
  });

  afterAll(async () => {
    await run?.stop();
  });

  afterEach(async (ctx) => {
    if (ctx.task.result?.state !== "fail") return;
    console.error(`[e2e] storage: ${await a.evaluate(() => JSON.stringify({ ...localStorage })).catch(() => "")}`);
    console.error(`[e2e] process logs:\n${run.logs().slice(-4000)}`);
  });

  it("settings changed in both windows at once both stay, and each window follows the other", async () => {
    // Round after round, each window changes its own settings at the same moment as the other.
    for (let round = 1; round <= 8; round++) {
      await Promise.all([
        a.evaluate((n) => {
          window.app.setRenkoBrick(n);
          window.app.setMagnet(n % 2 === 1);
        }, round),
        b.evaluate((n) => {
          window.app.setTimeZone(`Etc/GMT-${n}`);
          window.app.setStay(n % 2 === 1);
        }, round),
      ]);
    }
    await Promise.all([a.evaluate(() => window.app.setTheme("dark")), b.evaluate(() => window.app.setGrid(false))]);
    const want = { renkoBrick: 8, magnet: false, timeZone: "Etc/GMT-8", stay: false, theme: "dark", grid: false };
    const seen = (p: Page) =>
      p.evaluate(() => {
        const s = window.app;
        return { renkoBrick: s.renkoBrick(), magnet: s.magnet(), timeZone: s.timeZone(), stay: s.stay(), theme: s.theme(), grid: s.grid() };
      });
    await expect.poll(() => seen(a), { timeout: 10_000 }).toEqual(want);
    await expect.poll(() => seen(b), { timeout: 10_000 }).toEqual(want);
    expect(await a.evaluate(() => JSON.parse(localStorage.getItem("zentavira.settings.v1")!))).toMatchObject(want);
    expect(await a.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("dark");
    await b.waitForFunction(() => document.documentElement.getAttribute("data-theme") === "dark");
    // A colour override reaches the other window's document and its computed variables.
    await a.evaluate(() => window.app.setColors({ up: "#123456", down: "#F06A6A" }));
    await b.waitForFunction(() => window.app.themeColor("up") === "#123456");
    expect(await b.evaluate(() => [document.documentElement.style.getPropertyValue("--down"), window.app.colors()])).toEqual(["", { up: "#123456" }]);
  });

  it("templates, chart preferences, indicator defaults, scripts and clock models changed at once keep both windows' changes", async () => {
    const change = (p: Page, n: string, offset: number) =>
      p.evaluate(
        ({ n, offset }) => {
          const w = window.page;
          w.app.saveTemplate(`from ${n}`);
          w.chartPrefs.set(n === "a" ? { marginTop: 25 } : { rightBars: 4 });
          w.indicatorDefaults.save(n === "a" ? "rsi" : "ema", { params: { length: n === "a" ? 7 : 30 } });
          w.scripts.save({ id: `s${n}`, name: n, code: "plot(close)", example: false });
          w.clocks.learnServerOffset(`term-${n}`, offset, false);
        },
        { n, offset },
      );
    await Promise.all([change(a, "a", 7200), change(b, "b", 10800)]);
    const seen = (p: Page) =>
      p.evaluate(() => {
        const w = window.page;
        const def = w.indicators.lookup("ema")!;
        return {
          templates: w.app.templates().map((t) => t.name),
          prefs: [w.chartPrefs.prefs().marginTop, w.chartPrefs.prefs().rightBars],
          ema: w.indicatorDefaults.params(def).length,
          rsi: w.indicatorDefaults.params(w.indicators.lookup("rsi")!).length,
          scripts: w.scripts.list().map((s) => s.id).sort(),
          clocks: [...w.clocks.clockModels().keys()].sort(),
        };
      });
    const want = { templates: ["from a", "from b"], prefs: [25, 4], ema: 30, rsi: 7, scripts: ["sa", "sb"], clocks: ["term-a", "term-b"] };
    await expect.poll(() => seen(a), { timeout: 10_000 }).toEqual(want);
    await expect.poll(() => seen(b), { timeout: 10_000 }).toEqual(want);
  });

  it("the practice account takes live quotes from the simulated feed and the other window follows its trades", async () => {
    await a.evaluate(() => window.zv.coreClient.start());
    await a.waitForFunction(() => window.app.connectedTerminals().some((t) => t.synthetic), null, { timeout: 20_000 });
    const key = await a.evaluate(async () => {
      const term = window.app.connectedTerminals().find((t) => t.synthetic)!.id;
      const symbols = await window.app.symbolsOf(term);
      // A symbol that trades every day, so quotes flow at weekends too.
      const symbol = (symbols.find((s) => s.path.startsWith("Crypto")) ?? symbols[0]!).name;
      const spec = await window.app.loadSpec(term, symbol);
      if (!spec) throw new Error(`no specification for ${symbol}`);
      const key = `${term}|${symbol}`;
      const acc = window.app.practiceAccount;
      acc.onQuote(key, 1, spec.bid ?? 1, spec.ask ?? 1);
      const r = acc.place({ key, symbol, side: "buy", volume: spec.volMin > 0 ? spec.volMin : 0.01 });
      if (!r.ok) throw new Error(r.error);
      return key;
    });
    // The position's symbol is subscribed: quotes from the feed replace the one given above.
    await a.waitForFunction((k) => (window.app.practiceAccount.quoteOf(k)?.time ?? 1) !== 1, key, { timeout: 20_000 });
    await b.waitForFunction((k) => window.app.practiceAccount.positions.some((p) => p.key === k), key, { timeout: 5_000 });

    // Both windows now take the position's quotes, so each has a write of its own waiting
    // all the time; closing the position in one must still close it in the other.
    await b.evaluate(() => window.zv.coreClient.start());
    const bQuote = await b.evaluate((k) => window.app.practiceAccount.quoteOf(k)?.time ?? 0, key);
    await b.waitForFunction(({ k, t }) => (window.app.practiceAccount.quoteOf(k)?.time ?? 0) > t, { k: key, t: bQuote }, { timeout: 20_000 });
    // b has a write waiting (a quote moved its profit) when a's closing is written; a's page
    // goes away right after closing, which writes its account at once.
    await b.evaluate(() => window.app.practiceAccount.onChange());
    await a.evaluate(() => {
      const acc = window.app.practiceAccount;
      acc.close(acc.positions[0]!.id);
      window.app.dispose();
    });
    await b.waitForFunction(() => window.app.practiceAccount.positions.length === 0, null, { timeout: 5_000 });
    // A write b still had waiting goes out now; it must not bring the position back.
    await b.evaluate(() => window.app.dispose());
    const stored = await a.evaluate(() => JSON.parse(localStorage.getItem("zentavira.paper.v1")!));
    expect(stored.positions).toEqual([]);
    expect(await a.evaluate(() => window.app.practiceAccount.positions.length)).toBe(0);
  });

  it("a reload brings the window's workspace back", async () => {
    b = await page("w-second");
    await b.evaluate(() => {
      window.app.openSelection({ term: "t", symbol: "XAUUSD", tf: 16385 });
      window.app.changeLayout("2v");
    });
    await b.reload();
    await b.waitForFunction(() => "zv" in window);
    const restored = await b.evaluate(() => {
      const app = window.zv.windowPage("w-second").app;
      return { layout: app.activeTab().layout(), symbol: app.activeSelection()?.symbol };
    });
    expect(restored).toEqual({ layout: "2v", symbol: "XAUUSD" });
  });
});
