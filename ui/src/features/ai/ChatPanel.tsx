// The "AI Trader" side panel: whether a model is ready, the conversation with each answer's
// steps, usage and undo, suggestions for a first request, and the message box.

import { createEffect, createSignal, For, Match, on, onMount, Show, Switch, type JSX } from "solid-js";
import { Icon } from "../../kit";
import type { Agent, AiAssistantEntry, AiStep } from "./agent";
import { readMarkdown, stepsSummary, suggestions, tokensText, type Inline } from "./markdown";
import type { Ai } from "./providers";
import "./ai.css";

export interface ChatPanelDeps {
  ai: Pick<Ai, "ensureAiReady" | "aiStage" | "aiReady" | "currentProvider" | "currentModel" | "modelAbilities" | "aiSettings">;
  agent: Agent;
  /** The active chart's symbol, for the suggestions. */
  activeSymbol: () => string | null;
  openSettings: () => void;
  close: () => void;
}

const STAGE_TEXT: Record<string, string> = { starting: "Starting Pelorin", models: "Finding your Claude models", testing: "Trying the model out" };

const Spinner = () => <span class="ai-spinner" aria-hidden="true" />;

function InlineText(props: { parts: Inline[] }) {
  return (
    <For each={props.parts}>
      {(p) => (
        <Switch fallback={p.text}>
          <Match when={p.kind === "bold"}>
            <strong>{p.text}</strong>
          </Match>
          <Match when={p.kind === "em"}>
            <em>{p.text}</em>
          </Match>
          <Match when={p.kind === "code"}>
            <code>{p.text}</code>
          </Match>
        </Switch>
      )}
    </For>
  );
}

/** The model's words, built as nodes: its text is never read as markup. */
export function Words(props: { text: string }) {
  return (
    <div class="ai-words">
      <For each={readMarkdown(props.text)}>
        {(b) => (
          <Switch>
            <Match when={b.kind === "heading" && b}>{(h) => <h4><InlineText parts={h().inline} /></h4>}</Match>
            <Match when={b.kind === "para" && b}>{(p) => <p><InlineText parts={p().inline} /></p>}</Match>
            <Match when={b.kind === "bullets" && b}>
              {(l) => <ul><For each={l().items}>{(item) => <li><InlineText parts={item} /></li>}</For></ul>}
            </Match>
            <Match when={b.kind === "numbers" && b}>
              {(l) => <ol><For each={l().items}>{(item) => <li><InlineText parts={item} /></li>}</For></ol>}
            </Match>
          </Switch>
        )}
      </For>
    </div>
  );
}

function StepMark(props: { step: AiStep }) {
  const s = () => props.step;
  return (
    <Switch fallback={<Icon name={s().kind === "act" ? "pencil" : "eye"} size={13} />}>
      <Match when={s().state === "running"}>
        <Spinner />
      </Match>
      <Match when={s().state === "failed"}>
        <Icon name="close" size={13} />
      </Match>
      <Match when={s().kind === "say"}>
        <Icon name="ai" size={13} />
      </Match>
    </Switch>
  );
}

