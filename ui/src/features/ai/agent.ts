// The AI Trader's agent loop: one message of the user becomes a run of model calls and tool
// calls against the live workspace, until the model answers in words, the user stops it or the
// step limit is reached. It keeps the conversation the model sees, the messages the chat panel
// shows, the text-mode and picture fall-backs for models that lack those abilities, the trimming
// of the conversation to a size budget, and the journal that takes back one answer's changes.

import { batch, createRoot, createSignal } from "solid-js";
import type { Ai, ChatReply, ToolCall } from "./providers";
import { capResult } from "./args";
import { systemPrompt } from "./instructions";

/** A tool offered to the model. */
export interface AiTool {
  name: string;
  /** "look" only reads, "act" changes something. */
  kind: "look" | "act";
  description: string;
  parameters: Record<string, unknown>;
  label: (args: Record<string, unknown>) => string;
  run: (args: Record<string, unknown>, ctx: ToolContext) => Promise<unknown> | unknown;
}

/** Where the workspace stood when an answer began. */
export interface JournalStart {
  chart: string | null;
  selection: unknown;
  chartType: string | null;
  tab: string | null;
  layout: string | null;
  panes: unknown[];
}

/** What one answer changed, so that one click takes it back. */
export interface AiJournal {
  start: JournalStart;
  tabs: string[];
  drawings: { key: string; id: string }[];
  indicators: { chart: string; uid: string }[];
  alerts: string[];
  trades: number;
  /** What the answer's tools removed (drawings, alerts, tabs, watchlist entries), to put back on undo. */
  removed: { kind: string; data: unknown }[];
}

export interface ToolContext {
  journal: AiJournal;
  /** Chart pictures (data URLs) the tools took; sent to the model after the results. */
  pictures: string[];
  vision: boolean;
}

export interface AiStep {
  id: number;
  kind: "look" | "act" | "say";
  label: string;
  state: "running" | "done" | "failed";
  error?: string;
}

export interface AiUserEntry {
  role: "user";
  id: number;
  text: string;
}

export interface AiAssistantEntry {
  role: "assistant";
  id: number;
  text: string;
  steps: AiStep[];
  state: "working" | "done" | "stopped" | "failed";
  error?: string;
  journal: AiJournal;
  usage: { input: number; output: number };
  undone: boolean;
}

export type AiChatMessage = AiUserEntry | AiAssistantEntry;

type Part = { type: "text"; text: string } | { type: "image_url"; image_url: { url: string } };
export type ConvMessage =
  | { role: "user"; content: string | Part[] }
  | { role: "assistant"; content: string | null; tool_calls?: ToolCall[] }
  | { role: "tool"; tool_call_id: string; content: string };

export interface JournalSummary {
  drawings: number;
  indicators: number;
  alerts: number;
  trades: number;
  moved: boolean;
}

export interface AgentDeps {
  ai: Pick<Ai, "aiSettings" | "currentModel" | "modelAbilities" | "aiReady" | "chatCompletion" | "ensurePelorin" | "pelorinProblem">;
  /** Every tool, including look_at_chart. */
  tools: () => readonly AiTool[];
  newJournal: () => AiJournal;
  /** Takes back the workspace side of a journal: drawings, indicators, alerts, tabs, layout, selection. */
  takeBack: (journal: AiJournal) => Promise<void> | void;
  /** Whether the workspace has moved away from where the journal started. */
  moved: (journal: AiJournal) => boolean;
  /** Keeps the chat across a reload of the window, so an answer can still be taken back. */
  saved?: { load(): unknown; save(value: unknown): void };
  now?: () => Date;
}

export const STEP_LIMIT = 40;
export const CONVERSATION_BUDGET = 220_000;
const KEEP_NEWEST = 12;

const LAST_STEP = "(From the app: you have used all the steps one request allows. Do not use any more tools. Give the user your reply now, from what you have.)";
const PICTURE_NOTE = "(From the app, not the user: the picture of the chart you asked for.)";
const STOPPED_NOTE = "(From the app: the user stopped you here.)";
const UNDONE_NOTE =
  "(From the app: the user took back what you did in your last piece of work. Your drawings, indicators and alerts from it are gone, and the chart is back where it was.)";
