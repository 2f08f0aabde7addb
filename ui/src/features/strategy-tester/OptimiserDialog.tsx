// Runs one backtest per combination of the chosen input values, one after another, and ranks
// the results; a row's values can be carried back into the script.

import { createMemo, createSignal, For, onCleanup, onMount, Show } from "solid-js";
import {
  initialRange,
  optimise,
  planRuns,
  progressText,
  RANK_CHOICES,
  rankResults,
  type OptimiserProgress,
  type OptimiserRange,
  type OptimiserResult,
  type OptimiserViewProps,
  type RankBy,
} from "../../engine/scripts/optimiser";
import type { ScriptInput } from "../../engine/scripts/types";
import { dialogEscape, Icon, Select } from "../../kit";
import { resultCells } from "./figures";
import "./strategy-tester.css";

/** A backtest's time limit in the worker. */
const RUN_TIMEOUT_MS = 90_000;

export type OptimiserDialogProps = OptimiserViewProps;

export function OptimiserDialog(props: OptimiserDialogProps) {
  const first: Record<string, OptimiserRange> = {};
  for (const input of props.inputs) first[input.label] = initialRange(input, props.params);
  const [ranges, setRanges] = createSignal(first);
  const [rankBy, setRankBy] = createSignal<RankBy>("net");
  const [results, setResults] = createSignal<OptimiserResult[]>([]);
  const [progress, setProgress] = createSignal<OptimiserProgress | null>(null);
  const [problem, setProblem] = createSignal("");
  let token = 0;

  const plan = createMemo(() => planRuns(props.inputs, ranges()));
  const running = () => progress()?.running === true;
  const variedLabels = () => plan().varied.map((v) => v.label);
  const ranked = createMemo(() => rankResults(results(), rankBy()));

  const setRange = (label: string, change: Partial<OptimiserRange>) => setRanges({ ...ranges(), [label]: { ...ranges()[label]!, ...change } });
  const now = (input: ScriptInput) => props.params[input.label] ?? input.def;

  const run = async () => {
    const p = plan();
    if (p.problem) return;
    const mine = ++token;
    setProblem("");
    setResults([]);
    setProgress({ done: 0, total: p.runs, running: true });
    const outcome = await optimise({
      code: props.code,
      params: props.params,
      varied: p.varied,
      total: p.runs,
      prepare: () => props.prepare(),
      run: (req, ms) => props.runScript(req, ms),
      timeoutMs: RUN_TIMEOUT_MS,
      live: () => token === mine,
      publish: (r, pr) => {
        setResults(r);
        setProgress(pr);
      },
    });
    if (token !== mine) return;
    const pr = progress();
    if (pr?.running) setProgress({ ...pr, running: false });
    if (outcome.problem) setProblem(outcome.problem);
  };

  const stop = () => {
    token++;
    const pr = progress();
    if (pr) setProgress({ ...pr, running: false });
  };

  const close = () => {
    token++;
    props.onClose();
  };
  onCleanup(() => void token++);

  let dialog!: HTMLDivElement;
  onMount(() => dialog.focus());
  const onKey = dialogEscape(close);

  const countLine = () => plan().problem ?? `${plan().runs.toLocaleString()} ${plan().runs === 1 ? "run" : "runs"}`;

  return (
    <div
      class="modal-backdrop optimiser-backdrop"
      onPointerDown={(ev) => {
        if (ev.target === ev.currentTarget) close();
      }}
      onKeyDown={onKey}
    >
      <div ref={dialog} class="modal optimiser-dialog" role="dialog" aria-modal="true" aria-label={`Optimise ${props.name}`} tabIndex={-1}>
        <header class="modal-head">
          <h2>Optimise {props.name}</h2>
          <button type="button" class="icon-btn" aria-label="Close" title="Close" onClick={close}>
            <Icon name="close" size={18} />
          </button>
        </header>
        <div class="modal-body">
          <table aria-label="Inputs to vary">
            <thead>
              <tr>
                <th>Input</th>
                <th>Now</th>
                <th>Vary</th>
                <th>From</th>
                <th>To</th>
                <th>Step</th>
              </tr>
            </thead>
            <tbody>
              <For each={props.inputs}>
                {(input) => {
                  const r = () => ranges()[input.label]!;
                  const field = (key: "from" | "to" | "step") => (
                    <td>
                      <input
                        aria-label={`${input.label}: ${key}`}
                        value={r()[key]}
                        disabled={running() || !r().vary}
                        spellcheck={false}
                        onInput={(e) => setRange(input.label, { [key]: e.currentTarget.value })}
                      />
                    </td>
                  );
                  return (
                    <tr>
                      <td>{input.label}</td>
                      <td>{now(input)}</td>
                      <td>
                        <button
                          type="button"
                          class="switch"
                          role="switch"
                          aria-checked={r().vary}
                          aria-label={`Vary ${input.label}`}
                          disabled={running()}
                          onClick={() => setRange(input.label, { vary: !r().vary })}
                        />
                      </td>
                      {field("from")}
                      {field("to")}
                      {field("step")}
                    </tr>
                  );
                }}
              </For>
            </tbody>
          </table>
          <div class="optimiser-controls">
            <span class="optimiser-count" role="status">
              {countLine()}
            </span>
            <Select label="What to rank by" value={rankBy()} options={RANK_CHOICES.map((c) => ({ value: c.value, label: c.label }))} onChange={(v) => setRankBy(v as RankBy)} />
            <Show
              when={running()}
              fallback={
                <button type="button" class="btn primary" disabled={plan().problem !== null} onClick={() => void run()}>
                  Run
                </button>
              }
            >
              <button type="button" class="btn" onClick={stop}>
                Stop
              </button>
            </Show>
          </div>
          <Show when={progress()}>
            {(p) => (
              <div class="optimiser-progress">
                <span class="optimiser-progress-text" role="status" aria-label="Progress">
                  {progressText(p())}
                </span>
                <progress max={Math.max(1, p().total)} value={p().done} />
              </div>
            )}
          </Show>
          <Show when={problem()}>
            <p class="optimiser-problem" role="alert">
              {problem()}
            </p>
          </Show>
          <Show when={ranked().length > 0}>
            <div class="optimiser-results">
              <table aria-label="Results">
                <thead>
                  <tr>
                    <th>#</th>
                    <For each={variedLabels()}>{(l) => <th>{l}</th>}</For>
                    <th>Net profit</th>
                    <th>Profit factor</th>
                    <th>Drawdown</th>
                    <th>Trades</th>
                    <th>Wins</th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  <For each={ranked()}>
                    {(row, i) => {
                      const c = resultCells(row.stats);
                      return (
                        <tr>
                          <td>{i() + 1}</td>
                          <For each={variedLabels()}>{(l) => <td>{row.params[l]}</td>}</For>
                          <td classList={{ up: row.stats.net >= 0, down: row.stats.net < 0 }}>{c.net}</td>
                          <td>{c.pf}</td>
                          <td>{c.dd}</td>
                          <td>{row.stats.trades}</td>
                          <td>{c.wins}</td>
                          <td>
                            <button
                              type="button"
                              class="btn"
                              title="Use these input values in the script"
                              onClick={() => {
                                props.onApply(row.params);
                                close();
                              }}
                            >
                              Use
                            </button>
                          </td>
                        </tr>
                      );
                    }}
                  </For>
                </tbody>
              </table>
            </div>
          </Show>
        </div>
        <footer class="modal-foot">
          <p class="optimiser-foot-note">
            The best result on past data is the one most fitted to it. Check a winner on a different stretch of history before trusting it.
          </p>
        </footer>
      </div>
    </div>
  );
}
