// Finds and adds built-in indicators and the terminal's own to the active chart, and lists what
// is on it with quick input fields. Every change goes to the chart at once, so it redraws while
// the user edits.

import { createEffect, createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { builtinIndicators } from "../../engine/indicators/registry";
import { indicatorCaption } from "../../engine/indicators/captions";
import type { IndicatorDef } from "../../engine/indicators/types";
import type { AppState } from "../../engine/workspace/types";
import { dialogEscape, Icon } from "../../kit";
import { isCustomMinutes, isSecondsTimeframe } from "../../engine/timeframes";
import { findIndicators, findTerminalIndicators, inputValue, TERMINAL_SHOWN, terminalEntry, terminalNote } from "./search";
import "./indicators-dialog.css";

export type IndicatorsDialogState = Pick<
  AppState,
  | "activeIndicators"
  | "activeSelection"
  | "activeChart"
  | "addIndicator"
  | "updateIndicator"
  | "removeIndicator"
  | "setIndicatorSettingsUid"
  | "isConnected"
  | "terminalList"
  | "terminalLabel"
>;

/** The count of built-in definitions the foot names. */
const FOOT = " indicators. Volume-based indicators use tick volume, which is what MT5 brokers provide for forex and CFDs. Indicators from your terminal are calculated by MetaTrader with their default settings.";

const byId = new Map<string, IndicatorDef>(builtinIndicators.map((d) => [d.id, d]));

export function IndicatorsDialog(props: {
  state: IndicatorsDialogState;
  onClose: () => void;
  lookup?: (id: string) => IndicatorDef | undefined;
  /** The terminal's own indicator paths; absent where no core is reached. */
  indicatorNames?: (term: string) => Promise<string[]>;
}) {
  const s = props.state;
  const [query, setQuery] = createSignal("");
  // The terminal's list, asked once per terminal during one opening; an answer for a terminal
  // that is no longer the chart's is dropped, a failure leaves the list empty.
  const [listed, setListed] = createSignal<{ term: string; paths: string[] }>({ term: "", paths: [] });
  const asked = new Set<string>();
  const cache = new Map<string, string[]>();
  const term = () => s.activeSelection()?.term ?? "";
  createEffect(() => {
    const t = term();
    if (!t || !s.isConnected() || !props.indicatorNames) return;
    if (cache.has(t)) {
      setListed({ term: t, paths: cache.get(t)! });
      return;
    }
    if (asked.has(t)) return;
    asked.add(t);
    props
      .indicatorNames(t)
      .then((paths) => {
        const list = Array.isArray(paths) ? paths.filter((p) => typeof p === "string") : [];
        cache.set(t, list);
        if (term() === t) setListed({ term: t, paths: list });
      })
      .catch(() => {});
  });
  const paths = () => (listed().term === term() ? listed().paths : []);
  const terminal = () => s.terminalList().find((t) => t.id === term()) ?? null;
  const terminalName = (fallback: string) => s.terminalLabel(terminal()) || fallback;
  const onChartPaths = () => s.activeChart().terminalIndicators();
  const note = () => {
    const sel = s.activeSelection();
    return terminalNote({
      terminal: sel ? terminal() : null,
      listed: paths().length,
      ownTimeframe: !!sel && (isSecondsTimeframe(sel.tf) || isCustomMinutes(sel.tf)),
    });
  };
  const termMatches = () => findTerminalIndicators(paths(), onChartPaths(), query());
  let field!: HTMLInputElement;
  onMount(() => field.focus());
  // Escape closes it wherever the focus is, also after the focused row was removed.
  const onKey = dialogEscape(() => props.onClose());
  window.addEventListener("keydown", onKey);
  onCleanup(() => window.removeEventListener("keydown", onKey));
  const defOf = (id: string) => props.lookup?.(id) ?? byId.get(id);
  const matches = () => findIndicators(builtinIndicators, query());

  return (
    <div
      class="modal-backdrop"
      onPointerDown={(ev) => {
        if (ev.target === ev.currentTarget) props.onClose();
      }}
    >
      <div
        class="modal indicators-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Indicators"
      >
        <header class="indicators-head">
          <h2>Indicators</h2>
          <button type="button" class="icon-btn" aria-label="Close" title="Close" onClick={() => props.onClose()}>
            <Icon name="close" size={18} />
          </button>
        </header>
        <input
          ref={field}
          class="indicators-search"
          type="search"
          spellcheck={false}
          aria-label="Find an indicator"
          placeholder="Find an indicator, e.g. RSI or moving average"
          value={query()}
          onInput={(e) => setQuery(e.currentTarget.value)}
        />
        <div class="indicators-body">
          <Show when={s.activeIndicators().length > 0 || onChartPaths().length > 0}>
            <h3>On this chart</h3>
            <ul class="indicator-list" aria-label="On this chart">
              <For each={s.activeIndicators()}>
                {(inst) => {
                  const def = () => defOf(inst.def);
                  return (
                    <Show when={def()}>
                      {(d) => (
                        <li class="indicator-row">
                          <span class="indicator-title">{indicatorCaption(d(), inst.params)}</span>
                          <For each={d().params.filter((p) => !p.options)}>
                            {(p) => {
                              /** A typed value, clamped to the input's bounds; the field then shows what was kept. */
                              const take = (field: HTMLInputElement, text: string) => {
                                const v = inputValue(text, p.min, p.max);
                                field.value = String(v ?? inst.params[p.key] ?? p.def);
                                if (v === null) return;
                                s.updateIndicator(inst.uid, { params: { ...inst.params, [p.key]: v } });
                              };
                              return (
                                <label class="indicator-input">
                                  <span>{p.label}</span>
                                  {/* Text, not a browser number field: that one drops a typed comma ("2,5" became 25). */}
                                  <input
                                    type="text"
                                    role="spinbutton"
                                    inputMode="decimal"
                                    spellcheck={false}
                                    autocomplete="off"
                                    aria-label={`${d().name} ${p.label}`}
                                    aria-valuemin={p.min}
                                    aria-valuemax={p.max}
                                    aria-valuenow={inst.params[p.key] ?? p.def}
                                    value={inst.params[p.key] ?? p.def}
                                    onChange={(e) => take(e.currentTarget, e.currentTarget.value)}
                                    onKeyDown={(e) => {
                                      if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
                                      e.preventDefault();
                                      const now = inst.params[p.key] ?? p.def;
                                      take(e.currentTarget, String(Number((now + (p.step ?? 1) * (e.key === "ArrowUp" ? 1 : -1)).toFixed(8))));
                                    }}
                                  />
                                </label>
                              );
                            }}
                          </For>
                          <button
                            type="button"
                            class="icon-btn"
                            title="Settings: inputs, style and visibility"
                            aria-label={`${d().name} settings`}
                            onClick={() => {
                              props.onClose();
                              s.setIndicatorSettingsUid(inst.uid);
                            }}
                          >
                            <Icon name="gear" size={16} />
                          </button>
                          <button
                            type="button"
                            class="icon-btn"
                            title={inst.hidden ? "Show" : "Hide"}
                            aria-label={inst.hidden ? "Show" : "Hide"}
                            aria-pressed={!!inst.hidden}
                            onClick={() => s.updateIndicator(inst.uid, { hidden: !inst.hidden })}
                          >
                            <Icon name={inst.hidden ? "eyeoff" : "eye"} size={16} />
                          </button>
                          <button type="button" class="icon-btn" title="Remove" aria-label="Remove" onClick={() => s.removeIndicator(inst.uid)}>
                            <Icon name="trash" size={16} />
                          </button>
                        </li>
                      )}
                    </Show>
                  );
                }}
              </For>
              <For each={onChartPaths()}>
                {(path) => (
                  <li class="indicator-row terminal">
                    <span class="indicator-title">{terminalEntry(path).name}</span>
                    <span class="indicator-from">From {terminalName("the terminal")}, with its default settings</span>
                    <button
                      type="button"
                      class="icon-btn"
                      title="Remove"
                      aria-label="Remove"
                      onClick={() => s.activeChart().setTerminalIndicators((list) => list.filter((p) => p !== path))}
                    >
                      <Icon name="trash" size={16} />
                    </button>
                  </li>
                )}
              </For>
            </ul>
          </Show>
          <Show when={matches().length > 0}>
            <h3>Add to chart</h3>
            <ul class="indicator-list" aria-label="Add to chart">
              <For each={matches()}>
                {(d) => (
                  <li>
                    <button type="button" class="indicator-add" disabled={!s.activeSelection()} onClick={() => s.addIndicator(d.id)}>
                      <span class="indicator-name">{d.name}</span>
                      <span class="indicator-short">{d.overlay ? "On the price chart" : "Own pane"}</span>
                    </button>
                  </li>
                )}
              </For>
            </ul>
          </Show>
          <Show when={matches().length === 0 && termMatches().length === 0}>
            <p class="indicator-empty">No indicator matches "{query().trim()}".</p>
          </Show>
          <Show when={paths().length > 0}>
            <h3>Installed in {terminalName("your terminal")}</h3>
            <Show when={note()}>
              <p class="indicator-note">{note()}</p>
            </Show>
            <ul class="indicator-list" aria-label={`Installed in ${terminalName("your terminal")}`}>
              <For each={termMatches()}>
                {(m) => (
                  <li>
                    <button
                      type="button"
                      class="indicator-add"
                      disabled={note() !== ""}
                      onClick={() => s.activeChart().setTerminalIndicators((list) => (list.includes(m.path) ? list : [...list, m.path]))}
                    >
                      <span class="indicator-name">{m.name}</span>
                      <span class="indicator-short">{m.place}</span>
                    </button>
                  </li>
                )}
              </For>
            </ul>
            <Show when={termMatches().length === TERMINAL_SHOWN}>
              <p class="indicator-note">Showing the first 80. Type part of a name to find the rest.</p>
            </Show>
          </Show>
        </div>
        <p class="indicators-foot">
          {builtinIndicators.length}
          {FOOT}
        </p>
      </div>
    </div>
  );
}
