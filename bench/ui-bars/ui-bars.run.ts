// Bar data figures, each beside a reference measured in the same run:
// - second bars from a day of ticks (in Node) against one plain pass over the same ticks;
// - loadBars of 50,000 minute bars through the real core (in Chromium) against the same
//   request made on a bare WebSocket without the client;
// - loadBars of a day of second bars through the real core, with the tick pages it took.
import { afterAll, describe, it } from "vitest";
import { ticksToBars } from "../../ui/src/engine/bars";
import { E2eRun, findBinaries, TEST_TOKEN } from "../../ui/tests/e2e/harness";

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

function time(fn: () => void, runs = 7): number {
  fn();
  const out: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    fn();
    out.push(performance.now() - t);
  }
  return median(out);
}

function row(name: string, ms: number, refName: string, refMs: number): void {
  console.log(`${name.padEnd(44)} ${ms.toFixed(2).padStart(9)} ms | ${refName.padEnd(34)} ${refMs.toFixed(2).padStart(9)} ms | ratio ${(ms / refMs).toFixed(2)}`);
}

describe("ui-bars", () => {
  it("second bars from a day of ticks", () => {
    // A tick every 250 ms for a whole day, prices on a gentle random walk.
    const n = 86_400 * 4;
    const ticks = new Float64Array(n * 3);
    let p = 1.1;
    for (let i = 0; i < n; i++) {
      p += (((i * 2654435761) >>> 0) / 2 ** 32 - 0.5) * 1e-4;
      ticks[i * 3] = 1_700_000_000_000 + i * 250;
      ticks[i * 3 + 1] = p;
      ticks[i * 3 + 2] = p + 2e-5;
    }
    let sink = 0;
    const ref = time(() => {
      let s = 0;
      for (let i = 0; i < n; i++) s += ticks[i * 3 + 1]!;
      sink += s;
    });
    row(`ticksToBars 1 s (${n} ticks)`, time(() => void (sink += ticksToBars(ticks, 1).length)), "plain pass over the ticks", ref);
    row(`ticksToBars 5 s (${n} ticks)`, time(() => void (sink += ticksToBars(ticks, 5).length)), "plain pass over the ticks", ref);
    if (sink === 42) console.log("");
  });

  const { found, reason } = findBinaries();
  let run: E2eRun | undefined;
  afterAll(async () => run?.stop());

  it.skipIf(!found)("loadBars through the real core", async () => {
    run = await E2eRun.start(found!);
    const port = run.core.port;
    const page = await run.openProbe();
    const term = await run.feedReady(port);
    const figures = await page.evaluate(
      async ({ term, port, token }) => {
        const c = window.zv.coreClient;
        c.start();
        while (true) {
          try {
            await c.symbols(term);
            break;
          } catch {
            await new Promise((r) => setTimeout(r, 100));
          }
        }
        const symbol = (await c.symbols(term))[0]!.name;
        const med = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
        const timed = async (fn: () => Promise<number>) => {
          let size = await fn();
          const out: number[] = [];
          for (let i = 0; i < 5; i++) {
            const t = performance.now();
            size = await fn();
            out.push(performance.now() - t);
          }
          return { ms: med(out), size };
        };
        const raw = new WebSocket(`ws://127.0.0.1:${port}/?token=${token}`);
        raw.binaryType = "arraybuffer";
        await new Promise((r) => (raw.onopen = r));
        let id = 1_000_000;
        const rawBars = () =>
          new Promise<number>((resolve) => {
            raw.onmessage = (ev) => {
              if (ev.data instanceof ArrayBuffer) resolve(new DataView(ev.data).getUint32(8, true));
            };
            raw.send(JSON.stringify({ t: "bars", id: id++, term, symbol, tf: 1, to: 0, count: 50_000 }));
          });
        const client = await timed(async () => (await window.zv.loadBars(term, symbol, 1, 0, 50_000)).length / 6);
        const bare = await timed(rawBars);
        const seconds = await timed(async () => (await window.zv.loadBars(term, symbol, 2_000_001, 0, 86_400)).length / 6);
        return { client, bare, seconds, symbol };
      },
      { term, port, token: TEST_TOKEN },
    );
    row(`loadBars M1 x 50,000 (${figures.client.size} bars)`, figures.client.ms, `bare socket (${figures.bare.size} bars)`, figures.bare.ms);
    console.log(`loadBars 1 s x 86,400 (${figures.seconds.size} bars of ${figures.symbol})`.padEnd(44), `${figures.seconds.ms.toFixed(2).padStart(9)} ms`);
  });

  if (!found) console.warn(`[bench] through-core figures skipped: ${reason}`);
});
