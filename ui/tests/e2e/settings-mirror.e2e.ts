import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { E2eRun, findBinaries, ORIGIN } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] settings mirror tests skipped: ${reason}`);

const WORKSPACE = "zentavira.workspace.v1:main";

// The main page against the real core: what one profile keeps comes back in a lost one.
describe.skipIf(!found)("settings mirror against the real core", () => {
  let run: E2eRun;

  beforeAll(async () => {
    run = await E2eRun.start(found!);
  });

  afterAll(async () => {
    await run?.stop();
  });

  it("restores a lost profile from the core's store with one reload", async () => {
    const first = await run.context.newPage();
    await first.goto(`${ORIGIN}/index.html`);
    // The window keeps its own workspace; once its first chart is open it stays as it is.
    await first.waitForFunction(
      () => {
        // the tab bar comes once the first chart is painted; before that there is no title to read
        const title = document.querySelector(".tab.active .tab-title")?.textContent;
        return title !== undefined && title !== "New chart";
      },
      null,
      { timeout: 30_000 },
    );
    const workspace = await first.evaluate((ws) => {
      localStorage.setItem("zentavira.settings.v1", '{"theme":"dark"}');
      localStorage.setItem("zentavira-secret.smtp", "not mirrored");
      return localStorage.getItem(ws);
    }, WORKSPACE);
    expect(workspace).toContain('"symbol":"XAUUSD"');
    await expect
      .poll(async () => (await run.storedValues("app"))["zentavira.settings.v1"], { timeout: 20_000 })
      .toBe('{"theme":"dark"}');
    const stored = await run.storedValues("app");
    expect(stored[WORKSPACE]).toBe(workspace);
    expect(Object.keys(stored).filter((k) => k.startsWith("zentavira-secret."))).toEqual([]);
    await first.close();

    const lost = await run.newContext();
    const page = await lost.newPage();
    let loads = 0;
    page.on("load", () => loads++);
    await page.goto(`${ORIGIN}/index.html`);
    await expect
      .poll(() => page.evaluate((ws) => localStorage.getItem(ws), WORKSPACE).catch(() => null), { timeout: 20_000 })
      .toBe(workspace);
    await expect.poll(() => loads, { timeout: 10_000 }).toBe(2);
    const after = await page.evaluate(() => ({
      settings: localStorage.getItem("zentavira.settings.v1"),
      secret: localStorage.getItem("zentavira-secret.smtp"),
      flag: sessionStorage.getItem("zentavira.restored"),
    }));
    expect(after).toEqual({ settings: '{"theme":"dark"}', secret: null, flag: "1" });
    await lost.close();
  });

  it("carries the former product's keys over before the page reads them, so the kept chart's bars are the first asked", async () => {
    const term = await run.feedReady(run.core.port);
    const kept = {
      tabs: [{ layout: "1", active: 0, charts: [{ selection: { term, symbol: "EURUSD", tf: 16388 }, chartType: "candles", indicators: [], scripts: [], compare: [], mt5: [] }] }],
      activeTab: 0,
    };
    const context = await run.newContext();
    // A profile the former product left: its keys only, put there before the page's own scripts run.
    await context.addInitScript((ws: string) => {
      if (sessionStorage.getItem("legacy-set") !== null) return;
      sessionStorage.setItem("legacy-set", "1");
      localStorage.setItem("vrex.workspace.v1:main", ws);
      localStorage.setItem("vrex.settings.v1", '{"theme":"dark"}');
    }, JSON.stringify(kept));
    const page = await context.newPage();
    const asked: string[] = [];
    page.on("websocket", (ws) =>
      ws.on("framesent", (f) => {
        if (typeof f.payload !== "string") return;
        const m = JSON.parse(f.payload) as { t?: string; symbol?: string; tf?: number };
        if (m.t === "bars") asked.push(`${m.symbol} ${m.tf}`);
      }),
    );
    await page.goto(`${ORIGIN}/index.html`);
    await page.waitForFunction(() => document.querySelector(".tab.active .tab-title")?.textContent === "EURUSD 4h", null, { timeout: 30_000 });
    expect(asked[0]).toBe("EURUSD 16388");
    const keys = await page.evaluate(() => ({
      legacy: Object.keys(localStorage).filter((k) => k.startsWith("vrex.")),
      settings: JSON.parse(localStorage.getItem("zentavira.settings.v1") ?? "{}").theme,
      theme: document.documentElement.dataset.theme,
    }));
    expect(keys).toEqual({ legacy: [], settings: "dark", theme: "dark" });
    await context.close();
  });
});
