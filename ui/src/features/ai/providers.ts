// The AI Trader's providers, its stored settings, the providers' keys (kept by the core, the
// page only learns whether one is there), model lists, the streamed chat call, the ability test
// and the readiness of the local gateway program.

import { batch, createEffect, createMemo, createRoot, createSignal, on, untrack, type Accessor } from "solid-js";
import type { PelorinStatus } from "../../core/records";
import type { LocalStore } from "../../core/storage";

export const AI_KEY = "zentavira.ai.v1";

export interface AiProvider {
  id: string;
  name: string;
  base: string;
  needsKey: boolean;
  about: string;
  prefer: string[];
}

export const aiProviders: readonly AiProvider[] = [
  {
    id: "pelorin",
    name: "Claude subscription (Pelorin)",
    base: "http://127.0.0.1:3425/v1",
    needsKey: false,
    about: "Uses the Claude subscription you are signed in to in Pelorin on this PC. Zentavira starts Pelorin itself.",
    prefer: ["claude/"],
  },
  {
    id: "openrouter",
    name: "OpenRouter",
    base: "https://openrouter.ai/api/v1",
    needsKey: true,
    about: "One key for models from many makers, billed by use.",
    prefer: ["anthropic/"],
  },
  { id: "openai", name: "OpenAI", base: "https://api.openai.com/v1", needsKey: true, about: "OpenAI's own API, billed by use.", prefer: [] },
  { id: "custom", name: "Another OpenAI-compatible API", base: "", needsKey: false, about: "Any address that answers the chat completions API.", prefer: [] },
];

export const providerRow = (id: string): AiProvider => aiProviders.find((p) => p.id === id) ?? aiProviders[0]!;
export const apiKeySecretName = (provider: string) => `ai-${provider}`;

export interface ModelAbilities {
  tools: boolean;
  vision: boolean;
  at: number;
}

export interface AiSettings {
  provider: string;
  models: Record<string, string>;
  customBase: string;
  abilities: Record<string, ModelAbilities>;
  startPelorin?: boolean;
}

export const DEFAULT_AI_SETTINGS: Readonly<AiSettings> = Object.freeze({ provider: "pelorin", models: {}, customBase: "", abilities: {} });

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** A stored object merged over the defaults key by key; anything else gives the defaults. */
export function readAiSettings(v: unknown): AiSettings {
  return isObject(v) ? ({ ...DEFAULT_AI_SETTINGS, ...v } as AiSettings) : { ...DEFAULT_AI_SETTINGS };
}

const ADDRESS_REFUSED = "The address must start with https://, or be a gateway on this PC (http://127.0.0.1...).";
const ADDRESS_BAD_CHARACTER = "The address has a space or a character in it that an address cannot have.";

/** A gateway on this PC: plain http to the loopback address, with at most a port after the host. */
export function isLocalGateway(a: string): boolean {
  for (const prefix of ["http://127.0.0.1", "http://localhost", "http://[::1]"]) {
    if (!a.startsWith(prefix)) continue;
    const rest = a.slice(prefix.length);
    if (rest === "" || rest.startsWith("/")) return true;
    if (!rest.startsWith(":")) return false;
    return /^:\d*(\/|$)/.test(rest);
  }
  return false;
}

