// Where the user writes, tests, saves and deletes scripts, puts them on the active chart, runs a
// backtest and opens the optimiser. Every edit is test-run in the script worker on the chart's
// newest bars, so syntax errors and the script's inputs show while typing.

import { createSignal, For, onCleanup, onMount, Show, untrack, type JSX } from "solid-js";
import type { OptimiserViewProps } from "../../engine/scripts/optimiser";
import { ScriptError, type ScriptInput, type ScriptRequest, type ScriptResult } from "../../engine/scripts/types";
import type { AppState } from "../../engine/workspace/types";
import { Icon, Select } from "../../kit";
import { createCodeEditor, type CodeEditor } from "./editor";
import { newScriptTemplate, type Script } from "./examples";
import { BACKTEST_TIMEOUT_MS } from "./runner";
import {
  BAR_COUNTS,
  chartSeries,
  clampInput,
  NO_CHART_FOR_RUN,
  NOT_A_STRATEGY,
  prepareBacktest,
  reportFor,
  sameInputs,
  TEST_BARS,
  type LoadBars,
} from "./session";
import type { ScriptStore } from "./store";
import "./scripts-dialog.css";

/** Quiet time after the last keystroke before a test run. */
const TEST_DELAY_MS = 700;

export type ScriptsDialogState = Pick<
  AppState,
  "activeChart" | "activeSelection" | "applyScript" | "removeScriptFromChart" | "loadSpec" | "practiceAccount" | "orderVolume" | "setTesterOpen" | "theme"
>;

export interface ScriptsDialogDeps {
  state: ScriptsDialogState;
  scripts: ScriptStore;
  runScript(req: ScriptRequest, timeoutMs?: number): Promise<ScriptResult>;
  loadBars: LoadBars;
  /** The optimiser dialog; the app supplies it. */
  optimiser?: (props: OptimiserViewProps) => JSX.Element;
}

interface ShownError {
  message: string;
  line: number | null;
}

const errorOf = (e: unknown): ShownError =>
  e instanceof ScriptError ? { message: e.message, line: e.line } : { message: e instanceof Error ? e.message : String(e), line: null };

