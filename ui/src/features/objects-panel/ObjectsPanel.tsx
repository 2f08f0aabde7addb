// The side panel that lists what lies on the active chart: its indicators and its drawings,
// each shown or hidden, locked or removed from here. It is where a hidden drawing comes back.

import { For, Show } from "solid-js";
import { Icon } from "../../kit";
import type { AppState } from "../../engine/workspace/types";
import type { Drawing } from "../../engine/drawings";
import { toolByType } from "../../engine/drawings/catalogue/catalogue";
import { indicatorCaption } from "../../engine/indicators";
import type { IndicatorDef } from "../../engine/indicators/types";
import "./objects-panel.css";

export interface ObjectsPanelProps {
  state: AppState;
  lookup(id: string): IndicatorDef | undefined;
  onOpenIndicators(): void;
}

/** The drawings topmost first: the store paints its list in order, the last on top. */
export function topmostFirst(list: readonly Drawing[]): Drawing[] {
  return list.slice().reverse();
}

export function ObjectsPanel(props: ObjectsPanelProps) {
  const s = props.state;
  const drawings = () => {
    s.activeDrawingsVersion();
    return topmostFirst(s.activeController()?.drawings?.store.list ?? []);
  };

  /** Switches a flag of a drawing as one undo step. */
  const flip = (d: Drawing, key: "hidden" | "locked") => {
    const store = s.activeController()?.drawings?.store;
    if (!store) return;
    const live = store.list.find((x) => x.id === d.id);
    if (!live) return;
    store.checkpoint();
    live[key] = !live[key];
    store.changed();
  };

  const remove = (d: Drawing) => {
    const c = s.activeController()?.drawings;
    if (!c) return;
    if (s.activeDrawing() === d.id) c.select(null);
    c.store.remove(d.id);
  };

  return (
    <section class="objects-panel" aria-label="Objects on this chart">
      <header class="panel-head">
        <h2>Objects</h2>
        <button type="button" class="icon-btn" aria-label="Close panel" title="Close panel" onClick={() => s.setPanelShown("objects", false)}>
          <Icon name="close" size={16} />
        </button>
      </header>
      <div class="panel-body">
        <h3>Indicators</h3>
        <For each={s.activeIndicators()} fallback={<p class="objects-empty">No indicators yet.</p>}>
          {(inst) => {
            const def = () => props.lookup(inst.def);
            const caption = () => (def() ? indicatorCaption(def()!, inst.params) : inst.def);
            // Its inputs, style and visibility are changed in its settings, as from the chart's legend.
            const openSettings = () => s.setIndicatorSettingsUid(inst.uid);
            return (
              <div class="object-row" classList={{ muted: !!inst.hidden }}>
                <Icon name="indicators" size={16} />
                <span class="object-name" onDblClick={openSettings}>
                  {caption()}
                </span>
                <Show when={def()}>
                  <button type="button" class="icon-btn" title="Settings: inputs, style and visibility" aria-label={`${caption()} settings`} onClick={openSettings}>
                    <Icon name="gear" size={16} />
                  </button>
                </Show>
                <button
                  type="button"
                  class="icon-btn"
                  title={inst.hidden ? "Show" : "Hide"}
                  aria-label={inst.hidden ? "Show" : "Hide"}
                  onClick={() => s.updateIndicator(inst.uid, { hidden: !inst.hidden })}
                >
                  <Icon name={inst.hidden ? "eyeoff" : "eye"} size={16} />
                </button>
                <button type="button" class="icon-btn" title="Remove" aria-label="Remove" onClick={() => s.removeIndicator(inst.uid)}>
                  <Icon name="trash" size={16} />
                </button>
              </div>
            );
          }}
        </For>
        <button type="button" class="btn objects-add" onClick={() => props.onOpenIndicators()}>
          Add an indicator
        </button>

        <h3>Drawings</h3>
        <For each={drawings()} fallback={<p class="objects-empty">Nothing drawn on this chart. Pick a tool from the bar on the left.</p>}>
          {(d) => {
            const tool = toolByType(d.type);
            return (
              <div
                class="object-row drawing-row"
                classList={{ muted: !!d.hidden, selected: s.activeDrawing() === d.id }}
                data-drawing={d.id}
                onClick={(ev) => {
                  if ((ev.target as HTMLElement).closest("button")) return;
                  s.activeController()?.drawings?.select(d.id);
                }}
              >
                <span class="object-icon" style={{ color: d.style.color }}>
                  <Show when={tool}>{(t) => <Icon name={t().icon ?? t().type} size={16} />}</Show>
                </span>
                <span class="object-name">{d.style.text || tool?.name || d.type}</span>
                <button type="button" class="icon-btn" title={d.hidden ? "Show" : "Hide"} aria-label={d.hidden ? "Show" : "Hide"} onClick={() => flip(d, "hidden")}>
                  <Icon name={d.hidden ? "eyeoff" : "eye"} size={16} />
                </button>
                <button
                  type="button"
                  class="icon-btn"
                  title={d.locked ? "Unlock" : "Lock in place"}
                  aria-label={d.locked ? "Unlock" : "Lock in place"}
                  aria-pressed={!!d.locked}
                  onClick={() => flip(d, "locked")}
                >
                  <Icon name="lock" size={16} />
                </button>
                <button type="button" class="icon-btn" title="Remove" aria-label="Remove" onClick={() => remove(d)}>
                  <Icon name="trash" size={16} />
                </button>
              </div>
            );
          }}
        </For>
      </div>
    </section>
  );
}
