import { describe, expect, it } from "vitest";
import { CoreClient } from "../core/client";
import { FakeCoreSocket } from "../../tests/fixtures/fake-core-socket";
import { LocalStore } from "../core/storage";
import { TF_H1, TF_M1 } from "../engine/timeframes";
import { MemoryStorage } from "../../tests/fixtures/memory-storage";
import { firstRequests } from "./first-requests";
import { FIRST_CHART_BARS } from "./held-loads";

const URL = "ws://127.0.0.1:5000/?token=ab12";

/** The page's socket as the first requests and then the client use it; the test plays the core. */
class CoreSide extends FakeCoreSocket {
  /** A bars frame answering `id`, with one bar a value (time, then the value five times). */
  bars(id: number, closes: number[]): void {
    this.binary(1, id, closes.length, 0, closes.flatMap((c, i) => [1000 + i * 3600, c, c, c, c, 1]));
  }
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const REAL = { id: "real", connected: true, cached: true, synthetic: false };
const FEED = { id: "feed", connected: true, cached: true, synthetic: true };

/** The first requests on a fresh socket, then (on `take`) the page's client on the same socket. */
async function setup(storage: Record<string, string> = {}) {
  const sockets: CoreSide[] = [];
  const holds: (() => void)[] = [];
  const first = firstRequests({
    openSocket: (url) => {
      const s = new CoreSide(url);
      sockets.push(s);
      return s;
    },
    port: async () => 5000,
    token: async () => "ab12",
    store: new LocalStore(new MemoryStorage(storage), null),
    windowId: "main",
    holdTimer: (fn) => holds.push(fn),
  });
  await flush();
  const core = sockets[0]!;
  const lists: unknown[][] = [];
  const client = new CoreClient({
    createSocket: (url) => {
      const own = first.takeSocket(url);
      if (own) return own;
      const s = new CoreSide(url);
      sockets.push(s);
      return s;
    },
    port: async () => 5000,
    token: async () => "ab12",
    setTimer: () => {},
  });
  client.onTerminals = (list) => lists.push(list);
  const take = async () => {
    client.start();
    await flush();
  };
  return { first, core, client, lists, take, sockets, holds };
}

const closes = (bars: Float64Array) => Array.from({ length: bars.length / 6 }, (_, i) => bars[i * 6 + 4]);

describe("the page's first requests", () => {
  it("asks a new user's likely first chart once the terminals are listed, and the client takes the answers under its own ids", async () => {
    const { first, core, client, lists, take } = await setup();
    expect(core.url).toBe(URL);
    core.accept();
    expect(core.sent).toEqual([{ t: "terminals" }]);
    let asked = false;
    void first.asked(60_000).then(() => (asked = true));
    core.text({ list: [FEED, REAL], t: "terminals" });
    await flush();
    expect(asked).toBe(true);
    // The first real terminal, XAUUSD on H1, and its symbols for the pick.
    const [bars] = core.asked("bars");
    expect(bars).toMatchObject({ term: "real", symbol: "XAUUSD", tf: TF_H1, to: 0, count: FIRST_CHART_BARS });
    expect(core.asked("symbols")).toEqual([{ t: "symbols", term: "real" }]);
    // The answers come before the page is built; the client then takes the socket.
    core.bars(bars!.id as number, [1900, 1901]);
    core.text({ list: [{ name: "XAUUSD" }], t: "symbols", term: "real" });
    await take();
    expect(lists).toEqual([[FEED, REAL]]);
    const sentBefore = core.sent.length;
    const [symbols, got] = await Promise.all([client.symbols("real"), client.bars("real", "XAUUSD", TF_H1, 0, FIRST_CHART_BARS)]);
    expect(symbols).toEqual([{ name: "XAUUSD" }]);
    expect(closes(got)).toEqual([1900, 1901]);
    // Nothing asked twice: not the terminal list, not the symbols, not the bars.
    expect(core.sent.length).toBe(sentBefore);
  });

  it("still asks the first charts when the client takes the socket before it opens, and nothing leaves twice", async () => {
    const ws = JSON.stringify({ tabs: [{ layout: "1", active: 0, charts: [{ selection: { term: "real", symbol: "EURUSD", tf: TF_H1 } }] }], activeTab: 0 });
    for (const remembered of [false, true]) {
      const { first, core, client, lists, take } = await setup(remembered ? { "zentavira.workspace.v1:main": ws } : {});
      let connecting = false;
      void first.connecting(60_000).then(() => (connecting = true));
      await flush();
      expect(connecting, `remembered ${remembered}`).toBe(true);
      // The page is built while the connection opens: the client takes it first.
      await take();
      core.accept();
      await flush();
      if (!remembered) {
        expect(core.sent).toEqual([{ t: "terminals" }]);
        core.text({ list: [REAL], t: "terminals" });
        await flush();
        expect(lists).toEqual([[REAL]]);
      }
      const symbol = remembered ? "EURUSD" : "XAUUSD";
      const [bars] = core.asked("bars");
      expect(bars, `remembered ${remembered}`).toMatchObject({ term: "real", symbol, tf: TF_H1, to: 0, count: FIRST_CHART_BARS });
      const sentBefore = core.sent.length;
      const got = client.bars("real", symbol, TF_H1, 0, FIRST_CHART_BARS);
      core.bars(bars!.id as number, [1900]);
      expect(closes(await got)).toEqual([1900]);
      // The client's own asking for the list and for the bars took the first requests' answers.
      expect(core.sent.length).toBe(sentBefore);
      expect(core.asked("terminals")).toHaveLength(1);
    }
  });

  it("knows a symbols answer by the terminal named at its end, whatever its list's members say", async () => {
    const { core, client, take } = await setup();
    core.accept();
    core.text({ list: [REAL], t: "terminals" });
    // Members and texts in the list that look like the answer's own terminal name another.
    const list = [{ name: "XAUUSD", term: "feed", desc: 'Gold "term":"feed"}' }, { name: "EURUSD", path: "Forex\\Majors" }];
    core.text({ list, t: "symbols", term: "real" });
    await take();
    const sentBefore = core.sent.length;
    expect(await client.symbols("real")).toEqual(list);
    expect(core.sent.length).toBe(sentBefore);
  });

  it("hands an answer that comes after the client asked to the client, and passes every other request and message through", async () => {
    const { core, client, take } = await setup();
    core.accept();
    core.text({ list: [REAL], t: "terminals" });
    await take();
    const early = core.asked("bars")[0]!.id as number;
    const mine = client.bars("real", "XAUUSD", TF_H1, 0, FIRST_CHART_BARS);
    const other = client.bars("real", "XAUUSD", TF_H1, 0, 4_000);
    const older = client.bars("real", "XAUUSD", TF_H1, 5_000, FIRST_CHART_BARS);
    const eur = client.bars("real", "EURUSD", TF_H1, 0, FIRST_CHART_BARS);
    const asked = core.asked("bars");
    expect(asked.map((m) => [m.symbol, m.to, m.count])).toEqual([
      ["XAUUSD", 0, FIRST_CHART_BARS],
      ["XAUUSD", 0, 4_000],
      ["XAUUSD", 5_000, FIRST_CHART_BARS],
      ["EURUSD", 0, FIRST_CHART_BARS],
    ]);
    core.bars(asked[1]!.id as number, [2]);
    core.bars(asked[2]!.id as number, [3]);
    core.bars(asked[3]!.id as number, [4]);
    core.bars(early, [1]);
    expect([closes(await mine), closes(await other), closes(await older), closes(await eur)]).toEqual([[1], [2], [3], [4]]);
  });

  it("hands a refusal of a first request to the client under its id", async () => {
    const { core, client, take } = await setup();
    core.accept();
    core.text({ list: [REAL], t: "terminals" });
    await take();
    const load = client.bars("real", "XAUUSD", TF_H1, 0, FIRST_CHART_BARS);
    core.text({ id: core.asked("bars")[0]!.id, msg: "No such symbol", t: "bars_error" });
    await expect(load).rejects.toThrow("No such symbol");
    // A symbols refusal reaches the client's waiter too.
    const symbols = client.symbols("real");
    core.text({ msg: "Terminal disconnected", t: "symbols_error", term: "real" });
    await expect(symbols).rejects.toThrow("Terminal disconnected");
  });

  it("asks a remembered chart's bars with the socket's first message, every chart of the active tab once", async () => {
    const selection = (symbol: string, tf: number) => ({ selection: { term: "real", symbol, tf } });
    const ws = {
      tabs: [
        { layout: "1", active: 0, charts: [selection("GBPUSD", TF_H1)] },
        { layout: "4", active: 1, charts: [selection("EURUSD", TF_H1), selection("XAUUSD", TF_M1), selection("EURUSD", TF_H1), selection("EURUSD", 2_000_015)] },
      ],
      activeTab: 1,
    };
    const { first, core } = await setup({ "zentavira.workspace.v1:main": JSON.stringify(ws) });
    let asked = false;
    void first.asked(60_000).then(() => (asked = true));
    core.accept();
    await flush();
    expect(asked).toBe(true);
    // Seconds are built from ticks, so their bars are not asked as such.
    expect(core.sent.map((m) => [m.t, m.symbol, m.tf])).toEqual([
      ["terminals", undefined, undefined],
      ["bars", "EURUSD", TF_H1],
      ["bars", "XAUUSD", TF_M1],
    ]);
  });

  it("drops an answer nobody asks for in time, so a later load asks again", async () => {
    const { core, client, take, holds } = await setup();
    core.accept();
    core.text({ list: [REAL], t: "terminals" });
    core.bars(core.asked("bars")[0]!.id as number, [1]);
    await take();
    holds.forEach((end) => end());
    const load = client.bars("real", "XAUUSD", TF_H1, 0, FIRST_CHART_BARS);
    const again = core.asked("bars");
    expect(again).toHaveLength(2);
    core.bars(again[1]!.id as number, [7]);
    expect(closes(await load)).toEqual([7]);
  });

  it("gives a closed connection to nobody: the client opens its own", async () => {
    const { core, client, take, sockets } = await setup();
    core.accept();
    core.close();
    await take();
    expect(sockets).toHaveLength(2);
    sockets[1]!.accept();
    expect(sockets[1]!.sent).toEqual([{ t: "terminals" }]);
    expect(client.send({ t: "x" })).toBe(true);
  });

  it("reads the remembered charts only once the connection is opened, and still asks their bars first", async () => {
    const order: string[] = [];
    const ws = JSON.stringify({ tabs: [{ layout: "1", active: 0, charts: [{ selection: { term: "real", symbol: "EURUSD", tf: TF_H1 } }] }], activeTab: 0 });
    const storage = new (class extends MemoryStorage {
      override getItem(key: string): string | null {
        order.push("read");
        return super.getItem(key);
      }
    })({ "zentavira.workspace.v1:main": ws });
    const sockets: CoreSide[] = [];
    firstRequests({
      openSocket: (url) => {
        order.push("open");
        const s = new CoreSide(url);
        sockets.push(s);
        return s;
      },
      port: async () => 5000,
      token: async () => null,
      store: new LocalStore(storage, null),
      windowId: "main",
      holdTimer: () => {},
    });
    expect(order).toEqual([]);
    await flush();
    expect(order[0]).toBe("open");
    expect(order).toContain("read");
    sockets[0]!.accept();
    expect(sockets[0]!.asked("bars").map((m) => m.symbol)).toEqual(["EURUSD"]);
  });

  it("says when the first answers are in: the bars' (or their refusal) and the symbol list a new user's pick reads, or when the connection closes", async () => {
    const cases = [
      { end: "bars", symbolsFirst: true },
      { end: "bars", symbolsFirst: false },
      { end: "refusal", symbolsFirst: false },
      { end: "close", symbolsFirst: false },
    ] as const;
    for (const { end, symbolsFirst } of cases) {
      const what = `${end}${symbolsFirst ? ", symbols first" : ""}`;
      const { first, core } = await setup();
      // Nothing asked yet, so nothing owed.
      let answered = false;
      void first.answered(60_000).then(() => (answered = true));
      await flush();
      expect(answered, what).toBe(true);
      core.accept();
      core.text({ list: [REAL], t: "terminals" });
      answered = false;
      void first.answered(60_000).then(() => (answered = true));
      const symbols = () => core.text({ list: [{ name: "XAUUSD" }], t: "symbols", term: "real" });
      // Either answer alone does not count: the chart shows neither without the other.
      if (symbolsFirst) {
        symbols();
        await flush();
        expect(answered, what).toBe(false);
      }
      const id = core.asked("bars")[0]!.id as number;
      if (end === "bars") core.bars(id, [1]);
      else if (end === "refusal") core.text({ id, msg: "No such symbol", t: "bars_error" });
      else core.drop();
      await flush();
      expect(answered, what).toBe(symbolsFirst || end === "close");
      if (answered) continue;
      symbols();
      await flush();
      expect(answered, what).toBe(true);
    }
  });

  it("a client that opens before the first socket exists keeps its own, and none is opened beside it", async () => {
    const sockets: CoreSide[] = [];
    let port = (_: number) => {};
    const first = firstRequests({
      openSocket: (url) => {
        const s = new CoreSide(url);
        sockets.push(s);
        return s;
      },
      port: () => new Promise<number>((resolve) => (port = resolve)),
      token: async () => null,
      store: new LocalStore(new MemoryStorage(), null),
    });
    expect(first.takeSocket("ws://127.0.0.1:5000")).toBeNull();
    port(5000);
    await flush();
    expect(sockets).toHaveLength(0);
  });
});
