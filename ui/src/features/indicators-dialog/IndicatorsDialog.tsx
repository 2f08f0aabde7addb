// Finds and adds built-in indicators to the active chart, and lists what is on it with quick
// input fields. Every change goes to the chart at once, so it redraws while the user edits.

import { createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { builtinIndicators } from "../../engine/indicators/registry";
import { indicatorCaption } from "../../engine/indicators/captions";
import type { IndicatorDef } from "../../engine/indicators/types";
import type { AppState } from "../../engine/workspace/types";
import { Icon } from "../../kit";
import { findIndicators, inputValue } from "./search";
import "./indicators-dialog.css";

export type IndicatorsDialogState = Pick<AppState, "activeIndicators" | "activeSelection" | "addIndicator" | "updateIndicator" | "removeIndicator" | "setIndicatorSettingsUid">;

const byId = new Map<string, IndicatorDef>(builtinIndicators.map((d) => [d.id, d]));

export function IndicatorsDialog(props: { state: IndicatorsDialogState; onClose: () => void; lookup?: (id: string) => IndicatorDef | undefined }) {
  const s = props.state;
  const [query, setQuery] = createSignal("");
  let field!: HTMLInputElement;
  onMount(() => field.focus());
  // Escape closes it wherever the focus is, also after the focused row was removed.
  const onKey = (ev: KeyboardEvent) => {
    if (ev.key !== "Escape" || document.querySelector(".popup")) return;
    ev.stopPropagation();
    props.onClose();
  };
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
          <Show when={s.activeIndicators().length > 0}>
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
                            {(p) => (
                              <label class="indicator-input">
                                <span>{p.label}</span>
                                <input
                                  type="number"
                                  aria-label={`${d().name} ${p.label}`}
                                  min={p.min}
                                  max={p.max}
                                  step={p.step ?? 1}
                                  value={inst.params[p.key] ?? p.def}
                                  onChange={(e) => {
                                    const v = inputValue(e.currentTarget.value, p.min, p.max);
                                    if (v === null) return;
                                    e.currentTarget.value = String(v);
                                    s.updateIndicator(inst.uid, { params: { ...inst.params, [p.key]: v } });
                                  }}
                                />
                              </label>
                            )}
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
            </ul>
          </Show>
          <h3>Built-in</h3>
          <ul class="indicator-list" aria-label="Built-in indicators">
            <For each={matches()} fallback={<li class="indicator-empty">No indicator matches.</li>}>
              {(d) => (
                <li>
                  <button type="button" class="indicator-add" disabled={!s.activeSelection()} onClick={() => s.addIndicator(d.id)}>
                    <span class="indicator-name">{d.name}</span>
                    <span class="indicator-short">{d.short}</span>
                  </button>
                </li>
              )}
            </For>
          </ul>
        </div>
      </div>
    </div>
  );
}
