import { describe, expect, it } from "vitest";
import {
  agentInstructions,
  createAgent,
  parseToolBlocks,
  trimConversation,
  visibleWords,
  messageSize,
  type AgentDeps,
  type AiJournal,
  type AiTool,
  type ConvMessage,
} from "./agent";
import type { ChatReply, ToolCall } from "./providers";

interface Request {
  messages: { role: string; content: unknown }[];
  tools?: { function: { name: string } }[];
}
type Answer = Partial<ChatReply> | Error | "hold";

const call = (name: string, args: unknown = {}, id = `c_${name}`): ToolCall => ({ id, type: "function", function: { name, arguments: JSON.stringify(args) } });

function journal(): AiJournal {
  return { start: { chart: null, selection: null, chartType: null, tab: null, layout: null, panes: [] }, tabs: [], drawings: [], indicators: [], alerts: [], trades: 0, removed: [] };
}

/** An agent over a model that answers from `answer` and a few tools that record their runs. */
function rig(answer: (req: Request, n: number) => Answer, options: { abilities?: { tools: boolean; vision: boolean; at: number }; saved?: AgentDeps["saved"] } = {}) {
  const requests: Request[] = [];
  const ran: string[] = [];
  let release: ((r: ChatReply) => void) | null = null;
  const undone: AiJournal[] = [];
  const tools: AiTool[] = [
    { name: "get_chart", kind: "look", description: "Reads the chart.", parameters: { type: "object" }, label: () => "Reading the chart", run: () => ({ close: 1.25 }) },
    {
      name: "draw",
      kind: "act",
      description: "Draws.",
      parameters: { type: "object" },
      label: (a) => `Drawing ${String(a.tool)}`,
      run: (a, ctx) => {
        ran.push(`draw ${JSON.stringify(a)}`);
        ctx.journal.drawings.push({ key: "t|EURUSD", id: `d${ctx.journal.drawings.length + 1}` });
        return { ok: true };
      },
    },
    {
      name: "look_at_chart",
      kind: "look",
      description: "Takes a picture.",
      parameters: { type: "object" },
      label: () => "Looking",
      run: (_a, ctx) => {
        ctx.pictures.push("data:image/png;base64,AAAA");
        return "The picture follows.";
      },
    },
    { name: "broken", kind: "act", description: "Fails.", parameters: { type: "object" }, label: () => { throw new Error("no label"); }, run: () => { throw new Error("It broke."); } },
  ];
  const agent = createAgent({
    ai: {
      aiSettings: () => ({ provider: "custom", models: { custom: "m" }, customBase: "http://127.0.0.1/v1", abilities: {} }),
      currentModel: () => "m",
      modelAbilities: () => options.abilities,
      aiReady: () => true,
      ensurePelorin: async () => ({ installed: true, running: true, started: false, addr: "", note: "" }),
      pelorinProblem: () => "",
      chatCompletion: (req) => {
        const r = JSON.parse(JSON.stringify({ messages: req.messages, tools: req.tools })) as Request;
        requests.push(r);
        const a = answer(r, requests.length);
        const full = (x: Partial<ChatReply>): ChatReply => ({ content: "", toolCalls: [], finish: "stop", usage: { input: 3, output: 2 }, stopped: false, ...x });
        if (a === "hold") {
          req.onText?.("Partial", "Partial words");
          return { reply: new Promise<ChatReply>((ok) => (release = ok)), cancel: () => release?.(full({ content: "Partial words", stopped: true, usage: null })) };
        }
        if (a instanceof Error) return { reply: Promise.reject(a), cancel: () => {} };
        return { reply: Promise.resolve(full(a)), cancel: () => {} };
      },
    },
    tools: () => tools,
    newJournal: journal,
    takeBack: (j) => void undone.push(j),
    moved: () => false,
    saved: options.saved,
    now: () => new Date(Date.UTC(2026, 11, 13)),
  });
  const last = () => agent.aiMessages().at(-1) as Extract<ReturnType<typeof agent.aiMessages>[number], { role: "assistant" }>;
  return { agent, requests, ran, undone, last };
}

