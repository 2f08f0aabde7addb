import { describe, expect, it, vi } from "vitest";
import { CoreClient } from "./client";
import { coreToken, corePort } from "./endpoint";
import { FakeCoreSocket as FakeSocket } from "../../tests/fixtures/fake-core-socket";

const flush = () => new Promise((r) => setTimeout(r, 0));

async function setup(open = true) {
  const sockets: FakeSocket[] = [];
  const timers: { fn: () => void; ms: number }[] = [];
  const status: boolean[] = [];
  const client = new CoreClient({
    createSocket: (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
    port: async () => 5000,
    token: async () => "ab12",
    setTimer: (fn, ms) => timers.push({ fn, ms }),
  });
  client.onStatus = (s) => status.push(s);
  client.start();
  await flush();
  if (open) sockets[0]!.accept();
  const ws = () => sockets[sockets.length - 1]!;
  const reconnect = async () => {
    timers.shift()!.fn();
    await flush();
  };
  return { client, sockets, timers, status, ws, reconnect };
}

describe("CoreClient connection", () => {
  it("connects to the loopback port with the endpoint token and asks for the terminals", async () => {
    const { ws, status } = await setup();
    expect(ws().url).toBe("ws://127.0.0.1:5000/?token=ab12");
    expect(ws().binaryType).toBe("arraybuffer");
    expect(ws().sent).toEqual([{ t: "terminals" }]);
    expect(status).toEqual([true]);
  });

  it("rejects a request before the first open but keeps a subscription and sends it on open", async () => {
    const { client, ws } = await setup(false);
    await expect(client.bars("T", "X", 1, 0, 10)).rejects.toThrow("Not connected to the app core");
    client.subscribe("T", "X", 5, { onBars: () => {}, onTick: () => {} });
    expect(ws().sent).toEqual([]);
    ws().accept();
    expect(ws().sent).toEqual([{ t: "terminals" }, { t: "sub", id: 2, term: "T", symbol: "X", tf: 5 }]);
  });

  it("waits 250, 500, 1,000, 2,000, then 3,000 ms between attempts, and starts again after an open", async () => {
    const { ws, timers, reconnect } = await setup();
    const waits: number[] = [];
    ws().drop();
    for (let i = 0; i < 6; i++) {
      waits.push(timers[0]!.ms);
      await reconnect();
      ws().drop();
    }
    expect(waits).toEqual([250, 500, 1000, 2000, 3000, 3000]);
    await reconnect();
    ws().accept();
    ws().drop();
    expect(timers[0]!.ms).toBe(250);
  });

  it("fails outstanding requests on a loss and renews subscriptions with their ids, in order", async () => {
    const { client, ws, status, reconnect } = await setup();
    const bars = client.bars("T", "X", 1, 0, 10);
    const a = client.subscribe("T", "A", 1, { onBars: () => {}, onTick: () => {} });
    client.subscribe("T", "B", 16385, { onBars: () => {}, onTick: () => {} });
    const c = client.subscribe("T", "C", 5, { onBars: () => {}, onTick: () => {} });
    const icon = client.icon("T");
    ws().drop();
    await expect(bars).rejects.toThrow("Lost connection to the app core");
    await expect(icon).resolves.toBeNull();
    // Removed while disconnected: not renewed, and no "unsub" goes anywhere.
    c();
    await reconnect();
    ws().accept();
    expect(status).toEqual([true, false, true]);
    expect(ws().sent).toEqual([
      { t: "terminals" },
      { t: "sub", id: 2, term: "T", symbol: "A", tf: 1 },
      { t: "sub", id: 3, term: "T", symbol: "B", tf: 16385 },
    ]);
    a();
    expect(ws().sent.at(-1)).toEqual({ t: "unsub", id: 2 });
    a();
    expect(ws().sent.length).toBe(4);
  });

  it("ignores the close of a socket that is no longer current", async () => {
    const { ws, sockets, timers, reconnect } = await setup();
    const first = ws();
    first.drop();
    await reconnect();
    ws().accept();
    first.onclose?.({});
    expect(timers.length).toBe(0);
    expect(sockets.length).toBe(2);
  });
});

describe("CoreClient requests", () => {
  it("sends one symbols request for three callers and rejects all three with its error", async () => {
    const { client, ws } = await setup();
    const p = [client.symbols("T"), client.symbols("T"), client.symbols("T")];
    expect(ws().sent.filter((m) => m.t === "symbols")).toEqual([{ t: "symbols", term: "T" }]);
    ws().text({ t: "symbols_error", term: "T", msg: "The terminal is not connected." });
    for (const x of p) await expect(x).rejects.toThrow("The terminal is not connected.");
  });

  it("resolves bars and ticks from binary frames by id, whatever the order", async () => {
    const { client, ws } = await setup();
    const bars = client.bars("T", "X", 1, 0, 2);
    const ticks = client.ticks("T", "X", 1000.7, 2000.2);
    expect(ws().sent.at(-1)).toEqual({ t: "ticks", id: 2, term: "T", symbol: "X", from: 1000, to: 2000 });
    ws().binary(3, 2, 1, 0, [1500, 1.1, 1.2]);
    ws().binary(1, 1, 1, 0, [60, 1, 2, 0.5, 1.5, 7, 99]);
    expect(Array.from(await ticks)).toEqual([1500, 1.1, 1.2]);
    expect(Array.from(await bars)).toEqual([60, 1, 2, 0.5, 1.5, 7]);
  });

  it("ignores frames shorter than 16 bytes and frames shorter than their header says", async () => {
    const { client, ws } = await setup();
    let settled = false;
    void client.bars("T", "X", 1, 0, 2).then(() => (settled = true), () => (settled = true));
    ws().onmessage?.({ data: new ArrayBuffer(15) });
    ws().binary(1, 1, 2, 0, [60, 1, 2, 0.5, 1.5, 7]);
    await flush();
    expect(settled).toBe(false);
  });

  it("splits an indicator frame into times and buffers", async () => {
    const { client, ws } = await setup();
    const p = client.indicatorValues("T", "X", 1, "RSI", 0, 3);
    ws().binary(4, 1, 3, 2, [10, 20, 30, 1, 2, 3, NaN, 5, 6]);
    const v = await p;
    expect(Array.from(v.times)).toEqual([10, 20, 30]);
    expect(v.buffers.map((b) => Array.from(b))).toEqual([[1, 2, 3], [NaN, 5, 6]]);
  });

  it("rejects an indicator request through bars_error", async () => {
    const { client, ws } = await setup();
    const p = client.indicatorValues("T", "X", 1, "RSI", 0, 3);
    ws().text({ t: "bars_error", id: 1, msg: "Unknown indicator." });
    await expect(p).rejects.toThrow("Unknown indicator.");
  });

  it("caches an empty icon as null and never asks again", async () => {
    const { client, ws } = await setup();
    const p = client.icon("T");
    const q = client.icon("T");
    ws().text({ t: "icon", term: "T", ico: "" });
    expect(await p).toBeNull();
    expect(await q).toBeNull();
    expect(await client.icon("T")).toBeNull();
    expect(ws().sent.filter((m) => m.t === "icon").length).toBe(1);
    const r = client.icon("U");
    ws().text({ t: "icon", term: "U", ico: "AAAB" });
    expect(await r).toBe("data:image/x-icon;base64,AAAB");
  });

  it.each([
    ["term_result without msg", { t: "term_result", ok: true }, { ok: true, msg: "", needsRestart: false }],
    ["kv_all", { t: "kv_all", map: { a: "1" } }, { a: "1" }],
    ["secret", { t: "secret", has: true }, true],
    ["news without error", { t: "news", fetched: 5, events: [] }, { fetched: 5, events: [], error: null }],
    ["sent", { t: "sent" }, true],
  ])("settles a JSON request with %s", async (_name, reply, want) => {
    const { client, ws } = await setup();
    const p = client.json({ t: "anything" });
    ws().text({ ...reply, id: 1 });
    expect(await p).toEqual(want);
  });

  it("rejects a JSON request with request_error's text", async () => {
    const { client, ws } = await setup();
    const p = client.calendar("T", 10.9, 20.1);
    expect(ws().sent.at(-1)).toEqual({ t: "calendar", id: 1, term: "T", from: 10, to: 20 });
    ws().text({ t: "request_error", id: 1, msg: "Calendar unavailable." });
    await expect(p).rejects.toThrow("Calendar unavailable.");
  });

  it("settles both callers when a second bridge install for a terminal arrives before the answer", async () => {
    const { client, ws } = await setup();
    const first = client.installBridge("T");
    const second = client.installBridge("T");
    expect(ws().sent.filter((m) => m.t === "install_bridge").length).toBe(1);
    ws().text({ t: "install_result", term: "T", ok: false, msg: "The folder is read-only." });
    await expect(first).rejects.toThrow("The folder is read-only.");
    await expect(second).rejects.toThrow("The folder is read-only.");
  });

  it("settles a cancelled chat only with its ai_done", async () => {
    const { client, ws } = await setup();
    const chunks: string[] = [];
    const chat = client.aiChat({ base: "http://x", body: "{}" }, { onChunk: (d) => chunks.push(d), onBody: () => {} });
    let done: unknown = null;
    void chat.done.then((v) => (done = v));
    ws().text({ t: "ai_chunk", id: 1, data: "a" });
    chat.cancel();
    expect(ws().sent.at(-1)).toEqual({ t: "ai_cancel", id: 1 });
    await flush();
    expect(done).toBeNull();
    ws().text({ t: "ai_done", id: 1, stopped: true });
    await flush();
    expect(done).toEqual({ stopped: true });
    expect(chunks).toEqual(["a"]);
  });

  it("routes live bar frames and ticks to the subscription and ignores junk", async () => {
    const { client, ws } = await setup();
    const got: unknown[] = [];
    client.subscribe("T", "X", 1, { onBars: (b) => got.push(Array.from(b)), onTick: (t) => got.push(t) });
    ws().binary(2, 1, 1, 0, [60, 1, 1, 1, 1, 1]);
    ws().text({ t: "tick", id: 1, time: 5, bid: null, ask: 2 });
    ws().onmessage?.({ data: "not json" });
    ws().text({ t: "mystery", id: 1 });
    ws().binary(9, 1, 0, 0, []);
    expect(got).toEqual([[60, 1, 1, 1, 1, 1], { time: 5, bid: null, ask: 2 }]);
  });
});

describe("port and token in a plain browser", () => {
  it.each([
    ["", 47821, null],
    ["?port=5123&token=ab", 5123, "ab"],
    ["?port=", 47821, null],
    ["?port=abc", 47821, null],
    ["?port=70000", 47821, null],
    ["?port=0", 47821, null],
  ])("query %j gives port %i and token %j", async (search, port, token) => {
    vi.stubGlobal("location", { search });
    try {
      expect(await corePort()).toBe(port);
      expect(await coreToken()).toBe(token);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("falls back to the default port when the port cannot be had", async () => {
    const urls: string[] = [];
    const client = new CoreClient({
      createSocket: (url) => {
        urls.push(url);
        return new FakeSocket(url);
      },
      port: () => Promise.reject(new Error("Command core_port not found")),
      token: async () => null,
      setTimer: () => {},
    });
    client.start();
    await flush();
    expect(urls).toEqual(["ws://127.0.0.1:47821"]);
  });
});
