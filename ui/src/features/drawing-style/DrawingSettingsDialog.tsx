// The settings of one drawing. Every change shows on the chart at once; Cancel puts the drawing
// back as it was, OK keeps it, and the whole visit is one undo step (none when nothing changed).

import { createSignal, onCleanup, onMount, Show } from "solid-js";
import { Portal } from "solid-js/web";
import { dialogEscape, SettingsHead, VisibilityEditor } from "../../kit";
import type { AppState } from "../../engine/workspace/types";
import { defaultDrawingStyle, visibleOnTimeframe, type Drawing, type DrawingStyle } from "../../engine/drawings";
import { toolByType } from "../../engine/drawings/catalogue/catalogue";
import { timeframeInfo } from "../../engine/timeframes";
import { settingsTabs } from "./sections";
import { InputsTab, StyleTab, TextTab, CoordinatesTab, type DialogEdit } from "./tabs";

const snapshotOf = (d: Drawing) => JSON.stringify({ style: d.style, points: d.points, vis: d.vis ?? null });

export function DrawingSettingsDialog(props: { state: AppState; onClose(): void }) {
  const s = props.state;
  const c = s.activeController()?.drawings;
  const id = s.activeDrawing();
  const found = c && id ? c.store.list.find((x) => x.id === id) : undefined;
  if (!c || !found) {
    queueMicrotask(() => props.onClose());
    return null;
  }
  const store = c.store;
  const tool = toolByType(found.type);
  const snapshot = snapshotOf(found);
  store.checkpoint();
  const [count, setCount] = createSignal(0);
  const live = () => {
    count();
    s.activeDrawingsVersion();
    return store.list.find((x) => x.id === id) ?? found;
  };

  const change = (apply: (d: Drawing) => void) => {
    const d = store.list.find((x) => x.id === id);
    if (!d) return;
    apply(d);
    store.changed();
    setCount((n) => n + 1);
  };
  const setStyle = (patch: Partial<DrawingStyle>) => change((d) => (d.style = { ...d.style, ...patch }));
  const edit: DialogEdit = {
    state: s,
    tool,
    live,
    change,
    setStyle,
    setOption: (key, value) => change((d) => (d.style = { ...d.style, o: { ...(d.style.o ?? {}), [key]: value } })),
  };

  const tabs = settingsTabs(found.type, found.points.length);
  const [tab, setTab] = createSignal(tabs[0]!);

  let closed = false;
  const ok = () => {
    if (closed) return;
    closed = true;
    const d = store.list.find((x) => x.id === id);
    if (!d || snapshotOf(d) === snapshot) store.discardCheckpoint();
    else c.remember(d.type, d.style);
    props.onClose();
  };
  const cancel = () => {
    if (closed) return;
    closed = true;
    const d = store.list.find((x) => x.id === id);
    if (d) {
      const back = JSON.parse(snapshot) as { style: DrawingStyle; points: Drawing["points"]; vis: Drawing["vis"] | null };
      d.style = back.style;
      d.points = back.points;
      if (back.vis) d.vis = back.vis;
      else delete d.vis;
    }
    store.discardCheckpoint();
    store.changed();
    props.onClose();
  };
  const reset = () =>
    change((d) => {
      d.style = { ...(JSON.parse(JSON.stringify(defaultDrawingStyle)) as DrawingStyle), text: d.style.text };
      delete d.vis;
    });

  // Gone without OK or Cancel (the drawing was deselected or removed): what was done is kept.
  onCleanup(() => {
    if (!closed) ok();
  });

  let closeBtn!: HTMLButtonElement;
  onMount(() => {
    closeBtn.focus();
    // Escape cancels wherever the focus is (the chart under the dialog would take it as
    // "deselect"), unless a pop-up of the dialog is open: that one closes first.
    const onKey = dialogEscape(cancel);
    document.addEventListener("keydown", onKey, true);
    onCleanup(() => document.removeEventListener("keydown", onKey, true));
  });

  const tfLabel = () => {
    const sel = s.activeSelection();
    return sel ? timeframeInfo(sel.tf) : null;
  };

  return (
    <Portal>
      <div class="modal-backdrop" onPointerDown={(ev) => ev.target === ev.currentTarget && ok()}>
        <div
          class="modal drawing-settings"
          classList={{ wide: !!tool?.levels }}
          role="dialog"
          aria-modal="true"
          aria-label={`${tool?.name ?? found.type} settings`}
          onKeyDown={(ev) => ev.stopPropagation()}
        >
          <SettingsHead title={tool?.name ?? found.type} tabs={tabs} tab={tab()} onTab={setTab} onClose={cancel} closeRef={(el) => (closeBtn = el)} />
          <div class="settings-body" role="tabpanel" aria-label={tab()}>
            <Show when={tab() === "Inputs"}>
              <InputsTab edit={edit} />
            </Show>
            <Show when={tab() === "Style"}>
              <StyleTab edit={edit} />
            </Show>
            <Show when={tab() === "Text"}>
              <TextTab edit={edit} />
            </Show>
            <Show when={tab() === "Coordinates"}>
              <CoordinatesTab edit={edit} />
            </Show>
            <Show when={tab() === "Visibility"}>
              <p class="settings-note">Choose the timeframes this drawing shows on. A unit that is switched off hides it on all of that unit's timeframes.</p>
              <VisibilityEditor
                value={live().vis}
                onChange={(vis) =>
                  change((d) => {
                    if (vis) d.vis = vis;
                    else delete d.vis;
                  })
                }
              />
              <Show when={tfLabel() && !visibleOnTimeframe(live(), tfLabel()!.seconds)}>
                <p class="settings-warning" role="alert">
                  It is hidden on this chart's timeframe ({tfLabel()!.label}). It is still in the Objects panel.
                </p>
              </Show>
            </Show>
          </div>
          <footer class="modal-foot">
            <button type="button" class="btn reset-btn" title="Back to the tool's plain look, on every timeframe" onClick={reset}>
              Reset
            </button>
            <button type="button" class="btn" onClick={cancel}>
              Cancel
            </button>
            <button type="button" class="btn primary" onClick={ok}>
              OK
            </button>
          </footer>
        </div>
      </div>
    </Portal>
  );
}