describe("the agent loop", () => {
  it("runs tool calls in order, feeds results back and ends on words", async () => {
    const r = rig((_req, n) => (n === 1 ? { content: "Let me look.", toolCalls: [call("get_chart"), call("draw", { tool: "hline" })] } : { content: "Done: **bias up**." }));
    await r.agent.runAgent("  analyse EURUSD ");
    const entry = r.last();
    expect(entry).toMatchObject({ state: "done", text: "Done: **bias up**.", usage: { input: 6, output: 4 } });
    expect(entry.steps.map((s) => [s.kind, s.label, s.state])).toEqual([
      ["say", "Let me look.", "done"],
      ["look", "Reading the chart", "done"],
      ["act", "Drawing hline", "done"],
    ]);
    expect(r.agent.aiMessages().map((m) => [m.role, m.id])).toEqual([["user", 2], ["assistant", 1]]);
    expect(r.requests[1].messages.slice(1).map((m) => m.role)).toEqual(["user", "assistant", "tool", "tool"]);
    expect(r.requests[1].messages.at(-2)).toMatchObject({ role: "tool", content: '{"close":1.25}' });
    expect(r.requests[0].tools?.map((t) => t.function.name)).toEqual(["get_chart", "draw", "look_at_chart", "broken"]);
    expect(entry.journal.drawings).toHaveLength(1);
  });

  it("makes 40 calls with tools and one without, ignoring tool calls in the last", async () => {
    const r = rig(() => ({ content: "", toolCalls: [call("get_chart")] }));
    await r.agent.runAgent("loop");
    expect(r.requests).toHaveLength(41);
    expect(r.requests[39].tools).toBeDefined();
    expect(r.requests[40].tools).toBeUndefined();
    expect(String(r.requests[40].messages.at(-1)?.content)).toContain("you have used all the steps");
    expect(r.last().state).toBe("done");
  });

  it("returns tool failures to the model as errors and carries on", async () => {
    const r = rig((_q, n) => (n === 1 ? { toolCalls: [call("broken"), call("nothing"), { id: "x", type: "function", function: { name: "draw", arguments: "{oops" } }] } : { content: "ok" }));
    await r.agent.runAgent("go");
    const tools = r.requests[1].messages.filter((m) => m.role === "tool").map((m) => m.content);
    expect(tools).toEqual([
      '{"error":"It broke."}',
      '{"error":"There is no tool called \\"nothing\\"."}',
      '{"error":"The arguments were not valid JSON. Send them again as one JSON object."}',
    ]);
    expect(r.last().steps).toEqual([{ id: 1, kind: "act", label: "broken", state: "failed", error: "It broke." }]);
  });

  it("fails a request that ran out of room and leaves no trace of it in the conversation", async () => {
    const r = rig((_q, n) => (n === 1 ? { content: "", finish: "length" } : { content: "fine" }));
    await r.agent.runAgent("first");
    expect(r.last()).toMatchObject({ state: "failed", error: "The model ran out of room before it could answer. Try a shorter request, or start a new chat." });
    expect(r.agent.conversation()).toEqual([]);
    await r.agent.runAgent("second");
    expect(r.requests[1].messages.slice(1)).toEqual([{ role: "user", content: "second" }]);
  });

  it("stops while the model streams: the partial words stay, then the two stop messages", async () => {
    const r = rig(() => "hold");
    const run = r.agent.runAgent("go");
    await Promise.resolve();
    expect(r.agent.aiBusy()).toBe(true);
    expect(r.last().text).toBe("Partial words");
    r.agent.stopAgent();
    await run;
    expect(r.last().state).toBe("stopped");
    expect(r.agent.conversation().slice(1)).toEqual([
      { role: "assistant", content: "Partial words" },
      { role: "user", content: "(From the app: the user stopped you here.)" },
      { role: "assistant", content: "Stopped." },
    ]);
    expect(r.agent.aiBusy()).toBe(false);
  });

  it("falls back to text mode when the provider refuses tools, and parses blocks", async () => {
    const r = rig((q) => {
      if (q.tools) return new Error("This model does not support tools (function calling).");
      const turns = q.messages.filter((m) => m.role === "assistant").length;
      return turns === 0 ? { content: 'Reading.\n```tool\n{"name": "draw", "arguments": {"tool": "ray"}}\n```\n```tool\nnot json\n```' } : { content: "All drawn." };
    });
    await r.agent.runAgent("draw");
    expect(r.last()).toMatchObject({ state: "done", text: "All drawn." });
    expect(r.ran).toEqual(['draw {"tool":"ray"}']);
    const results = r.requests.at(-1)!.messages.at(-1)!.content as string;
    expect(results).toContain('Result of draw:\n{"ok":true}');
    expect(results).toContain('Result of the block:\n{"error":"A tool block must be JSON with a name and arguments."}');
    expect(results.endsWith("\n\nContinue.")).toBe(true);
    expect(String(r.requests.at(-1)!.messages[0].content)).toContain("### draw\nDraws.\nArguments (JSON schema): {\"type\":\"object\"}");
  });

  it("goes on without pictures when the model refuses one, and stops offering look_at_chart", async () => {
    const r = rig((q) => {
      const withPicture = q.messages.some((m) => Array.isArray(m.content) && (m.content as { type: string }[]).some((p) => p.type === "image_url"));
      if (withPicture) return new Error("Image input is not supported by this model.");
      return q.messages.some((m) => m.role === "tool") ? { content: "Seen." } : { toolCalls: [call("look_at_chart")] };
    });
    await r.agent.runAgent("look");
    expect(r.last().state).toBe("done");
    const after = r.requests.at(-1)!;
    expect(after.tools?.map((t) => t.function.name)).not.toContain("look_at_chart");
    expect(JSON.stringify(after.messages)).toContain("(a picture that could not be sent)");
  });

  it("takes an answer back once, and keeps the chat across a reload", async () => {
    let stored: unknown = null;
    const saved = { load: () => stored, save: (v: unknown) => void (stored = JSON.parse(JSON.stringify(v))) };
    const r = rig((_q, n) => (n === 1 ? { toolCalls: [call("draw", { tool: "rect" })] } : { content: "Zone drawn." }), { saved });
    await r.agent.runAgent("draw a zone");
    const id = r.last().id;
    const again = rig(() => ({ content: "" }), { saved });
    expect(again.agent.aiMessages()).toHaveLength(2);
    await again.agent.undoAiChanges(id);
    await again.agent.undoAiChanges(id);
    expect(again.undone).toHaveLength(1);
    expect(again.undone[0].drawings).toEqual([{ key: "t|EURUSD", id: "d1" }]);
    expect(again.last().undone).toBe(true);
    expect(again.agent.conversation().at(-1)).toEqual({ role: "assistant", content: "Understood." });
  });
});

