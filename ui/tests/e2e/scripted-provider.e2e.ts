// The scripted provider stand-in that the AI Trader's page tests talk to: it must speak the
// streaming protocol as providers do, and refuse what they refuse, or the page tests prove little.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ScriptedProvider } from "./loopback";

let provider: ScriptedProvider;

beforeAll(async () => {
  provider = await ScriptedProvider.start({
    talk: { turns: [{ text: "Hello there, trader.", toolCalls: [{ name: "get_chart", arguments: { pane: 1 } }] }, { text: "Close is {{result:get_chart:close}}." }] },
    crlf: { turns: [{ text: "ok" }], crlf: true, comments: true },
    e401: { turns: [{ status: 401 }] },
    e402: { turns: [{ status: 402 }] },
    e429: { turns: [{ status: 429 }] },
    e500: { turns: [{ status: 500 }] },
    broken: { turns: [{ text: "half", streamError: "The model crashed." }] },
    plain: { turns: [{ nonStream: true, text: "whole" }] },
    fussy: { turns: [{ noTools: true, noImages: true, text: "fine" }] },
    cut: { turns: [{ abruptClose: true, text: "half an answer" }] },
  });
});
afterAll(() => provider?.stop());

const post = (model: string, messages: unknown[], extra: Record<string, unknown> = {}) =>
  fetch(`${provider.base}/chat/completions`, { method: "POST", body: JSON.stringify({ model, messages, stream: true, ...extra }) });

/** The data lines of a stream, parsed where they are JSON. */
async function dataLines(res: Response): Promise<unknown[]> {
  const text = await res.text();
  return text
    .split(/\r?\n/)
    .filter((l) => l.startsWith("data: "))
    .map((l) => l.slice(6))
    .map((d) => (d === "[DONE]" ? d : JSON.parse(d)));
}

describe("the scripted provider", () => {
  it("streams text and a tool call in pieces, then usage and [DONE], and fills results into the next turn", async () => {
    const lines = (await dataLines(await post("talk", [{ role: "user", content: "hi" }]))) as Record<string, any>[];
    const deltas = lines.filter((l) => l !== ("[DONE]" as unknown)).flatMap((l) => l.choices?.map((c: any) => c.delta) ?? []);
    expect(deltas[0]).toEqual({ role: "assistant", content: "" });
    expect(deltas.map((d) => d.content ?? "").join("")).toBe("Hello there, trader.");
    const parts = deltas.flatMap((d) => d.tool_calls ?? []);
    expect(parts.length).toBeGreaterThan(2);
    expect(parts.map((p) => p.function?.name ?? "").join("")).toBe("get_chart");
    expect(JSON.parse(parts.map((p) => p.function?.arguments ?? "").join(""))).toEqual({ pane: 1 });
    expect(lines.at(-2)).toMatchObject({ choices: [], usage: { prompt_tokens: 12 } });
    expect(lines.at(-1)).toBe("[DONE]");

    const call = { id: parts[0].id, type: "function", function: { name: "get_chart", arguments: "{}" } };
    const next = await post("talk", [
      { role: "user", content: "hi" },
      { role: "assistant", content: null, tool_calls: [call] },
      { role: "tool", tool_call_id: call.id, content: JSON.stringify({ close: 1.2345 }) },
    ]);
    const text = ((await dataLines(next)) as Record<string, any>[]).flatMap((l) => l.choices?.map((c: any) => c.delta?.content ?? "") ?? []).join("");
    expect(text).toBe("Close is 1.2345.");
  });

  it("answers 400 when a tool call lacks its one tool message", async () => {
    const call = (id: string) => ({ id, type: "function", function: { name: "x", arguments: "{}" } });
    for (const messages of [
      [{ role: "user", content: "a" }, { role: "assistant", tool_calls: [call("1"), call("2")] }, { role: "tool", tool_call_id: "1", content: "r" }],
      [{ role: "user", content: "a" }, { role: "assistant", tool_calls: [call("1")] }, { role: "tool", tool_call_id: "1", content: "r" }, { role: "tool", tool_call_id: "1", content: "r" }],
      [{ role: "user", content: "a" }, { role: "tool", tool_call_id: "1", content: "r" }],
    ]) {
      const res = await post("talk", messages);
      expect(res.status).toBe(400);
      expect(((await res.json()) as any).error.message).toMatch(/tool/);
    }
  });

  it.each([
    ["e401", 401],
    ["e402", 402],
    ["e429", 429],
    ["e500", 500],
    ["nobody", 404],
  ])("answers %s with status %i and an error body", async (model, status) => {
    const res = await post(model, [{ role: "user", content: "a" }]);
    expect(res.status).toBe(status);
    expect(((await res.json()) as any).error.message).toBeTruthy();
  });

  it("writes CRLF endings with comment and event lines, an error inside the stream, and a non-stream answer", async () => {
    const crlf = await (await post("crlf", [{ role: "user", content: "a" }])).text();
    expect(crlf).toContain("\r\n: keep-alive\r\nevent: message\r\n");
    const broken = (await dataLines(await post("broken", [{ role: "user", content: "a" }]))) as any[];
    expect(broken.at(-1)).toEqual({ error: { message: "The model crashed.", type: "server_error" } });
    const plain = await post("plain", [{ role: "user", content: "a" }]);
    expect(plain.headers.get("content-type")).toContain("application/json");
    expect(((await plain.json()) as any).choices[0].message.content).toBe("whole");
  });

  it("cuts the connection in the middle of a stream", async () => {
    const res = await post("cut", [{ role: "user", content: "a" }]);
    expect(res.status).toBe(200);
    await expect(res.text()).rejects.toThrow();
  });

  it("refuses tools and pictures for a model that takes neither", async () => {
    const tools = await post("fussy", [{ role: "user", content: "a" }], { tools: [{ type: "function", function: { name: "x" } }] });
    expect(tools.status).toBe(400);
    expect(((await tools.json()) as any).error.message).toMatch(/tools/);
    const picture = await post("fussy", [{ role: "user", content: [{ type: "image_url", image_url: { url: "data:," } }] }]);
    expect(((await picture.json()) as any).error.message).toMatch(/Image input/);
    expect((await post("fussy", [{ role: "user", content: "a" }])).status).toBe(200);
    expect(provider.requests().filter((r) => r.body?.model === "fussy")).toHaveLength(3);
  });
});