function Answer(props: { entry: AiAssistantEntry; deps: ChatPanelDeps }) {
  const [open, setOpen] = createSignal(false);
  const e = () => props.entry;
  const agent = props.deps.agent;
  const working = () => e().state === "working";
  const summary = () => agent.journalSummary(e().journal);
  const canUndo = () => {
    const j = summary();
    return !e().undone && (j.drawings > 0 || j.indicators > 0 || j.alerts > 0 || j.moved);
  };
  const usage = () => e().usage.input + e().usage.output;
  const grouped = (n: number) => n.toLocaleString();
  return (
    <div class="ai-turn ai-from-ai">
      <Show when={e().steps.length > 0}>
        <Show when={!working()}>
          <button type="button" class="ai-steps-toggle" aria-expanded={open()} onClick={() => setOpen(!open())}>
            <Icon name={open() ? "chevdown" : "chevright"} size={13} />
            {stepsSummary(e().steps.filter((s) => s.kind !== "say").length, summary())}
          </button>
        </Show>
        <Show when={working() || open()}>
          <ul class="ai-steps">
            <For each={e().steps}>
              {(step) => (
                <li classList={{ say: step.kind === "say", failed: step.state === "failed", running: step.state === "running" }} title={step.error ?? ""}>
                  <StepMark step={step} />
                  <span class="ai-step-label">{step.label}</span>
                  <Show when={step.error && step.error !== "Stopped"}>
                    <small class="ai-step-error">{step.error}</small>
                  </Show>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </Show>
      <Show when={e().text}>
        <Words text={e().text} />
      </Show>
      <Show when={working() && !e().text && !e().steps.some((s) => s.state === "running")}>
        <p class="ai-thinking">
          <Spinner /> Thinking
        </p>
      </Show>
      <Show when={e().state === "failed"}>
        <p class="ai-error" role="alert">
          {e().error}
        </p>
      </Show>
      <Show when={e().state === "stopped"}>
        <p class="ai-stopped">Stopped.</p>
      </Show>
      <Show when={!working()}>
        <div class="ai-foot">
          <Show when={canUndo()}>
            <button
              type="button"
              class="ds-link ai-undo"
              title="Removes what it drew, added and set in this piece of work, and puts the chart back where it was"
              disabled={agent.aiBusy()}
              onClick={() => void agent.undoAiChanges(e().id)}
            >
              <Icon name="undo" size={14} />
              Undo these changes
            </button>
          </Show>
          <Show when={e().undone}>
            <span class="ai-undone">Changes undone{e().journal.trades > 0 ? " (practice trades stay)" : ""}</span>
          </Show>
          <Show when={usage() > 0}>
            <span class="ai-usage" title={`${grouped(e().usage.input)} tokens read, ${grouped(e().usage.output)} written`}>
              {tokensText(usage())}
            </span>
          </Show>
        </div>
      </Show>
    </div>
  );
}

export function ChatPanel(props: { deps: ChatPanelDeps }) {
  const d = props.deps;
  const { ai, agent } = d;
  const [text, setText] = createSignal("");
  let stick = true;
  let thread!: HTMLDivElement;
  let box!: HTMLTextAreaElement;

  onMount(() => void ai.ensureAiReady());
  // Another provider chosen while the panel shows: its own readiness, not the last one's.
  createEffect(on(() => ai.aiSettings().provider, () => void ai.ensureAiReady(), { defer: true }));

  const stage = () => STAGE_TEXT[ai.aiStage().stage] ?? "";
  const problem = () => (ai.aiStage().stage === "failed" ? ai.aiStage().note : "");
  const tested = () => ai.modelAbilities(ai.aiSettings().provider, ai.currentModel()) !== undefined;

  createEffect(
    on(agent.aiMessages, () => {
      if (stick) requestAnimationFrame(() => (thread.scrollTop = thread.scrollHeight));
    }),
  );

  const fit = () => {
    box.style.height = "auto";
    box.style.height = `${Math.min(140, box.scrollHeight)}px`;
  };

  const send = (value: string) => {
    const t = value.trim();
    if (!t || agent.aiBusy() || !ai.aiReady()) return;
    setText("");
    if (box) {
      box.value = "";
      box.style.height = "";
    }
    void agent.runAgent(t);
  };

  const onKey: JSX.EventHandler<HTMLTextAreaElement, KeyboardEvent> = (ev) => {
    // Typing here never reaches the page's shortcuts.
    ev.stopPropagation();
    if (ev.key === "Enter" && !ev.shiftKey && !ev.isComposing && ev.keyCode !== 229) {
      ev.preventDefault();
      send(text());
    }
  };

  return (
    <aside class="objects ai" aria-label="AI Trader">
      <header class="objects-head">
        <h2>AI Trader</h2>
        <button
          type="button"
          class="icon-btn"
          title="New chat"
          aria-label="New chat"
          disabled={agent.aiBusy() || agent.aiMessages().length === 0}
          onClick={() => agent.newChat()}
        >
          <Icon name="plus" size={16} />
        </button>
        <button type="button" class="icon-btn" title="AI Trader settings: provider, key and model" aria-label="AI Trader settings" onClick={() => d.openSettings()}>
          <Icon name="gear" size={16} />
        </button>
        <button type="button" class="icon-btn" title="Close panel" aria-label="Close panel" onClick={() => d.close()}>
          <Icon name="close" size={16} />
        </button>
      </header>
      <div
        class="ai-thread"
        ref={thread}
        onScroll={() => (stick = thread.scrollHeight - thread.scrollTop - thread.clientHeight < 48)}
      >
        <Switch>
          <Match when={!ai.aiReady()}>
            <div class="ai-empty">
              <Icon name="ai" size={22} />
              <Switch
                fallback={
                  <>
                    <h3>Connect a model first</h3>
                    <p>
                      The AI Trader works on your charts for you. It needs a model to think with: your Claude subscription through Pelorin, or an API key from
                      OpenRouter, OpenAI or any compatible service.
                    </p>
                    <button type="button" class="btn primary" onClick={() => d.openSettings()}>
                      Open AI Trader settings
                    </button>
                  </>
                }
              >
                <Match when={stage()}>
                  <h3>Getting ready</h3>
                  <p>
                    <Spinner /> {stage()}
                  </p>
                </Match>
                <Match when={problem()}>
                  <h3>Not connected yet</h3>
                  <p role="alert">{problem()}</p>
                  <div class="ai-empty-buttons">
                    <button type="button" class="btn primary" onClick={() => void ai.ensureAiReady()}>
                      Try again
                    </button>
                    <button type="button" class="btn" onClick={() => d.openSettings()}>
                      Settings
                    </button>
                  </div>
                </Match>
              </Switch>
            </div>
          </Match>
          <Match when={agent.aiMessages().length === 0}>
            <div class="ai-empty">
              <Icon name="ai" size={22} />
              <h3>What should I work on?</h3>
              <p>
                Ask in your own words: an analysis, a scalp, day or swing trade plan, the news behind a move, a scan for setups. I lay out charts, measure, draw and
                set alerts myself, and you can undo anything I do.
              </p>
              <div class="ai-ideas">
                <For each={suggestions(d.activeSymbol())}>
                  {(idea) => (
                    <button type="button" class="btn" onClick={() => send(idea)}>
                      {idea}
                    </button>
                  )}
                </For>
              </div>
            </div>
          </Match>
          <Match when={true}>
            <For each={agent.aiMessages()}>
              {(m) =>
                m.role === "user" ? (
                  <div class="ai-turn ai-from-user">{m.text}</div>
                ) : (
                  <Answer entry={m} deps={d} />
                )
              }
            </For>
          </Match>
        </Switch>
      </div>
      <div class="ai-compose">
        <div class="ai-box">
          <textarea
            ref={box}
            rows={1}
            aria-label="Message to the AI Trader"
            placeholder={ai.aiReady() ? "Ask the AI Trader" : "Connect a model to begin"}
            disabled={!ai.aiReady()}
            value={text()}
            onInput={(ev) => {
              setText(ev.currentTarget.value);
              fit();
            }}
            onKeyDown={onKey}
          />
          <Show
            when={agent.aiBusy()}
            fallback={
              <button type="button" class="icon-btn ai-send" title="Send (Enter)" aria-label="Send" disabled={!text().trim() || !ai.aiReady()} onClick={() => send(text())}>
                <Icon name="send" size={16} />
              </button>
            }
          >
            <button type="button" class="icon-btn stop" title="Stop" aria-label="Stop" onClick={() => agent.stopAgent()}>
              <Icon name="stop" size={16} />
            </button>
          </Show>
        </div>
        <div class="ai-under">
          <Show when={ai.aiReady()} fallback={<span>No model is connected.</span>}>
            <button type="button" class="ai-model" title={`${ai.currentProvider().name}. Click to change`} onClick={() => d.openSettings()}>
              {ai.currentModel()}
            </button>
            <Switch>
              <Match when={stage()}>
                <span class="ai-stage">
                  <Spinner /> {stage()}
                </span>
              </Match>
              <Match when={problem()}>
                <button type="button" class="ds-link ai-warn" title={problem()} onClick={() => void ai.ensureAiReady()}>
                  Not connected: try again
                </button>
              </Match>
              <Match when={!tested()}>
                <button type="button" class="ds-link" title="Finds out whether this model can use the app's tools and look at the chart" onClick={() => d.openSettings()}>
                  Not tested yet
                </button>
              </Match>
            </Switch>
          </Show>
          <span class="ai-note">Practice account only. Not financial advice.</span>
        </div>
      </div>
    </aside>
  );
}