describe("conversation trimming", () => {
  it("replaces the oldest long results until the budget holds, never the newest 12", () => {
    const conv: ConvMessage[] = [{ role: "user", content: "go" }];
    for (let i = 0; i < 50; i++) {
      conv.push({ role: "assistant", content: null, tool_calls: [call("get_chart", {}, `c${i}`)] });
      conv.push({ role: "tool", tool_call_id: `c${i}`, content: "x".repeat(5000) });
    }
    const out = trimConversation(conv);
    const total = out.reduce((s, m) => s + messageSize(m), 0);
    expect(total).toBeLessThanOrEqual(220_000);
    expect(out.slice(-12).every((m) => m.role !== "tool" || m.content.length === 5000)).toBe(true);
    expect(out[2]).toMatchObject({ content: "(this result is no longer kept: call the tool again if you need it)" });
    expect(conv[2]).toMatchObject({ content: "x".repeat(5000) });
  });

  it("shortens what came before the last real message and keeps only the newest picture", () => {
    const pic = (n: string) => ({ role: "user" as const, content: [{ type: "text" as const, text: n }, { type: "image_url" as const, image_url: { url: "data:," } }] });
    const out = trimConversation([
      { role: "user", content: "old" },
      { role: "tool", tool_call_id: "a", content: "y".repeat(700) },
      pic("first"),
      { role: "user", content: "new question" },
      pic("second"),
      pic("third"),
    ]);
    expect(out[1]).toMatchObject({ content: "(a result from an earlier request, no longer kept: prices have moved since, so call the tool again if you need it)" });
    const kinds = out.slice(2).map((m) => (Array.isArray(m.content) ? m.content.map((p) => p.type).join("+") : "text"));
    expect(kinds).toEqual(["text+text", "text", "text+text", "text+image_url"]);
  });
});

describe("text mode", () => {
  it("reads blocks and hides unfinished ones while streaming", () => {
    const { calls, words } = parseToolBlocks('Before\n```tool\n{"name":"get_chart"}\n```\nafter');
    expect(calls).toEqual([{ id: "text_1", type: "function", function: { name: "get_chart", arguments: "{}" } }]);
    expect(words).toBe("Before\n\nafter");
    expect(visibleWords('Hello\n```tool\n{"name": "dr')).toBe("Hello");
  });

  it("describes the tools in the instructions only in text mode", () => {
    const t: AiTool = { name: "x", kind: "look", description: "X.", parameters: {}, label: () => "", run: () => null };
    expect(agentInstructions([t], false)).not.toContain("Using tools");
    expect(agentInstructions([], true)).toContain("Using tools\nYou use a tool by writing a block");
  });
});