const OUT_OF_ROOM = "The model ran out of room before it could answer. Try a shorter request, or start a new chat.";
const BAD_BLOCK = "A tool block must be JSON with a name and arguments.";
const BAD_JSON = "The arguments were not valid JSON. Send them again as one JSON object.";
const EARLIER_RESULT = "(a result from an earlier request, no longer kept: prices have moved since, so call the tool again if you need it)";
const OLD_PICTURE = "(an earlier picture of the chart, no longer kept)";
const DROPPED_RESULT = "(this result is no longer kept: call the tool again if you need it)";
const UNSENT_PICTURE = "(a picture that could not be sent)";

const errorResult = (text: string) => JSON.stringify({ error: text });
const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

const TEXT_MODE_APPENDIX = [
  "Using tools",
  "You use a tool by writing a block exactly like this, with the arguments as JSON:",
  "",
  "```tool",
  '{"name": "set_chart", "arguments": {"symbol": "XAUUSD", "timeframe": "1h"}}',
  "```",
  "",
  "You may write several blocks in one message. After the blocks, stop writing: the app runs them and answers with their results, and then you continue. Do not write a result yourself and do not describe a tool call instead of making it. When you need no more tools, write your reply to the user with no tool block in it.",
  "",
  "The tools:",
  "",
].join("\n");

/** The system message for the tools offered; text mode describes the tools in it. */
export function agentInstructions(offered: readonly AiTool[], textMode: boolean, now: Date = new Date()): string {
  const base = systemPrompt(offered.some((t) => t.name === "look_at_chart"), now);
  if (!textMode) return base;
  const sections = offered.map((t) => `### ${t.name}\n${t.description}\nArguments (JSON schema): ${JSON.stringify(t.parameters)}`);
  return `${base}\n\n${TEXT_MODE_APPENDIX}${sections.join("\n\n")}`;
}

export function toolSchemas(tools: readonly AiTool[]) {
  return tools.map((t) => ({ type: "function", function: { name: t.name, description: t.description, parameters: t.parameters } }));
}

const BLOCK = /```tool[^\n]*\n([\s\S]*?)```/g;

/** Tool calls written as ```tool blocks by a model without native tool calls, and the words around them. */
export function parseToolBlocks(text: string): { calls: ToolCall[]; words: string } {
  const calls: ToolCall[] = [];
  for (const m of text.matchAll(BLOCK)) {
    let name = "";
    let args = "{";
    try {
      const v = JSON.parse(m[1]) as Record<string, unknown>;
      name = v && typeof v.name === "string" ? v.name : "";
      args = JSON.stringify(v && v.arguments !== undefined ? v.arguments : {});
    } catch {
      // An unreadable block still becomes a call, so the model learns it was unreadable.
    }
    calls.push({ id: `text_${calls.length + 1}`, type: "function", function: { name, arguments: args } });
  }
  return { calls, words: text.replace(BLOCK, "").trim() };
}

