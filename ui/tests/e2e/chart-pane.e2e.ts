import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, WebSocketRoute } from "playwright-core";
import { LOADING_BAR_DELAY_MS } from "../../src/features/chart-pane/status";
import { E2eRun, findBinaries, openPanePage } from "./harness";

// One chart pane in Chromium against the real core and a slow simulated feed, with a proxy on
// the page's WebSocket that can hold requests back (so their answers come late and out of
// order) and move live bars forward in time (so the feed seems to have skipped bars).

const H1 = 16385;
const M1 = 1;
const BAR_BYTES = 48;

const bins = findBinaries();

interface BarsRequest {
  id: number;
  symbol: string;
  tf: number;
  to: number;
  count: number;
  at: number;
}

/** Sits on the page's endpoint socket. */
class Proxy {
  readonly requests: BarsRequest[] = [];
  /** Bars requests this accepts wait in `held` until released. */
  hold: ((r: BarsRequest) => boolean) | null = null;
  readonly held: { req: BarsRequest; forward(): void }[] = [];
  /**
   * When set, each live bar update is replaced by two bars this many seconds (and one minute
   * more) past its own, further each time: to the page the feed keeps skipping bars.
   */
  skip = 0;
  private readonly replied = new Map<number, () => void>();
  private readonly waiting = new Map<number, Promise<void>>();

  /** Resolves once the answer to request `id` has been handed to the page. */
  answered(id: number): Promise<void> {
    let p = this.waiting.get(id);
    if (!p) {
      p = new Promise<void>((r) => this.replied.set(id, r));
      this.waiting.set(id, p);
    }
    return p;
  }

  attach(ws: WebSocketRoute): void {
    const server = ws.connectToServer();
    ws.onMessage((m) => {
      if (typeof m === "string") {
        const j = JSON.parse(m) as Record<string, unknown>;
        if (j.t === "bars") {
          const req: BarsRequest = { id: Number(j.id), symbol: String(j.symbol), tf: Number(j.tf), to: Number(j.to), count: Number(j.count), at: Date.now() };
          this.requests.push(req);
          if (this.hold?.(req)) {
            this.held.push({ req, forward: () => server.send(m) });
            return;
          }
        }
      }
      server.send(m);
    });
    server.onMessage((m) => {
      if (typeof m !== "string" && m.length >= 16) {
        const kind = m.readUInt32LE(0);
        const id = m.readUInt32LE(4);
        if (kind === 2 && this.skip !== 0) {
          const n = m.readUInt32LE(8);
          const last = m.subarray(16 + (n - 1) * BAR_BYTES, 16 + n * BAR_BYTES);
          const out = Buffer.alloc(16 + 2 * BAR_BYTES);
          m.copy(out, 0, 0, 16);
          out.writeUInt32LE(2, 8);
          for (let i = 0; i < 2; i++) {
            last.copy(out, 16 + i * BAR_BYTES);
            out.writeDoubleLE(last.readDoubleLE(0) + this.skip + 60 * i, 16 + i * BAR_BYTES);
          }
          // Each update skips further, so every one of them leaves a hole behind the last.
          this.skip += 600;
          ws.send(out);
          return;
        }
        ws.send(m);
        if (kind === 1) {
          this.answered(id);
          this.replied.get(id)!();
        }
        return;
      }
      ws.send(m);
    });
  }
}

