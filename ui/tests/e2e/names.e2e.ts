import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, WebSocketRoute } from "playwright-core";
import { E2eRun, findBinaries, openPanePage } from "./harness";

// One chart pane in Chromium against the real core and the simulated feed, with a symbol whose
// name carries a right-to-left override: "\u202eDSUCTB", which a browser would show as
// "BTCUSD". A stand-in on the page's socket adds it to the feed's symbol list and asks the feed
// for Bitcoin in its place; that stand-in is the one difference from a terminal sending it.

const ODD = "\u202eDSUCTB";

const bins = findBinaries();

/** Sits on the page's endpoint socket: the odd symbol is Bitcoin to the feed. */
function attach(ws: WebSocketRoute): void {
  const server = ws.connectToServer();
  ws.onMessage((m) => {
    if (typeof m === "string" && m.includes("DSUCTB")) {
      const j = JSON.parse(m) as Record<string, unknown>;
      if (j.symbol === ODD) j.symbol = "BTCUSD";
      return server.send(JSON.stringify(j));
    }
    server.send(m);
  });
  server.onMessage((m) => {
    if (typeof m === "string" && m.startsWith('{"') && m.includes('"symbols"')) {
      const j = JSON.parse(m) as { t: string; list?: { name: string; desc: string }[] };
      const btc = j.t === "symbols" ? j.list?.find((x) => x.name === "BTCUSD") : undefined;
      if (btc) j.list!.push({ ...btc, name: ODD, desc: "\u202eniocitiB" });
      return ws.send(JSON.stringify(j));
    }
    ws.send(m);
  });
}

describe.skipIf(!bins.found)("a symbol name with a right-to-left override", () => {
  let run: E2eRun;
  let page: Page;
  let term: string;

  beforeAll(async () => {
    run = await E2eRun.start(bins.found!);
    term = run.term;
    ({ page } = await openPanePage(run, attach));
  }, 120_000);

  afterAll(async () => {
    await run?.stop();
  });

  it("shows the override in the chart's legend rather than a name it is not", async () => {
    await page.evaluate(([t, s]) => (window as unknown as { pane: { open(sel: unknown): void } }).pane.open({ term: t, symbol: s, tf: 16385 }), [term, ODD]);
    const name = page.locator(".chart-pane .legend-name");
    await expect.poll(() => name.textContent().catch(() => null), { timeout: 30_000 }).toBe("\u2039RLO\u203aDSUCTB");
    // The chart is Bitcoin's, under the odd name: it loaded.
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { pane: { status(): { kind: string } | null } }).pane.status()?.kind), { timeout: 30_000 })
      .toBe("ready");
    // As laid out, the letters run left to right in the order they were sent.
    const [d, b] = await name.evaluate((el) => {
      const text = el.firstChild!;
      const s = text.textContent!;
      const at = (i: number) => {
        const r = document.createRange();
        r.setStart(text, i);
        r.setEnd(text, i + 1);
        return r.getBoundingClientRect().left;
      };
      return [at(s.indexOf("D")), at(s.indexOf("B"))];
    });
    expect(d!).toBeLessThan(b!);
    const leaks = await page.locator(".chart-pane").evaluate((el) => /[\u202a-\u202e\u2066-\u2069]/.test(el.textContent ?? ""));
    expect(leaks).toBe(false);
  });
});
