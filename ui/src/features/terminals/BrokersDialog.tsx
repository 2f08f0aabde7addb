import { createEffect, createMemo, createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { Portal } from "solid-js/web";
import type { TermOutcome, TerminalInfo, TerminalShow } from "../../core/records";
import type { AppState } from "../../engine/workspace/types";
import { BrokerLogo, Glyph, Icon, MenuButton, Select, type MenuAction } from "../../kit";
import { dialogRows, footerText, guideSteps, needsUpdate, REFRESH_MS, stateDot, stateText, updateHelp } from "./rows";
import { shownName } from "../../base/text";

export type BrokersState = Pick<
  AppState,
  | "terminalList"
  | "isConnected"
  | "terminalLabel"
  | "terminalStartErrors"
  | "requestTerminalStart"
  | "terminalWindow"
  | "setTerminalWindow"
  | "closeTerminals"
  | "setCloseTerminals"
  | "autoStart"
  | "setAutoStart"
>;

export interface TerminalOps {
  refreshTerminals(): void;
  termSetup(term: string, restart: boolean, show: TerminalShow): Promise<TermOutcome>;
  termShow(term: string): Promise<TermOutcome>;
  termHide(term: string): Promise<TermOutcome>;
  termStop(term: string): Promise<TermOutcome>;
}

export interface BrokersDialogProps {
  state: BrokersState;
  ops: TerminalOps;
  onClose: () => void;
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Calls refreshTerminals now and every 2.5 s while the caller lives. */
function keepRefreshing(ops: TerminalOps) {
  ops.refreshTerminals();
  const timer = setInterval(() => ops.refreshTerminals(), REFRESH_MS);
  onCleanup(() => clearInterval(timer));
}

export function BrokersDialog(props: BrokersDialogProps) {
  const s = props.state;
  let closeBtn!: HTMLButtonElement;
  const [guide, setGuide] = createSignal<string | null>(null);
  keepRefreshing(props.ops);
  onMount(() => closeBtn.focus());
  const table = createMemo(() => dialogRows(s.terminalList(), s.autoStart()));
  // Rows are kept by terminal id: every refresh brings new records, and a row (with its open
  // menu, busy text and error) must live on through them.
  const rowIds = createMemo(() => table().rows.map((t) => t.id), undefined, {
    equals: (a, b) => a.length === b.length && a.every((x, i) => x === b[i]),
  });

  return (
    <Portal>
      <div class="modal-backdrop" onPointerDown={(ev) => ev.target === ev.currentTarget && props.onClose()}>
        <div
          class="modal brokers-dialog"
          role="dialog"
          aria-modal="true"
          aria-label="Broker terminals"
          onKeyDown={(ev) => {
            if (ev.key === "Escape" && guide() === null) {
              ev.stopPropagation();
              props.onClose();
            }
          }}
        >
          <header class="modal-head">
            <h2>Broker terminals</h2>
            <button ref={closeBtn} type="button" class="icon-btn" aria-label="Close" title="Close" onClick={() => props.onClose()}>
              <Glyph name="close" />
            </button>
          </header>
          <div class="modal-body brokers-body">
            <div class="broker-options">
              <div class="option-row">
                <div>
                  <div>Windows of the terminals Zentavira starts</div>
                  <small>Hidden terminals run with no window and no taskbar button. Starting MetaTrader the usual way brings one back.</small>
                </div>
                <Select
                  label="Windows of the terminals Zentavira starts"
                  value={s.terminalWindow()}
                  align="end"
                  minWidth={150}
                  options={[
                    { value: "hidden", label: "Hidden" },
                    { value: "minimised", label: "Minimised" },
                    { value: "normal", label: "Shown" },
                  ]}
                  onChange={(v) => s.setTerminalWindow(v as TerminalShow)}
                />
              </div>
              <label class="option-row">
                <div>
                  <div>Close them when Zentavira closes</div>
                  <small>Only the terminals Zentavira started or hid. A terminal you opened yourself is left alone.</small>
                </div>
                <input type="checkbox" role="switch" checked={s.closeTerminals()} onChange={(ev) => s.setCloseTerminals(ev.currentTarget.checked)} />
              </label>
            </div>
            <Show
              when={table().rows.length > 0}
              fallback={<p class="brokers-empty">No MetaTrader 5 terminal with a broker login was found on this PC. Install a terminal, log in once, then open this list again.</p>}
            >
              <ul class="broker-rows" aria-label="Terminals">
                <For each={rowIds()}>
                  {(id) => <BrokerRow state={s} ops={props.ops} term={table().rows.find((x) => x.id === id)!} onGuide={() => setGuide(id)} />}
                </For>
              </ul>
            </Show>
            <p class="brokers-foot">{footerText(table().others)}</p>
          </div>
          <Show when={guide()}>{(id) => <BridgeGuide state={s} ops={props.ops} termId={id()} onClose={() => setGuide(null)} />}</Show>
        </div>
      </div>
    </Portal>
  );
}

function BrokerRow(props: { state: BrokersState; ops: TerminalOps; term: TerminalInfo; onGuide: () => void }) {
  const s = props.state;
  // The record is followed live: the list is replaced on every change.
  const t = () => s.terminalList().find((x) => x.id === props.term.id) ?? props.term;
  const [busy, setBusy] = createSignal("");
  const [error, setError] = createSignal("");
  const [restartAsked, setRestartAsked] = createSignal(false);
  const label = () => shownName(s.terminalLabel(t()) || t().name);

  const run = async (text: string, call: () => Promise<TermOutcome>): Promise<boolean> => {
    setBusy(text);
    setError("");
    try {
      const answer = await call();
      if (answer.needsRestart) setRestartAsked(true);
      else {
        setRestartAsked(false);
        if (!answer.ok) setError(answer.msg);
      }
      return answer.ok;
    } catch (e) {
      setError(messageOf(e));
      return false;
    } finally {
      setBusy("");
    }
  };
  const start = async () => {
    setBusy("Starting");
    setError("");
    try {
      await s.requestTerminalStart(t().id);
    } finally {
      setBusy("");
    }
  };
  const setup = () => run("Setting up", () => props.ops.termSetup(t().id, false, s.terminalWindow()));

  const menu = (): MenuAction[] => {
    const x = t();
    const out: MenuAction[] = [];
    if (x.running) {
      out.push(
        x.hidden
          ? { label: "Show its window", icon: "eye", run: () => void run("Showing", () => props.ops.termShow(x.id)) }
          : { label: "Hide its window", hint: "It keeps running", run: () => void run("Hiding", () => props.ops.termHide(x.id)) },
        {
          label: "Restart it",
          icon: "sync",
          run: () =>
            void (async () => {
              if (await run("Closing", () => props.ops.termStop(x.id))) await start();
            })(),
        },
        { label: "Close it", icon: "close", divider: true, run: () => void run("Closing", () => props.ops.termStop(x.id)) },
      );
    }
    out.push({ label: "How connecting works", divider: x.running, run: props.onGuide });
    return out;
  };

  const name = () => (t().synthetic ? "Simulated feed" : shownName(t().name));
  const second = () =>
    shownName(t().synthetic ? "Made-up prices for testing. Only present in development builds." : t().connected && t().server ? t().server : t().servers.join(", "));
  const errorLine = () => error() || s.terminalStartErrors()[t().id] || "";

  return (
    <li class="broker-row" data-term={t().id}>
      <div class="broker-main">
        <BrokerLogo term={t()} size={30} />
        <div class="broker-text">
          <div class="broker-name">{name()}</div>
          <div class="broker-server">{second()}</div>
          <div class="broker-state">
            <span class={`state-dot ${stateDot(t())}`} />
            <span class="state-text">{busy() || stateText(t())}</span>
          </div>
        </div>
        <Show when={!t().synthetic}>
          <div class="broker-actions">
            <Show when={!t().running}>
              <button type="button" class="btn primary" disabled={busy() !== ""} title="Starts the terminal and connects it. Nothing has to be done in MetaTrader." onClick={() => void start()}>
                Start
              </button>
            </Show>
            <Show when={t().running && t().hidden}>
              <button type="button" class="btn" disabled={busy() !== ""} onClick={() => void run("Showing", () => props.ops.termShow(t().id))}>
                Show window
              </button>
            </Show>
            <Show when={t().running && !t().connected && !(t().bridgeInstalled && t().serviceListed)}>
              <button type="button" class="btn primary" disabled={busy() !== ""} onClick={() => void setup()}>
                Set up
              </button>
            </Show>
            <Show when={needsUpdate(t())}>
              <button type="button" class="btn" disabled={busy() !== ""} onClick={() => void setup()}>
                Update bridge
              </button>
            </Show>
            <MenuButton label={`More for ${label()}`} actions={menu} align="end">
              <Icon name="dots" size={18} />
            </MenuButton>
          </div>
        </Show>
      </div>
      <Show when={!t().synthetic}>
        <label class="switch-row">
          <input type="checkbox" role="switch" checked={s.autoStart().includes(t().id)} onChange={(ev) => s.setAutoStart(t().id, ev.currentTarget.checked)} />
          Start with Zentavira
        </label>
      </Show>
      <Show when={restartAsked()}>
        <div class="restart-box" role="alert">
          <p>
            {label()} is running, and a terminal reads its list of services only when it starts. Zentavira has to restart it once to finish. Charts and trades inside
            the terminal are kept; it is closed the way its own close button closes it.
          </p>
          <button
            type="button"
            class="btn primary"
            disabled={busy() !== ""}
            onClick={() => void run("Restarting", () => props.ops.termSetup(t().id, true, s.terminalWindow()))}
          >
            Restart it now
          </button>
          <button type="button" class="btn" disabled={busy() !== ""} onClick={() => setRestartAsked(false)}>
            Not now
          </button>
        </div>
      </Show>
      <Show when={errorLine()}>
        <p class="broker-error">{errorLine()}</p>
      </Show>
      <Show when={needsUpdate(t()) && !t().synthetic && !restartAsked()}>
        <p class="broker-help">{updateHelp(t())}</p>
      </Show>
      <Show when={t().connected && !t().online}>
        <p class="broker-help">
          The terminal is running but is not connected to the broker. Saved history still loads; live prices resume when it reconnects.
          {t().hidden ? " If it stays this way, show its window: it may be waiting for a login." : ""}
        </p>
      </Show>
      <Show when={t().running && !t().connected && t().bridgeInstalled && t().serviceListed && busy() === "" && !restartAsked()}>
        <p class="broker-help">
          The terminal is running but its bridge has not answered yet. It takes a few seconds after a start. If it stays this way, the bridge service was stopped
          inside the terminal: Restart it from the menu on the right.
        </p>
      </Show>
    </li>
  );
}

export function BridgeGuide(props: { state: BrokersState; ops: TerminalOps; termId: string; onClose: () => void }) {
  const s = props.state;
  let closeBtn!: HTMLButtonElement;
  const t = () => s.terminalList().find((x) => x.id === props.termId);
  const r = () => {
    const x = t();
    return (x && (s.terminalLabel(x) || x.name)) || "the terminal";
  };
  const first = t();
  const updateMode = !!first && needsUpdate(first);
  const [busy, setBusy] = createSignal("");
  const [error, setError] = createSignal("");
  const [restartAsked, setRestartAsked] = createSignal(!!first?.running);
  const [autoOn, setAutoOn] = createSignal(true);
  keepRefreshing(props.ops);
  onMount(() => closeBtn.focus());

  const steps = createMemo(() => guideSteps(t(), r(), updateMode, s.terminalWindow(), s.autoStart().includes(props.termId)));
  const firstOpen = createMemo(() => {
    const i = steps().findIndex((x) => !x.done);
    return i < 0 ? steps().length - 1 : i;
  });
  const [shown, setShown] = createSignal(firstOpen());
  createEffect(() => setShown(firstOpen()));
  const allDone = () => steps().every((x) => x.done);
  const step = () => steps()[shown()]!;

  const setup = async () => {
    const x = t();
    if (!x) return;
    const restart = x.running;
    setBusy(restart ? "Restarting the terminal" : "Setting up");
    setError("");
    try {
      const answer = await props.ops.termSetup(x.id, restart, s.terminalWindow());
      if (answer.needsRestart) setRestartAsked(true);
      else if (answer.ok) {
        if (autoOn() && !s.autoStart().includes(x.id)) s.setAutoStart(x.id, true);
      } else setError(answer.msg);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy("");
    }
  };

  const statusLine = () =>
    allDone()
      ? `${r()} is connected.`
      : shown() === 0 && !step().done
        ? "One button does it. The guide moves on by itself as each step happens."
        : `Waiting for ${r()}. This guide ticks the steps off as it sees them happen.`;

  return (
    <div class="guide-backdrop" onPointerDown={(ev) => ev.target === ev.currentTarget && props.onClose()}>
      <div
        class="bridge-guide"
        role="dialog"
        aria-modal="true"
        aria-label={`How to connect ${r()}`}
        onKeyDown={(ev) => {
          if (ev.key === "Escape") {
            ev.stopPropagation();
            props.onClose();
          } else if (ev.key === "ArrowLeft" && !(ev.target instanceof HTMLInputElement)) setShown((i) => Math.max(0, i - 1));
          else if (ev.key === "ArrowRight" && !(ev.target instanceof HTMLInputElement)) setShown((i) => Math.min(2, i + 1));
        }}
      >
        <header class="modal-head">
          <BrokerLogo term={t()} size={24} />
          <h2>{updateMode ? `Update the bridge in ${r()}` : `Connect ${r()}`}</h2>
          <button ref={closeBtn} type="button" class="icon-btn" aria-label="Close" title="Close" onClick={() => props.onClose()}>
            <Glyph name="close" />
          </button>
        </header>
        <ol class="guide-steps">
          <For each={steps()}>
            {(x, i) => (
              <li>
                <button
                  type="button"
                  classList={{ active: shown() === i(), done: x.done }}
                  aria-current={shown() === i() ? "step" : undefined}
                  onClick={() => setShown(i())}
                >
                  <span class="step-num">{x.done ? <Icon name="check" size={14} /> : i() + 1}</span>
                  {x.title}
                </button>
              </li>
            )}
          </For>
        </ol>
        <div class="guide-body">
          <p>{step().text}</p>
          <Show when={shown() === 0 && !step().done}>
            <Show when={t()?.running && restartAsked()}>
              <p>
                {r()} is running, and a terminal reads its list of services only when it starts. Zentavira closes it the way its own close button does and starts
                it again.
              </p>
            </Show>
            <label class="switch-row">
              <input type="checkbox" role="switch" checked={autoOn()} onChange={(ev) => setAutoOn(ev.currentTarget.checked)} />
              Start it with Zentavira from now on
            </label>
            <button type="button" class="btn primary" disabled={busy() !== ""} onClick={() => void setup()}>
              {busy() || (t()?.running ? `Restart ${r()} and connect` : "Set up and start")}
            </button>
            <Show when={error()}>
              <p role="alert" class="broker-error">
                {error()}
              </p>
            </Show>
          </Show>
          <Show when={shown() === 1 && !step().done && t()?.running && t()?.hidden}>
            <button type="button" class="btn" onClick={() => void props.ops.termShow(props.termId).catch(() => {})}>
              Show window
            </button>
          </Show>
          <GuideArt kind={step().art} label={r()} />
        </div>
        <footer class="guide-foot">
          <button type="button" class="btn" disabled={shown() === 0} onClick={() => setShown((i) => Math.max(0, i - 1))}>
            Back
          </button>
          <span class="guide-dots">
            <For each={steps()}>{(x, i) => <span class="guide-dot" classList={{ on: shown() === i(), done: x.done }} />}</For>
          </span>
          <Show
            when={shown() < steps().length - 1}
            fallback={
              <button type="button" class="btn primary" onClick={() => props.onClose()}>
                {allDone() ? "Done" : "Close"}
              </button>
            }
          >
            <button type="button" class="btn" onClick={() => setShown((i) => i + 1)}>
              Next
            </button>
          </Show>
        </footer>
        <p class="guide-status">{statusLine()}</p>
      </div>
    </div>
  );
}

/** The small decorative picture of a step. */
function GuideArt(props: { kind: "install" | "open" | "done"; label: string }) {
  return (
    <div class={`guide-art art-${props.kind}`} aria-hidden="true">
      <Show when={props.kind === "install"}>
        <div class="art-window">
          <span>Zentavira</span>
          <span class="art-button">Set up</span>
        </div>
        <span class="art-file">ZentaviraBridge</span>
        <div class="art-window">
          <span>MetaTrader 5</span>
          <span class="art-folder">Services</span>
        </div>
      </Show>
      <Show when={props.kind === "open"}>
        <span class="art-icon">MetaTrader 5</span>
        <div class="art-window">
          <span>Login</span>
          <span>Password</span>
          <span class="art-ok">Logged in</span>
        </div>
      </Show>
      <Show when={props.kind === "done"}>
        <span class="art-node">{props.label}</span>
        <span class="art-wire" />
        <span class="art-node">
          Zentavira <span class="state-dot good" /> Connected
        </span>
      </Show>
    </div>
  );
}