describe.skipIf(!bins.found)("chart pane against a slow and reordering core", () => {
  let run: E2eRun;
  let page: Page;
  let term: string;
  let call: Awaited<ReturnType<typeof openPanePage>>["call"];
  const proxy = new Proxy();

  const shows = async (text: string) => {
    await expect.poll(() => call((p) => p.status()?.shows ?? ""), { timeout: 30_000 }).toBe(text);
  };

  beforeAll(async () => {
    // Every bars request takes the feed a while, as a busy terminal does.
    run = await E2eRun.start(bins.found!, undefined, { simfeedArgs: ["--delay", "102=300"] });
    term = run.term;
    ({ page, call } = await openPanePage(run, (ws) => proxy.attach(ws)));
  });

  afterAll(async () => {
    await run?.stop();
  });

  it("drops a late load answer: a symbol change mid-load shows only the new symbol", async () => {
    proxy.hold = (r) => r.symbol === "EURUSD" && r.tf === H1 && r.to === 0;
    await call((p, a) => p.open(a as never), { term, symbol: "EURUSD", tf: H1 });
    await expect.poll(() => proxy.held.length, { timeout: 30_000 }).toBe(1);
    expect(await call((p) => p.status()?.kind)).toBe("loading");
    await call((p, a) => p.open(a as never), { term, symbol: "GBPUSD", tf: H1 });
    await shows(`${term}|GBPUSD|${H1}`);
    const gbp = await call((p) => p.closes());
    expect(gbp.length).toBeGreaterThan(100);

    proxy.hold = null;
    const late = proxy.held.splice(0)[0]!;
    late.forward();
    await proxy.answered(late.req.id);
    // Answers reach the page in the order the proxy hands them over: once a later answer has
    // come back, the late one has been seen and dropped.
    expect(await call((p, t) => p.roundTrip(t as string), term)).toBe(true);
    expect(await call((p) => p.status()?.shows)).toBe(`${term}|GBPUSD|${H1}`);
    const after = await call((p) => p.closes());
    // A load of the euro would have replaced every bar; live updates touch only the newest.
    expect(after.slice(0, -2)).toEqual(gbp.slice(0, after.length - 2));
  });

  it("shows the loading bar only once a load has taken a while, and not after it", async () => {
    proxy.hold = (r) => r.symbol === "AUDUSD" && r.tf === H1 && r.to === 0;
    // When the load starts and when its bar first shows, as the page sees them.
    await page.evaluate(() => {
      const w = window as unknown as { barShown: number };
      w.barShown = 0;
      new MutationObserver((_, obs) => {
        if (document.querySelector(".chart-pane .loading-bar")) {
          w.barShown = performance.now();
          obs.disconnect();
        }
      }).observe(document, { childList: true, subtree: true });
    });
    const asked = await call((p, a) => (p.open(a as never), performance.now()), { term, symbol: "AUDUSD", tf: H1 });
    await expect.poll(() => proxy.held.length, { timeout: 30_000 }).toBe(1);
    await expect.poll(() => page.evaluate(() => (window as unknown as { barShown: number }).barShown), { timeout: 30_000 }).toBeGreaterThan(0);
    const shown = await page.evaluate(() => (window as unknown as { barShown: number }).barShown);
    expect(shown - asked).toBeGreaterThanOrEqual(LOADING_BAR_DELAY_MS - 1);
    expect(await call((p) => p.status()?.kind)).toBe("loading");
    proxy.hold = null;
    proxy.held.splice(0)[0]!.forward();
    await shows(`${term}|AUDUSD|${H1}`);
    expect(await page.locator(".chart-pane .loading-bar").count()).toBe(0);
  });

  it("holds the live candles' paints while a dialog's backdrop covers the chart, and paints them once it is gone", async () => {
    // Bitcoin trades at weekends too, so the feed pushes live bars whatever the day.
    await call((p, a) => p.open(a as never), { term, symbol: "BTCUSD", tf: M1 });
    await shows(`${term}|BTCUSD|${M1}`);
    // The legend comes with the first candles' paint, after the load is ready.
    await page.waitForSelector(".chart-pane .legend-values");
    await page.evaluate(() =>
      new Promise<void>((done) => {
        const backdrop = document.createElement("div");
        backdrop.className = "modal-backdrop";
        document.body.appendChild(backdrop);
        // A frame asked for before the backdrop came is painted as usual; count from after it.
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            const w = window as unknown as { legendChanges: number };
            w.legendChanges = 0;
            // The bar values only: the quick trade buttons beside them follow every tick.
            const values = (n: Node) => (n instanceof Element ? n : n.parentElement)?.closest(".legend-values") || (n instanceof Element && n.querySelector(".legend-values"));
            new MutationObserver((list) => {
              for (const m of list) if (values(m.target) || [...m.addedNodes, ...m.removedNodes].some(values)) w.legendChanges++;
            }).observe(document.querySelector(".chart-pane .legend")!, {
              childList: true,
              subtree: true,
              characterData: true,
            });
            done();
          }),
        );
      }),
    );
    const newest = () => call((p) => `${p.times().at(-1)} ${p.closes().at(-1)}`);
    const before = await newest();
    // A live update reaches the chart's bars...
    await expect.poll(newest, { timeout: 30_000 }).not.toBe(before);
    // ...and two frames later the legend, set as the candles are painted, still shows the old ones.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect(await page.evaluate(() => (window as unknown as { legendChanges: number }).legendChanges)).toBe(0);
    await page.evaluate(() => document.querySelector("body > .modal-backdrop")!.remove());
    await expect.poll(() => page.evaluate(() => (window as unknown as { legendChanges: number }).legendChanges), { timeout: 30_000 }).toBeGreaterThan(0);
  });

  it("repairs a live feed that skips bars, at most once every 4 s", async () => {
    // Bitcoin trades at weekends too, so the feed pushes live bars whatever the day.
    await call((p, a) => p.open(a as never), { term, symbol: "BTCUSD", tf: M1 });
    await shows(`${term}|BTCUSD|${M1}`);
    const reload = (r: BarsRequest) => r.symbol === "BTCUSD" && r.tf === M1 && r.to === 0 && r.count === 3000;
    const before = proxy.requests.filter(reload).length;
    // Every live update now seems ten minutes ahead: each one looks like a hole in the feed.
    proxy.skip = 600;
    await expect.poll(() => proxy.requests.filter(reload).length - before, { timeout: 30_000 }).toBeGreaterThanOrEqual(3);
    proxy.skip = 0;
    const repairs = proxy.requests.filter(reload).slice(before);
    for (let i = 1; i < repairs.length; i++) expect(repairs[i]!.at - repairs[i - 1]!.at).toBeGreaterThanOrEqual(3_900);
    expect(repairs.length).toBeLessThanOrEqual(20);
    // Once the feed is whole again the chart settles on bars in time order.
    await expect
      .poll(
        () =>
          call((p) => {
            const t = p.times();
            for (let i = 1; i < t.length; i++) if (!(t[i]! > t[i - 1]!)) return false;
            return t.length > 100;
          }),
        { timeout: 30_000 },
      )
      .toBe(true);
  });
});
