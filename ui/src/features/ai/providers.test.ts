import { createSignal } from "solid-js";
import { describe, expect, it } from "vitest";
import { LocalStore } from "../../core/storage";
import { MemoryStorage } from "../../../tests/fixtures/memory-storage";
import { aiAddressProblem, createAi, pickPelorinModel, readAiSettings, ReplyReader, seesRed, type AiCore } from "./providers";

describe("AI settings and choices", () => {
  it("merges a stored object over the defaults and refuses anything else", () => {
    expect(readAiSettings({ provider: "openai" })).toEqual({ provider: "openai", models: {}, customBase: "", abilities: {} });
    for (const v of [null, 5, "x", [1]]) expect(readAiSettings(v).provider).toBe("pelorin");
  });

  it.each([
    [["claude/x-sonnet-4-5", "claude/x-opus-4-1", "claude/x-sonnet-4-6"], "claude/x-opus-4-1"],
    [["claude/a", "other"], "claude/a"],
    [["other"], "other"],
    [[], ""],
    [["claude/x-haiku-3", "claude/x-sonnet-4"], "claude/x-sonnet-4"],
  ])("picks the gateway's model of %j as %s", (ids, pick) => {
    expect(pickPelorinModel(ids)).toBe(pick);
  });

  it.each([
    ["https://api.example.com/v1", ""],
    ["http://127.0.0.1:4000/v1", ""],
    ["http://localhost/v1", ""],
    ["", ""],
    ["http://api.example.com/v1", "The address must start with https://, or be a gateway on this PC (http://127.0.0.1...)."],
    ["http://127.0.0.1:80@evil.example/v1", "The address must start with https://, or be a gateway on this PC (http://127.0.0.1...)."],
    ["http://127.0.0.1.evil.example/v1", "The address must start with https://, or be a gateway on this PC (http://127.0.0.1...)."],
    ["https://a b", "The address has a space or a character in it that an address cannot have."],
  ])("address %s: %s", (address, problem) => {
    expect(aiAddressProblem(address)).toBe(problem);
  });

  it("accepts red only as a whole word", () => {
    expect(["Red.", "It is red", "reddish"].map(seesRed)).toEqual([true, true, false]);
  });
});

describe("chat answers", () => {
  it("joins tool-call pieces by index, drops unnamed calls and numbers the ones without ids", () => {
    const r = new ReplyReader();
    r.chunk('{"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"get_"}}]}}]}');
    r.chunk('{"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"chart","arguments":"{}"}}]}}]}');
    r.chunk('{"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"arguments":"{}"}}]}}]}');
    r.chunk("not json");
    expect(r.reply(false).toolCalls).toEqual([{ id: "a", type: "function", function: { name: "get_chart", arguments: "{}" } }]);
    const s = new ReplyReader();
    s.chunk('{"choices":[{"delta":{"tool_calls":[{"function":{"name":"x"}},{"function":{"name":"y"}}]}}]}');
    expect(s.reply(false).toolCalls.map((c) => c.id)).toEqual(["call_0", "call_1"]);
  });

  it("keeps the last usage, the text and the finish reason; an unreadable body is an error", () => {
    const seen: string[] = [];
    const r = new ReplyReader((_piece, whole) => seen.push(whole));
    r.chunk('{"choices":[{"delta":{"content":"rea"}}],"usage":{"prompt_tokens":1}}');
    r.chunk('{"choices":[{"delta":{"content":"dy"},"finish_reason":"stop"}],"usage":{"prompt_tokens":3,"completion_tokens":2}}');
    expect(r.reply(false)).toMatchObject({ content: "ready", finish: "stop", usage: { input: 3, output: 2 } });
    expect(seen).toEqual(["rea", "ready"]);
    const none = new ReplyReader();
    none.body("<html>");
    expect(none.error).toBe("The provider's answer could not be read.");
    expect(none.reply(false).usage).toBeNull();
  });
});

describe("the gateway's readiness", () => {
  function fakeCore() {
    const calls = { pelorin: 0, models: 0 };
    const core: AiCore = {
      hasSecret: async () => false,
      setSecret: async () => true,
      aiModels: async () => {
        calls.models++;
        return ["claude/x-sonnet-4-5", "claude/x-opus-4-1"];
      },
      aiChat: () => ({ done: Promise.resolve({ stopped: false }), cancel() {} }),
      pelorin: async () => {
        calls.pelorin++;
        return { installed: true, running: true, started: true, addr: "127.0.0.1:4000", note: "" };
      },
    };
    return { core, calls };
  }

  it("starts the gateway once for two calls in one tick, and adopts its address", async () => {
    const { core, calls } = fakeCore();
    const store = new LocalStore(new MemoryStorage({ "zentavira.ai.v1": JSON.stringify({ abilities: { "pelorin:claude/x-opus-4-1": { tools: true, vision: true, at: 1 } } }) }), null);
    const ai = createAi(core, store);
    const [a, b] = await Promise.all([ai.ensureAiReady(), ai.ensureAiReady()]);
    expect([a, b]).toEqual([true, true]);
    expect(calls.pelorin).toBe(1);
    expect(ai.currentModel()).toBe("claude/x-opus-4-1");
    expect(ai.currentBase()).toBe("http://127.0.0.1:4000/v1");
    expect(ai.aiStage().stage).toBe("ready");
  });

  it("shows the newly chosen provider's stage, not the gateway's failure, and drops a gateway run's late answer", async () => {
    const { core } = fakeCore();
    let answer!: (s: { installed: boolean; running: boolean; started: boolean; addr: string; note: string }) => void;
    core.pelorin = () => new Promise((r) => (answer = r));
    const ai = createAi(core, new LocalStore(new MemoryStorage({}), null));
    const first = ai.ensureAiReady();
    expect(ai.aiStage().stage).toBe("starting");
    answer({ installed: false, running: false, started: false, addr: "", note: "" });
    expect(await first).toBe(false);
    expect(ai.aiStage()).toMatchObject({ stage: "failed", missing: true });

    // An API provider with a model is ready at once; its model is not tested yet.
    ai.updateAiSettings({ provider: "custom", customBase: "http://127.0.0.1:9/v1", models: { custom: "m" } });
    await Promise.resolve();
    expect(ai.aiStage()).toEqual({ stage: "ready", note: "", missing: false });

    // Back to the gateway, and away again while its run still waits: the run's failure is not shown.
    ai.updateAiSettings({ provider: "pelorin" });
    const again = ai.ensureAiReady();
    ai.updateAiSettings({ provider: "custom" });
    expect(await ai.ensureAiReady()).toBe(true);
    answer({ installed: false, running: false, started: false, addr: "", note: "" });
    expect(await again).toBe(false);
    expect(ai.aiStage().stage).toBe("ready");
  });

  it("on the first connection starts the gateway early when it is the chosen provider with a model", async () => {
    const { core, calls } = fakeCore();
    const store = new LocalStore(new MemoryStorage({ "zentavira.ai.v1": JSON.stringify({ models: { pelorin: "claude/m" } }) }), null);
    const [connected, setConnected] = createSignal(false);
    createAi(core, store, { isConnected: connected });
    await Promise.resolve();
    expect(calls.pelorin).toBe(0);
    setConnected(true);
    setConnected(false);
    setConnected(true);
    await Promise.resolve();
    expect(calls.pelorin).toBe(1);
  });
});
