// The settings of one drawing. Every change shows on the chart at once; Cancel puts the drawing
// back as it was, OK keeps it, and the whole visit is one undo step (none when nothing changed).

import { createSignal, For, onMount, Show } from "solid-js";
import { Portal } from "solid-js/web";
import { ColorPicker, Icon, NumberInput, Select } from "../../kit";
import type { AppState } from "../../engine/workspace/types";
import { toolByType, type Drawing, type DrawingStyle } from "../../engine/drawings";
import { defaultFillAlpha } from "./fill";
import { PictureRow } from "./PictureRow";
import { readTime, writeTime } from "./times";

const WIDTHS = [1, 1.5, 2, 3, 4];
const DASHES: { value: 0 | 1 | 2; label: string }[] = [
  { value: 0, label: "Solid" },
  { value: 1, label: "Dashed" },
  { value: 2, label: "Dotted" },
];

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

  const tabs = ["Style", ...(tool && tool.clicks !== 0 && found.points.length <= 8 ? ["Coordinates"] : [])];
  const [tab, setTab] = createSignal(tabs[0]!);

  let closeBtn!: HTMLButtonElement;
  onMount(() => closeBtn.focus());

  const ok = () => {
    const d = store.list.find((x) => x.id === id);
    if (!d || snapshotOf(d) === snapshot) store.discardCheckpoint();
    else c.remember(d.type, d.style);
    props.onClose();
  };
  const cancel = () => {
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

  const fillable = !!tool?.fillable || !!tool?.levels;
  const sel = () => s.activeSelection();
  const shiftAt = (t: number) => s.selectionShift(sel(), t);

  return (
    <Portal>
      <div class="modal-backdrop" onPointerDown={(ev) => ev.target === ev.currentTarget && ok()}>
        <div
          class="modal drawing-settings"
          classList={{ wide: !!tool?.levels }}
          role="dialog"
          aria-modal="true"
          aria-label={`${tool?.name ?? found.type} settings`}
          onKeyDown={(ev) => {
            ev.stopPropagation();
            if (ev.key === "Escape") cancel();
          }}
        >
          <header class="modal-head">
            <h2>{tool?.name ?? found.type}</h2>
            <button ref={closeBtn} type="button" class="icon-btn" aria-label="Close without keeping the changes" title="Close" onClick={cancel}>
              <Icon name="close" size={16} />
            </button>
          </header>
          <div class="settings-tabs" role="tablist">
            <For each={tabs}>
              {(name) => (
                <button type="button" role="tab" class="settings-tab" aria-selected={tab() === name} onClick={() => setTab(name)}>
                  {name}
                </button>
              )}
            </For>
          </div>
          <div class="settings-body" role="tabpanel" aria-label={tab()}>
            <Show when={tab() === "Style"}>
              <Show when={tool?.picture}>
                <PictureRow image={live().style.image} onChange={(image) => setStyle({ image })} />
              </Show>
              <div class="settings-row">
                <span>{tool?.levels ? "Levels line" : "Line"}</span>
                <ColorPicker label="Line colour" value={live().style.color} onChange={(color) => setStyle({ color })} />
                <Select label="Line width" value={live().style.width} options={WIDTHS.map((w) => ({ value: w, label: `${w} px` }))} onChange={(width) => setStyle({ width })} />
                <Select label="Line style" value={live().style.dash} options={DASHES} onChange={(dash) => setStyle({ dash })} />
              </div>
              <Show when={fillable}>
                <div class="settings-row">
                  <span>Background</span>
                  <input type="checkbox" role="switch" aria-label="Background" checked={!!live().style.fill} onChange={(ev) => setStyle({ fill: ev.currentTarget.checked })} />
                  <ColorPicker
                    label="Background colour"
                    value={live().style.fillColor || live().style.color}
                    disabled={!live().style.fill}
                    opacity={live().style.fillAlpha ?? defaultFillAlpha(tool)}
                    onChange={(fillColor) => setStyle({ fillColor })}
                    onOpacity={(fillAlpha) => setStyle({ fillAlpha })}
                  />
                </div>
              </Show>
            </Show>
            <Show when={tab() === "Coordinates"}>
              <div class="coords-grid">
                <span>Price</span>
                <span>Time ({s.timeZone() === "server" ? "server time" : s.timeZone()})</span>
                <For each={live().points}>
                  {(p, i) => (
                    <>
                      <NumberInput
                        label={`Price of point ${i() + 1}`}
                        value={p.p}
                        onChange={(v) =>
                          change((d) => {
                            d.points[i()]!.p = v;
                            toolByType(d.type)?.normalize?.(d, i());
                          })
                        }
                      />
                      <input
                        type="text"
                        spellcheck={false}
                        aria-label={`Time of point ${i() + 1}`}
                        value={writeTime(p.t + shiftAt(p.t))}
                        onChange={(ev) => {
                          const typed = readTime(ev.currentTarget.value);
                          if (typed === null) {
                            ev.currentTarget.value = writeTime(p.t + shiftAt(p.t));
                            return;
                          }
                          change((d) => {
                            d.points[i()]!.t = typed - shiftAt(typed);
                            toolByType(d.type)?.normalize?.(d, i());
                          });
                        }}
                      />
                    </>
                  )}
                </For>
              </div>
              <p class="settings-note">Times are written as year-month-day hour:minute.</p>
            </Show>
          </div>
          <footer class="modal-foot">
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