/** Why an address cannot take the AI's requests (and a key), or "" when it can. */
export function aiAddressProblem(address: string): string {
  const a = address.trim().replace(/\/+$/, "");
  if (a === "") return "";
  if (/[\s"\u0000-\u001f\u007f]/.test(a)) return ADDRESS_BAD_CHARACTER;
  if (a.startsWith("https://") || isLocalGateway(a)) return "";
  return ADDRESS_REFUSED;
}

/** Of a model list, the gateway's best Claude model: the newest of the first family found. */
export function pickPelorinModel(ids: string[]): string {
  const claude = ids.filter((id) => id.startsWith("claude/"));
  const version = (id: string) => {
    const m = /-(\d{1,2})(?:-(\d{1,2}))?$/.exec(id);
    return m ? Number(m[1]) * 100 + Number(m[2] ?? 0) : null;
  };
  for (const family of ["opus", "sonnet", "fable", "haiku"]) {
    let best: string | null = null;
    let bestV = -1;
    for (const id of claude) {
      const v = version(id);
      if (v === null || !id.includes(`-${family}-`)) continue;
      if (v > bestV) {
        best = id;
        bestV = v;
      }
    }
    if (best) return best;
  }
  return claude[0] ?? ids[0] ?? "";
}

export function pelorinProblem(s: PelorinStatus, startAllowed: boolean): string {
  if (!s.installed)
    return "Pelorin is not installed on this PC. Install Pelorin and sign in to Claude in it, or choose an API provider in the AI Trader settings.";
  if (s.note) return s.note;
  return startAllowed
    ? "Pelorin did not start. Open Pelorin yourself and try again."
    : "Pelorin is not open. Open it, or let Zentavira start it (Chart settings, AI Trader).";
}

export interface ToolCall {
  id: string;
  type: "function";
  function: { name: string; arguments: string };
}

export interface ChatReply {
  content: string;
  toolCalls: ToolCall[];
  finish: string | null;
  usage: { input: number; output: number } | null;
  stopped: boolean;
}

export interface ModelTestResult {
  ok: boolean;
  tools: boolean;
  vision: boolean;
  ms: number;
  notes: string[];
  error?: string;
}

/** What the AI link needs of the core client. */
export interface AiCore {
  hasSecret(name: string): Promise<boolean>;
  setSecret(name: string, value: string | null): Promise<boolean>;
  aiModels(base: string, secret?: string | null): Promise<string[]>;
  aiChat(
    request: { base: string; secret?: string | null; body: string },
    handlers: { onChunk(data: string): void; onBody(body: string): void },
  ): { done: Promise<{ stopped: boolean }>; cancel: () => void };
  pelorin(start: boolean): Promise<PelorinStatus>;
}

export interface ChatCompletionRequest {
  provider?: string;
  base?: string;
  model?: string;
  messages: unknown[];
  tools?: unknown[];
  onText?: (piece: string, whole: string) => void;
}

/** Reads the streamed or whole answers of one chat call. */
export class ReplyReader {
  content = "";
  finish: string | null = null;
  usage: { input: number; output: number } | null = null;
  error = "";
  private calls: { id: string; name: string; arguments: string }[] = [];
  private byIndex = new Map<number, number>();

  constructor(private readonly onText?: (piece: string, whole: string) => void) {}

  chunk(line: string): void {
    let v: unknown;
    try {
      v = JSON.parse(line);
    } catch {
      return;
    }
    this.read(v);
  }

  body(text: string): void {
    let v: unknown;
    try {
      v = JSON.parse(text);
    } catch {
      this.error = "The provider's answer could not be read.";
      return;
    }
    this.read(v);
  }

  private read(v: unknown): void {
    if (!isObject(v)) return;
    if ("error" in v) {
      const e = v.error;
      this.error = isObject(e) && typeof e.message === "string" ? e.message : typeof e === "string" ? e : JSON.stringify(e);
    }
    if (isObject(v.usage)) {
      const u = v.usage;
      this.usage = {
        input: typeof u.prompt_tokens === "number" ? u.prompt_tokens : 0,
        output: typeof u.completion_tokens === "number" ? u.completion_tokens : 0,
      };
    }
    const choice = Array.isArray(v.choices) ? v.choices[0] : undefined;
    if (!isObject(choice)) return;
    if (typeof choice.finish_reason === "string") this.finish = choice.finish_reason;
    const part = isObject(choice.delta) ? choice.delta : isObject(choice.message) ? choice.message : null;
    if (!part) return;
    if (typeof part.content === "string" && part.content !== "") {
      this.content += part.content;
      this.onText?.(part.content, this.content);
    }
    if (Array.isArray(part.tool_calls)) {
      for (const tc of part.tool_calls) {
        if (!isObject(tc)) continue;
        let slot: number;
        if (typeof tc.index === "number" && this.byIndex.has(tc.index)) slot = this.byIndex.get(tc.index)!;
        else {
          slot = this.calls.push({ id: "", name: "", arguments: "" }) - 1;
          if (typeof tc.index === "number") this.byIndex.set(tc.index, slot);
        }
        const call = this.calls[slot]!;
        if (typeof tc.id === "string") call.id = tc.id;
        const fn = isObject(tc.function) ? tc.function : null;
        if (fn && typeof fn.name === "string") call.name += fn.name;
        if (fn && typeof fn.arguments === "string") call.arguments += fn.arguments;
      }
    }
  }

  reply(stopped: boolean): ChatReply {
    const toolCalls = this.calls
      .filter((c) => c.name !== "")
      .map((c, i) => ({ id: c.id || `call_${i}`, type: "function" as const, function: { name: c.name, arguments: c.arguments } }));
    return { content: this.content, toolCalls, finish: this.finish, usage: this.usage, stopped };
  }
}

/** A 64 x 64 PNG data URL filled with one colour, for the picture test. */
export function testPicture(color: string): string {
  const canvas = typeof document !== "undefined" ? document.createElement("canvas") : null;
  if (!canvas) return "";
  canvas.width = 64;
  canvas.height = 64;
  const g = canvas.getContext("2d");
  if (g) {
    g.fillStyle = color;
    g.fillRect(0, 0, 64, 64);
  }
  return canvas.toDataURL("image/png");
}

export const seesRed = (text: string) => /\bred\b/i.test(text);

export function createAi(core: AiCore, store: LocalStore, options: { now?: () => number; isConnected?: Accessor<boolean> } = {}) {
  return createRoot(() => buildAi(core, store, options));
}

function buildAi(core: AiCore, store: LocalStore, options: { now?: () => number; isConnected?: Accessor<boolean> }) {
  const now = options.now ?? Date.now;
  const stored = store.value<unknown>(AI_KEY, () => ({}));
  const [aiSettings, setAiSettings] = createSignal<AiSettings>(readAiSettings(stored.get()));
  stored.subscribe((v) => setAiSettings(readAiSettings(v)));
  const [pelorinBase, setPelorinBase] = createSignal(providerRow("pelorin").base);
  const [aiKeyPresence, setAiKeyPresence] = createSignal<Record<string, boolean>>({});
  const [pelorinState, setPelorinState] = createSignal<PelorinStatus | null>(null);
  const [aiStage, setAiStage] = createSignal<{ stage: string; note: string; missing: boolean }>({ stage: "idle", note: "", missing: false });

  function updateAiSettings(patch: Partial<AiSettings>): void {
    const next = { ...aiSettings(), ...patch };
    setAiSettings(next);
    stored.update((fresh) => ({ ...readAiSettings(fresh), ...patch }));
  }

  const currentProvider = () => providerRow(aiSettings().provider);
  const providerBase = (id: string) => {
    if (id === "custom") return (aiSettings().customBase ?? "").trim();
    if (id === "pelorin") return pelorinBase();
    return providerRow(id).base;
  };
  const currentBase = () => providerBase(aiSettings().provider);
  const currentModel = () => aiSettings().models?.[aiSettings().provider] ?? "";
  const modelAbilities = (provider: string, model: string): ModelAbilities | undefined => aiSettings().abilities?.[`${provider}:${model}`];
  const aiReady = () => currentBase() !== "" && currentModel() !== "";
  const startPelorinAllowed = () => aiSettings().startPelorin !== false;

  function adoptPelorinAddress(addr: string): void {
    if (addr) setPelorinBase(`http://${addr}/v1`);
  }

  async function refreshAiKeys(): Promise<void> {
    const entries = await Promise.all(
      aiProviders.map(async (p) => [p.id, await core.hasSecret(apiKeySecretName(p.id)).catch(() => false)] as const),
    );
    setAiKeyPresence(Object.fromEntries(entries));
  }

  async function saveAiKey(provider: string, value: string): Promise<void> {
    const v = value.trim();
    const has = await core.setSecret(apiKeySecretName(provider), v === "" ? null : v);
    setAiKeyPresence((m) => ({ ...m, [provider]: has }));
  }

  async function listModels(provider: string, base: string): Promise<string[]> {
    const ids = await core.aiModels(base, apiKeySecretName(provider));
    const prefer = providerRow(provider).prefer;
    const first = ids.filter((id) => prefer.some((p) => id.startsWith(p)));
    return [...first, ...ids.filter((id) => !prefer.some((p) => id.startsWith(p)))];
  }

  function chatCompletion(req: ChatCompletionRequest): { reply: Promise<ChatReply>; cancel: () => void } {
    const provider = req.provider ?? aiSettings().provider;
    const model = req.model ?? currentModel();
    const base = req.base ?? currentBase();
    const body: Record<string, unknown> = { model, messages: req.messages, stream: true, stream_options: { include_usage: true } };
    if (req.tools && req.tools.length > 0) {
      body.tools = req.tools;
      body.tool_choice = "auto";
    }
    const reader = new ReplyReader(req.onText);
    let cancelled = false;
    const call = core.aiChat(
      { base, secret: apiKeySecretName(provider), body: JSON.stringify(body) },
      { onChunk: (line) => reader.chunk(line), onBody: (text) => reader.body(text) },
    );
    const reply = call.done.then(({ stopped }) => {
      if (reader.error && !cancelled && !stopped) throw new Error(reader.error);
      return reader.reply(stopped || cancelled);
    });
    return {
      reply,
      cancel: () => {
        cancelled = true;
        call.cancel();
      },
    };
  }

  async function testModel(provider: string, base: string, model: string): Promise<ModelTestResult> {
    const start = now();
    let ms = 0;
    try {
      const first = await chatCompletion({ provider, base, model, messages: [{ role: "user", content: "Reply with the single word: ready" }] }).reply;
      ms = Math.round(now() - start);
      if (first.content.trim() === "" && first.toolCalls.length === 0) throw new Error("The model answered with nothing.");
    } catch (e) {
      return { ok: false, tools: false, vision: false, ms, notes: [], error: e instanceof Error ? e.message : String(e) };
    }
    const notes: string[] = [];
    const toolsCall = chatCompletion({
      provider,
      base,
      model,
      messages: [{ role: "user", content: 'Use the report_status tool to report the status "ok". Do not answer in words.' }],
      tools: [
        {
          type: "function",
          function: {
            name: "report_status",
            description: "Reports a status to the app.",
            parameters: {
              type: "object",
              properties: { status: { type: "string", enum: ["ok", "failed"] } },
              required: ["status"],
              additionalProperties: false,
            },
          },
        },
      ],
    }).reply.then(
      (r) => {
        const ok = r.toolCalls.some((c) => c.function.name === "report_status");
        if (!ok) notes.push("It answered in words instead of calling the tool.");
        return ok;
      },
      (e: unknown) => {
        notes.push(`Tools: ${e instanceof Error ? e.message : String(e)}`);
        return false;
      },
    );
    const visionCall = chatCompletion({
      provider,
      base,
      model,
      messages: [
        {
          role: "user",
          content: [
            { type: "text", text: "What single colour fills this picture? Answer with one word." },
            { type: "image_url", image_url: { url: testPicture("#e11d1d") } },
          ],
        },
      ],
    }).reply.then(
      (r) => {
        const ok = seesRed(r.content);
        if (!ok) notes.push("It did not see the test picture's colour.");
        return ok;
      },
      (e: unknown) => {
        notes.push(`Pictures: ${e instanceof Error ? e.message : String(e)}`);
        return false;
      },
    );
    const [tools, vision] = await Promise.all([toolsCall, visionCall]);
    updateAiSettings({ abilities: { ...(aiSettings().abilities ?? {}), [`${provider}:${model}`]: { tools, vision, at: now() } } });
    return { ok: true, tools, vision, ms, notes };
  }

  async function ensurePelorin(): Promise<PelorinStatus> {
    const s = await core.pelorin(startPelorinAllowed());
    adoptPelorinAddress(s.addr);
    setPelorinState(s);
    return s;
  }

  // The first connection starts the gateway early when it will be the AI's provider, so it is
  // up by the time the user asks; never again in this page's life.
  if (options.isConnected) {
    const connected = options.isConnected;
    let watched = false;
    createEffect(() => {
      if (watched || !connected()) return;
      watched = true;
      untrack(() => {
        if (aiSettings().provider === "pelorin" && currentModel() !== "" && startPelorinAllowed()) void ensurePelorin().catch(() => {});
      });
    });
  }

  /** The run under way and the provider it is for: a call for another provider starts its own. */
  let readiness: { provider: string; promise: Promise<boolean> } | null = null;
  // The stage is the chosen provider's: a gateway's failure (or its run still under way) says
  // nothing of an API provider chosen since, which is ready as soon as it has an address and a model.
  const chosen = createMemo(() => aiSettings().provider);
  const chosenReady = createMemo(aiReady);
  createEffect(
    on(
      [chosen, chosenReady],
      ([provider, ready], prev) => {
        if (provider !== "pelorin") setAiStage({ stage: ready ? "ready" : "idle", note: "", missing: false });
        else if (prev && prev[0] !== provider && readiness?.provider !== provider) setAiStage({ stage: "idle", note: "", missing: false });
      },
      { defer: true },
    ),
  );

  function ensureAiReady(): Promise<boolean> {
    const provider = aiSettings().provider;
    if (readiness?.provider === provider) return readiness.promise;
    const run = { provider, promise: runReadiness(provider) };
    readiness = run;
    void run.promise.finally(() => {
      if (readiness === run) readiness = null;
    });
    return run.promise;
  }

  async function runReadiness(provider: string): Promise<boolean> {
    // A run ends quietly once the user has chosen another provider.
    const stage = (s: string, note = "", missing = false) => {
      if (aiSettings().provider === provider) setAiStage({ stage: s, note, missing });
    };
    if (provider !== "pelorin") {
      stage(aiReady() ? "ready" : "idle");
      return aiReady();
    }
    try {
      if (!pelorinState()?.running) stage("starting");
      const s = await ensurePelorin();
      if (!s.running) {
        stage("failed", pelorinProblem(s, startPelorinAllowed()), !s.installed);
        return false;
      }
      if (!currentModel()) {
        stage("models");
        const pick = pickPelorinModel(await listModels("pelorin", currentBase()));
        if (!pick) {
          stage("failed", "Pelorin is open but offers no models. Sign in to Claude in Pelorin, then try again.");
          return false;
        }
        updateAiSettings({ models: { ...(aiSettings().models ?? {}), pelorin: pick } });
      }
      if (!modelAbilities("pelorin", currentModel())) {
        stage("testing");
        const r = await testModel("pelorin", currentBase(), currentModel());
        if (!r.ok) {
          stage("failed", r.error || "The model did not answer.");
          return false;
        }
      }
      stage("ready");
      return true;
    } catch (e) {
      stage("failed", e instanceof Error ? e.message : String(e));
      return false;
    }
  }

  return {
    aiProviders,
    aiSettings,
    updateAiSettings,
    currentProvider,
    providerBase,
    currentBase,
    currentModel,
    modelAbilities,
    aiReady,
    pelorinBase,
    adoptPelorinAddress,
    aiKeyPresence,
    refreshAiKeys,
    saveAiKey,
    listModels,
    chatCompletion,
    testModel,
    ensurePelorin,
    pelorinState,
    startPelorinAllowed,
    pelorinProblem: (s: PelorinStatus) => pelorinProblem(s, startPelorinAllowed()),
    pickPelorinModel,
    aiStage,
    ensureAiReady,
    close: () => {
      batch(() => stored.close());
    },
  };
}

export type Ai = ReturnType<typeof createAi>;