/** The streamed text as the user sees it in text mode: without tool blocks, finished or not. */
export function visibleWords(text: string): string {
  return text.replace(BLOCK, "").replace(/```tool[\s\S]*$/, "").trim();
}

const hasPicture = (m: ConvMessage) => m.role === "user" && Array.isArray(m.content) && m.content.some((p) => p.type === "image_url");
const isRealUser = (m: ConvMessage) =>
  m.role === "user" && typeof m.content === "string" && !m.content.startsWith("(From the app") && !m.content.startsWith("Result of ");
const shorten = (text: string, sentence: string) => `${text.slice(0, 300)}…\n${sentence}`;

/** The size of a message as the budget counts it. */
export function messageSize(m: ConvMessage): number {
  let n = 0;
  if (typeof m.content === "string") n += m.content.length;
  else if (Array.isArray(m.content)) for (const p of m.content) n += p.type === "text" ? p.text.length : 1500;
  if (m.role === "assistant" && m.tool_calls?.length) n += JSON.stringify(m.tool_calls).length;
  return n;
}

/** A copy of the conversation cut to what the model needs: old results and pictures replaced, then the budget. */
export function trimConversation(conv: readonly ConvMessage[]): ConvMessage[] {
  let lastPicture = -1;
  let lastReal = -1;
  conv.forEach((m, i) => {
    if (hasPicture(m)) lastPicture = i;
    if (isRealUser(m)) lastReal = i;
  });
  const out: ConvMessage[] = conv.map((m, i) => {
    if (i < lastReal) {
      if (m.role === "tool" && m.content.length > 600) return { ...m, content: EARLIER_RESULT };
      if (m.role === "user" && typeof m.content === "string" && m.content.startsWith("Result of ") && m.content.length > 1200) {
        return { ...m, content: shorten(m.content, EARLIER_RESULT) };
      }
      if (m.role === "user" && Array.isArray(m.content)) {
        return {
          ...m,
          content: m.content.map((p): Part =>
            p.type === "image_url" ? { type: "text", text: OLD_PICTURE } : p.text.length > 1200 ? { type: "text", text: shorten(p.text, EARLIER_RESULT) } : p,
          ),
        };
      }
      return m;
    }
    if (m.role === "user" && Array.isArray(m.content) && i !== lastPicture) {
      return { ...m, content: m.content.map((p): Part => (p.type === "image_url" ? { type: "text", text: OLD_PICTURE } : p)) };
    }
    return m;
  });
  let total = out.reduce((s, m) => s + messageSize(m), 0);
  for (let i = 0; i < out.length - KEEP_NEWEST && total > CONVERSATION_BUDGET; i++) {
    const m = out[i];
    if (m.role === "tool" && m.content.length > 200) {
      total -= m.content.length;
      out[i] = { ...m, content: DROPPED_RESULT };
    }
  }
  return out;
}

/** Replaces every picture in the conversation, for a model that refuses them. */
export function dropPictures(conv: ConvMessage[]): void {
  conv.forEach((m, i) => {
    if (m.role === "user" && Array.isArray(m.content)) {
      conv[i] = { ...m, content: m.content.map((p): Part => (p.type === "image_url" ? { type: "text", text: UNSENT_PICTURE } : p)) };
    }
  });
}

const PICTURE_REFUSED = /image|vision|multimodal|picture|content.*(type|part)/i;

function readArguments(text: string): { args: Record<string, unknown> } | { error: string } {
  const t = text.trim();
  if (!t) return { args: {} };
  try {
    const v = JSON.parse(t) as unknown;
    return { args: v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {} };
  } catch {
    return { error: BAD_JSON };
  }
}

interface RestoredChat {
  messages: AiChatMessage[];
  conversation: ConvMessage[];
  next: number;
}

function readSaved(v: unknown): RestoredChat | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Partial<RestoredChat>;
  if (!Array.isArray(o.messages) || !Array.isArray(o.conversation) || typeof o.next !== "number") return null;
  // A window closed mid-answer left that answer working: it ended there.
  const messages = o.messages.map((m) =>
    m.role === "assistant" && m.state === "working"
      ? { ...m, state: "stopped" as const, steps: m.steps.map((s) => (s.state === "running" ? { ...s, state: "failed" as const, error: "Stopped" } : s)) }
      : m,
  );
  return { messages, conversation: o.conversation, next: o.next };
}

export function createAgent(deps: AgentDeps) {
  return createRoot(() => buildAgent(deps));
}

function buildAgent(deps: AgentDeps) {
  const { ai } = deps;
  const now = deps.now ?? (() => new Date());
  const restored = readSaved(deps.saved?.load());
  const [aiMessages, setAiMessages] = createSignal<AiChatMessage[]>(restored?.messages ?? []);
  const [aiBusy, setAiBusy] = createSignal(false);
  let conversation: ConvMessage[] = restored?.conversation ?? [];
  let nextId = restored?.next ?? 1;
  let stopFlag = false;
  let cancelCall: (() => void) | null = null;

  const save = () => deps.saved?.save({ messages: aiMessages(), conversation, next: nextId });

  function patchEntry(id: number, change: (e: AiAssistantEntry) => AiAssistantEntry): void {
    setAiMessages((list) => list.map((m) => (m.id === id && m.role === "assistant" ? change(m) : m)));
  }
  function entry(id: number): AiAssistantEntry | undefined {
    return aiMessages().find((m): m is AiAssistantEntry => m.id === id && m.role === "assistant");
  }
  function addStep(id: number, step: Omit<AiStep, "id">): number {
    let stepId = 0;
    patchEntry(id, (e) => {
      stepId = e.steps.length + 1;
      return { ...e, steps: [...e.steps, { ...step, id: stepId }] };
    });
    return stepId;
  }
  function setStep(id: number, stepId: number, change: Partial<AiStep>): void {
    patchEntry(id, (e) => ({ ...e, steps: e.steps.map((s) => (s.id === stepId ? { ...s, ...change } : s)) }));
  }

  interface Mode {
    textMode: boolean;
    vision: boolean;
  }

  async function callModel(id: number, mode: Mode, final: boolean): Promise<ChatReply> {
    for (;;) {
      const offered = final ? [] : deps.tools().filter((t) => mode.vision || t.name !== "look_at_chart");
      const messages = [{ role: "system", content: agentInstructions(offered, mode.textMode, now()) }, ...trimConversation(conversation)];
      const native = !mode.textMode && offered.length > 0;
      const call = ai.chatCompletion({
        messages,
        tools: native ? toolSchemas(offered) : undefined,
        onText: (_piece, whole) => patchEntry(id, (e) => ({ ...e, text: mode.textMode ? visibleWords(whole) : whole.trim() })),
      });
      cancelCall = call.cancel;
      if (stopFlag) call.cancel();
      try {
        return await call.reply;
      } catch (e) {
        const text = messageOf(e);
        if (mode.vision && conversation.some(hasPicture) && PICTURE_REFUSED.test(text)) {
          mode.vision = false;
          dropPictures(conversation);
          continue;
        }
        if (native && /tool|function/i.test(text)) {
          mode.textMode = true;
          continue;
        }
        throw e;
      } finally {
        cancelCall = null;
      }
    }
  }

  async function runCall(id: number, call: ToolCall, ctx: ToolContext): Promise<string> {
    const name = call.function.name;
    if (stopFlag) return errorResult("The user stopped the work before this ran.");
    const tool = deps.tools().find((t) => t.name === name);
    if (!tool) return errorResult(name ? `There is no tool called "${name}".` : BAD_BLOCK);
    const read = readArguments(call.function.arguments);
    if ("error" in read) return errorResult(read.error);
    let label: string;
    try {
      label = tool.label(read.args);
    } catch {
      label = tool.name;
    }
    const stepId = addStep(id, { kind: tool.kind, label, state: "running" });
    try {
      const result = capResult(await tool.run(read.args, ctx));
      setStep(id, stepId, { state: "done" });
      return result;
    } catch (e) {
      const text = messageOf(e);
      setStep(id, stepId, { state: "failed", error: text });
      return errorResult(text);
    }
  }

  async function runAgent(input: string): Promise<void> {
    const text = input.trim();
    if (!text || aiBusy() || !ai.aiReady()) return;
    const provider = ai.aiSettings().provider;
    const abilities = ai.modelAbilities(provider, ai.currentModel());
    const mode: Mode = { textMode: abilities?.tools === false, vision: abilities?.vision !== false };
    const id = nextId++;
    const userId = nextId++;
    const journal = deps.newJournal();
    const ctx: ToolContext = { journal, pictures: [], vision: mode.vision };
    batch(() => {
      setAiMessages((list) => [
        ...list,
        { role: "user", id: userId, text },
        { role: "assistant", id, text: "", steps: [], state: "working", journal, usage: { input: 0, output: 0 }, undone: false },
      ]);
      setAiBusy(true);
    });
    stopFlag = false;
    const mark = conversation.length;
    conversation.push({ role: "user", content: text });
    let state: AiAssistantEntry["state"] = "done";
    let error: string | undefined;
    try {
      if (provider === "pelorin") {
        const status = await ai.ensurePelorin();
        if (!status.running) throw new Error(ai.pelorinProblem(status));
        if (status.started) addStep(id, { kind: "look", label: "Started Pelorin", state: "done" });
      }
      for (let step = 0; ; step++) {
        const final = step >= STEP_LIMIT;
        if (final) conversation.push({ role: "user", content: LAST_STEP });
        const reply = await callModel(id, mode, final);
        ctx.vision = mode.vision;
        if (reply.usage) {
          const u = reply.usage;
          patchEntry(id, (e) => ({ ...e, usage: { input: e.usage.input + u.input, output: e.usage.output + u.output } }));
        }
        if (reply.stopped || stopFlag) {
          if (reply.content) conversation.push({ role: "assistant", content: reply.content });
          state = "stopped";
          break;
        }
        const parsed = mode.textMode ? parseToolBlocks(reply.content) : { calls: reply.toolCalls, words: reply.content.trim() };
        const calls = final ? [] : parsed.calls;
        if (calls.length === 0) {
          if (!parsed.words && reply.finish === "length") throw new Error(OUT_OF_ROOM);
          conversation.push({ role: "assistant", content: reply.content });
          patchEntry(id, (e) => ({ ...e, text: parsed.words }));
          break;
        }
        conversation.push(mode.textMode ? { role: "assistant", content: reply.content } : { role: "assistant", content: reply.content || null, tool_calls: calls });
        if (parsed.words) addStep(id, { kind: "say", label: parsed.words, state: "done" });
        patchEntry(id, (e) => ({ ...e, text: "" }));
        const collected: string[] = [];
        for (const call of calls) {
          const result = await runCall(id, call, ctx);
          if (mode.textMode) collected.push(`Result of ${call.function.name || "the block"}:\n${result}`);
          else conversation.push({ role: "tool", tool_call_id: call.id, content: result });
        }
        const pictures: Part[] = ctx.pictures.splice(0).map((url) => ({ type: "image_url", image_url: { url } }));
        if (mode.textMode) {
          const body = `${collected.join("\n\n")}\n\nContinue.`;
          conversation.push({ role: "user", content: pictures.length ? [{ type: "text", text: body }, ...pictures] : body });
        } else if (pictures.length) {
          conversation.push({ role: "user", content: [{ type: "text", text: PICTURE_NOTE }, ...pictures] });
        }
        if (stopFlag) {
          state = "stopped";
          break;
        }
      }
    } catch (e) {
      state = "failed";
      error = messageOf(e);
      conversation.length = mark;
    }
    if (state === "stopped") conversation.push({ role: "user", content: STOPPED_NOTE }, { role: "assistant", content: "Stopped." });
    batch(() => {
      patchEntry(id, (e) => ({
        ...e,
        state,
        error,
        steps: e.steps.map((s) => (s.state === "running" ? { ...s, state: "failed", error: "Stopped" } : s)),
      }));
      setAiBusy(false);
    });
    save();
  }

  function stopAgent(): void {
    if (!aiBusy()) return;
    stopFlag = true;
    cancelCall?.();
  }

  function newChat(): void {
    if (aiBusy()) return;
    conversation = [];
    setAiMessages([]);
    save();
  }

  const undoing = new Set<number>();

  async function undoAiChanges(id: number): Promise<void> {
    const e = entry(id);
    if (!e || e.undone || aiBusy() || undoing.has(id)) return;
    undoing.add(id);
    try {
      await deps.takeBack(e.journal);
      patchEntry(id, (x) => ({ ...x, undone: true }));
      conversation.push({ role: "user", content: UNDONE_NOTE }, { role: "assistant", content: "Understood." });
      save();
    } finally {
      undoing.delete(id);
    }
  }

  function journalSummary(j: AiJournal): JournalSummary {
    return { drawings: j.drawings.length, indicators: j.indicators.length, alerts: j.alerts.length, trades: j.trades, moved: deps.moved(j) };
  }

  return {
    aiMessages,
    aiBusy,
    runAgent,
    stopAgent,
    newChat,
    undoAiChanges,
    journalSummary,
    /** The conversation as the model sees it (a copy). */
    conversation: (): readonly ConvMessage[] => [...conversation],
  };
}

export type Agent = ReturnType<typeof createAgent>;