export function ScriptsDialog(props: { deps: ScriptsDialogDeps; onClose: () => void }) {
  const d = props.deps;
  const s = d.state;
  const instanceOf = (id: string) => s.activeChart().scripts().find((x) => x.scriptId === id);
  const firstScript = untrack(() => d.scripts.all()[0]!);
  const [current, setCurrent] = createSignal<Script>(firstScript);
  const [name, setName] = createSignal(firstScript.name);
  // A run that declares the inputs the last one did leaves the fields as they are.
  const [inputs, setInputs] = createSignal<ScriptInput[]>([], { equals: sameInputs });
  // The script the dialog opens on may be on the chart already: its inputs start as the chart
  // has them, so the fields, a change of one of them and a backtest all go by the chart's values.
  const [params, setParams] = createSignal<Record<string, number>>({ ...(untrack(() => instanceOf(firstScript.id)?.params) ?? {}) });
  const [error, setError] = createSignal<ShownError | null>(null);
  const [note, setNote] = createSignal("");
  const [testing, setTesting] = createSignal(false);
  const [barCount, setBarCount] = createSignal(10_000);
  const [strategy, setStrategy] = createSignal(false);
  const [optimising, setOptimising] = createSignal(false);

  let editor: CodeEditor | null = null;
  let editorHost!: HTMLDivElement;
  let dialog!: HTMLDivElement;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const code = () => editor?.text() ?? current().code;
  const onChart = () => instanceOf(current().id) !== undefined;

  // Each test run loads its own bars, and those answers may come back in any order, so an
  // earlier text could be run last and its error shown under a later text: only the newest
  // run's outcome is shown.
  let testGeneration = 0;
  const testRun = async () => {
    const text = code();
    const g = ++testGeneration;
    try {
      const series = await chartSeries(s.activeSelection(), d.loadBars, TEST_BARS, NO_CHART_FOR_RUN);
      if (g !== testGeneration) return;
      const result = await d.runScript({ code: text, series, params: params(), backtest: null });
      if (g !== testGeneration) return;
      setInputs(result.inputs);
      setStrategy(result.isStrategy);
      setError(null);
    } catch (e) {
      if (g !== testGeneration) return;
      setStrategy(false);
      setError(errorOf(e));
    }
  };

  const select = (script: Script) => {
    setCurrent(script);
    setName(script.name);
    setError(null);
    setNote("");
    setParams({ ...(instanceOf(script.id)?.params ?? {}) });
    editor?.setText(script.code);
    void testRun();
  };

  const newScript = () => select({ id: d.scripts.newScriptId(), name: "New script", code: newScriptTemplate, example: false });

  const save = (): Script => {
    const saved = d.scripts.save({ ...current(), name: name().trim() || "Untitled script", code: code() });
    setCurrent(saved);
    setName(saved.name);
    setNote("Saved");
    return saved;
  };

  const addToChart = () => {
    const saved = save();
    s.applyScript(saved.id, params());
    setNote("On the chart");
  };

  const remove = () => {
    const id = current().id;
    if (instanceOf(id)) s.removeScriptFromChart(id);
    d.scripts.remove(id);
    select(d.scripts.all()[0]!);
  };

  /** Takes a typed value (a comma counts as the point); the field then shows what was kept. */
  const setParam = (input: ScriptInput, field: HTMLInputElement) => {
    const v = clampInput(field.value, input);
    field.value = String(v ?? params()[input.label] ?? input.def);
    if (v === null) return;
    const next = { ...params(), [input.label]: v };
    setParams(next);
    if (onChart()) s.applyScript(current().id, next);
  };

  const backtestDeps = () => ({
    selection: s.activeSelection(),
    loadBars: d.loadBars,
    loadSpec: (term: string, symbol: string) => s.loadSpec(term, symbol),
    startBalance: s.practiceAccount.startBalance,
    commissionPerLot: s.practiceAccount.commissionPerLot,
    volumeText: s.orderVolume(),
  });

  const runBacktest = async () => {
    setTesting(true);
    setNote("");
    try {
      const chart = s.activeChart();
      const prepared = await prepareBacktest(backtestDeps(), barCount());
      const result = await d.runScript({ code: code(), series: prepared.series, params: params(), backtest: prepared.setup }, BACKTEST_TIMEOUT_MS);
      const report = reportFor(result, name(), prepared.selection, prepared.spec);
      if (!report) {
        setError({ message: NOT_A_STRATEGY, line: null });
        return;
      }
      chart.setBacktest(report);
      setError(null);
      s.setTesterOpen(true);
      props.onClose();
    } catch (e) {
      setError(errorOf(e));
    } finally {
      setTesting(false);
    }
  };

  const applyOptimised = (values: Record<string, number>) => {
    const next = { ...params(), ...values };
    setParams(next);
    if (onChart()) s.applyScript(current().id, next);
    setNote("Inputs updated from the optimiser");
  };

  onMount(() => {
    editor = createCodeEditor(editorHost, current().code, s.theme() === "dark", () => {
      setNote("");
      clearTimeout(timer);
      timer = setTimeout(() => void testRun(), TEST_DELAY_MS);
    });
    dialog.focus();
    void testRun();
  });
  onCleanup(() => {
    clearTimeout(timer);
    editor?.destroy();
    editor = null;
  });

  const label = (script: Script) => (script.example ? "Example" : instanceOf(script.id) ? "On this chart" : "Yours");
  const optimiseTitle = () =>
    !strategy() ? "Only strategies can be optimised" : inputs().length === 0 ? "Give the strategy an input(...) to have something to vary" : "Try many input values and rank the results";
  const noteText = () => note() || (current().example ? "An example. Saving makes your own copy." : "");

  return (
    <div
      class="modal-backdrop"
      onPointerDown={(ev) => {
        if (ev.target === ev.currentTarget) props.onClose();
      }}
    >
      <div
        ref={dialog}
        class="modal scripts-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Scripts"
        tabIndex={-1}
        onKeyDown={(ev) => {
          if (ev.key === "Escape" && ev.target === ev.currentTarget) {
            ev.stopPropagation();
            props.onClose();
          }
        }}
      >
        <header class="modal-head">
          <h2>Scripts</h2>
          <button type="button" class="icon-btn" aria-label="Close" title="Close" onClick={() => props.onClose()}>
            <Icon name="close" size={18} />
          </button>
        </header>
        <div class="scripts-main">
          <nav class="scripts-list" aria-label="Scripts">
            <button type="button" class="scripts-new" onClick={newScript}>
              <Icon name="plus" size={14} /> New script
            </button>
            <For each={d.scripts.all()}>
              {(script) => (
                <button type="button" class="scripts-entry" aria-current={current().id === script.id ? "true" : undefined} onClick={() => select(script)}>
                  <span class="scripts-entry-name">{script.name}</span>
                  <span class="scripts-entry-label">{label(script)}</span>
                </button>
              )}
            </For>
          </nav>
          <div class="scripts-edit">
            <div class="scripts-name-row">
              <input
                class="scripts-name"
                aria-label="Script name"
                placeholder="Script name"
                spellcheck={false}
                value={name()}
                onInput={(e) => setName(e.currentTarget.value)}
              />
              <Show when={!current().example}>
                <button type="button" class="icon-btn" title="Delete this script" aria-label="Delete this script" onClick={remove}>
                  <Icon name="trash" size={16} />
                </button>
              </Show>
            </div>
            <div class="scripts-editor" ref={editorHost} />
            <p class="scripts-error" role="alert">
              {/* Read inside the expression: a text made once in Show's callback kept the first error
                  while another followed it without a clean run between. */}
              <Show when={error()}>{(e) => <>{`${e().line !== null ? `Line ${e().line}: ` : ""}${e().message}`}</>}</Show>
            </p>
            <Show when={inputs().length > 0}>
              <div class="scripts-inputs" role="group" aria-label="Inputs">
                <For each={inputs()}>
                  {(input) => (
                    <label class="scripts-input">
                      <span>{input.label}</span>
                      {/* Text, not a browser number field: that one drops a typed comma. */}
                      <input
                        type="text"
                        role="spinbutton"
                        inputMode="decimal"
                        spellcheck={false}
                        autocomplete="off"
                        aria-valuemin={input.min}
                        aria-valuemax={input.max}
                        aria-valuenow={params()[input.label] ?? input.def}
                        value={params()[input.label] ?? input.def}
                        onChange={(e) => setParam(input, e.currentTarget)}
                        onKeyDown={(e) => {
                          if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
                          e.preventDefault();
                          const step = (input.step ?? 1) * (e.key === "ArrowUp" ? 1 : -1);
                          const now = params()[input.label] ?? input.def;
                          e.currentTarget.value = String(Number((now + step).toFixed(8)));
                          setParam(input, e.currentTarget);
                        }}
                      />
                    </label>
                  )}
                </For>
              </div>
            </Show>
          </div>
        </div>
        <footer class="modal-foot scripts-foot">
          <span class="scripts-note" role="status">
            {noteText()}
          </span>
          <button type="button" class="btn" onClick={() => void save()}>
            Save
          </button>
          <Show
            when={onChart()}
            fallback={
              <button type="button" class="btn" onClick={addToChart}>
                Add to chart
              </button>
            }
          >
            <button type="button" class="btn" onClick={() => s.removeScriptFromChart(current().id)}>
              Remove from chart
            </button>
          </Show>
          <Select
            label="How many bars to test"
            value={barCount()}
            options={BAR_COUNTS.map((n) => ({ value: n as number, label: `${n.toLocaleString()} bars` }))}
            onChange={(n) => setBarCount(n)}
          />
          <button type="button" class="btn" disabled={testing() || !strategy() || inputs().length === 0} title={optimiseTitle()} onClick={() => setOptimising(true)}>
            Optimise
          </button>
          <button
            type="button"
            class="btn primary"
            disabled={testing() || !strategy()}
            title={strategy() ? "Run backtest" : "Only strategies (scripts that call strategy.onBar) can be backtested"}
            onClick={() => void runBacktest()}
          >
            {testing() ? "Testing" : "Run backtest"}
          </button>
        </footer>
      </div>
      <Show when={optimising() && d.optimiser}>
        {(view) =>
          view()({
            name: name().trim() || "this strategy",
            code: code(),
            inputs: inputs(),
            params: params(),
            prepare: () => prepareBacktest(backtestDeps(), barCount()),
            runScript: (req, ms) => d.runScript(req, ms),
            onApply: applyOptimised,
            onClose: () => setOptimising(false),
          })
        }
      </Show>
    </div>
  );
}
