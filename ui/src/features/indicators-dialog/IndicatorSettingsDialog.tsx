// Edits one indicator of the active chart: its inputs and timeframe, its look and the
// timeframes it shows on. Every change goes to the chart at once so it redraws while the user
// edits; Cancel writes back what the indicator had when the dialog opened.

import { createMemo, createSignal, For, onMount, Show } from "solid-js";
import { baseParams } from "../../engine/indicators/registry";
import { DEFAULT_FILL_ALPHA, DEFAULT_LEVEL_COLOR, DEFAULT_LINE_WIDTH, type IndicatorDef, type IndicatorInstance, type IndicatorStyle, type OutputKind, type OutputStyle } from "../../engine/indicators/types";
import type { IndicatorDefaultEntry } from "../../engine/indicators/defaults";
import { timeframeInfo, timeframeTable, type Timeframe } from "../../engine/timeframes";
import type { AppState } from "../../engine/workspace/types";
import { ColorPicker, dialogEscape, Icon, MenuButton, NumberInput, Select, SettingsHead, VisibilityEditor } from "../../kit";
import type { MenuAction } from "../../kit/MenuList";
import { hiddenOnTimeframe, inputNumber, levelsOf, mergeStyle, precisionChoices, withOutputStyle } from "./style";

export type IndicatorSettingsState = Pick<AppState, "activeIndicators" | "activeSelection" | "updateIndicator">;

/** The saved defaults of indicators ("Save as default"). */
export interface IndicatorDefaultsStore {
  save(id: string, value: IndicatorDefaultEntry | null): void;
  has(id: string): boolean;
}

const TABS = ["Inputs", "Style", "Visibility"] as const;
const WIDTHS = [1, 1.3, 2, 3, 4].map((w) => ({ value: w, label: `${w} px` }));
const DASHES = [
  { value: 0, label: "Solid" },
  { value: 1, label: "Dashed" },
  { value: 2, label: "Dotted" },
];
const KINDS: { value: OutputKind; label: string }[] = [
  { value: "line", label: "Line" },
  { value: "step", label: "Step line" },
  { value: "area", label: "Area" },
  { value: "hist", label: "Histogram" },
  { value: "dots", label: "Dots" },
];
const TIMEFRAMES = [{ value: 0, label: "Chart" }, ...timeframeTable.map((t) => ({ value: t.code as number, label: t.name }))];

interface Snapshot {
  params: IndicatorInstance["params"];
  style?: IndicatorStyle;
  tf?: Timeframe;
}

export function IndicatorSettingsDialog(props: {
  state: IndicatorSettingsState;
  uid: string;
  onClose: () => void;
  lookup: (id: string) => IndicatorDef | undefined;
  defaults?: IndicatorDefaultsStore;
}) {
  const s = props.state;
  // An indicator removed elsewhere keeps showing what it last had; writes then change nothing.
  let last: IndicatorInstance | undefined;
  const inst = createMemo(() => {
    const found = s.activeIndicators().find((i) => i.uid === props.uid);
    if (found) last = found;
    return last;
  });
  const first = inst();
  const def = first ? props.lookup(first.def) : undefined;
  const snapshot = first ? JSON.stringify({ params: first.params, style: first.style, tf: first.tf } satisfies Snapshot) : "";
  const [tab, setTab] = createSignal<(typeof TABS)[number]>("Inputs");
  const [savedVersion, setSavedVersion] = createSignal(0);
  let closeBtn: HTMLButtonElement | undefined;

  onMount(() => {
    if (!first || !def) props.onClose();
    else closeBtn?.focus({ preventScroll: true });
  });

  const update = (changes: Partial<IndicatorInstance>) => s.updateIndicator(props.uid, changes);
  const style = () => inst()?.style;
  const setStyle = (change: Partial<IndicatorStyle>) => update({ style: mergeStyle(style(), change) });
  const setOutput = (index: number, change: Partial<OutputStyle>) => update({ style: withOutputStyle(def!, style(), index, change) });

  const cancel = () => {
    const back = JSON.parse(snapshot) as Snapshot;
    update({ params: back.params, style: back.style, tf: back.tf });
    props.onClose();
  };
  const ok = () => props.onClose();

  const defaultsMenu = (): MenuAction[] => {
    savedVersion();
    const d = def!;
    const actions: MenuAction[] = [
      { label: "Reset settings", run: () => update({ params: baseParams(d), style: undefined, tf: undefined }) },
      {
        label: "Save as default",
        hint: `For every new ${d.short}`,
        run: () => {
          const cur = inst()!;
          props.defaults?.save(d.id, { params: { ...cur.params }, ...(cur.style ? { style: cur.style } : {}) });
          setSavedVersion((v) => v + 1);
        },
      },
    ];
    if (props.defaults?.has(d.id))
      actions.push({
        label: "Forget the saved default",
        divider: true,
        run: () => {
          props.defaults?.save(d.id, null);
          setSavedVersion((v) => v + 1);
        },
      });
    return actions;
  };

  const chartSeconds = () => {
    const sel = s.activeSelection();
    return sel ? timeframeInfo(sel.tf).seconds : 0;
  };

  return (
    <Show when={first && def}>
      <div
        class="modal-backdrop"
        onPointerDown={(ev) => {
          if (ev.target === ev.currentTarget) ok();
        }}
      >
        <div
          class="modal indicator-settings"
          role="dialog"
          aria-modal="true"
          aria-label={`${def!.name} settings`}
          onKeyDown={dialogEscape(cancel)}
        >
          <SettingsHead title={def!.name} tabs={TABS} tab={tab()} onTab={setTab} onClose={cancel} closeRef={(el) => (closeBtn = el)} />
          <div class="settings-body" role="tabpanel" aria-label={tab()}>
            <Show when={tab() === "Inputs"}>
              <For each={def!.params}>
                {(p) => (
                  <div class="settings-row">
                    <span class="settings-label">{p.label}</span>
                    <Show
                      when={p.options}
                      fallback={
                        <NumberInput
                          label={p.label}
                          value={inst()!.params[p.key] ?? p.def}
                          min={p.min}
                          max={p.max}
                          onChange={(v) => update({ params: { ...inst()!.params, [p.key]: inputNumber(p, v) } })}
                        />
                      }
                    >
                      {(options) => (
                        <Select
                          label={p.label}
                          value={inst()!.params[p.key] ?? p.def}
                          options={options().map((label, i) => ({ value: i, label }))}
                          onChange={(v) => update({ params: { ...inst()!.params, [p.key]: v } })}
                        />
                      )}
                    </Show>
                  </div>
                )}
              </For>
              <h3 class="settings-section">Calculation</h3>
              <div class="settings-row">
                <span class="settings-label">Timeframe</span>
                <Select
                  label="Timeframe it is calculated on"
                  value={(inst()!.tf ?? 0) as number}
                  options={TIMEFRAMES}
                  onChange={(v) => update({ tf: v === 0 ? undefined : v })}
                />
              </div>
              <p class="settings-note">
                "Chart" follows the chart. Another timeframe shows that timeframe's values on this chart, for example a daily average on an hourly chart.
              </p>
            </Show>

            <Show when={tab() === "Style"}>
              <For each={def!.outputs}>
                {(out, i) => {
                  const os = () => style()?.outputs?.[i()] ?? {};
                  return (
                    <div class="settings-row">
                      <input type="checkbox" role="switch" aria-label={`Show ${out.label}`} checked={!os().hidden} onChange={(ev) => setOutput(i(), { hidden: ev.currentTarget.checked ? undefined : true })} />
                      <span class="settings-label">{out.label}</span>
                      <ColorPicker label={`${out.label} colour`} value={os().color ?? out.color} disabled={!!os().hidden} onChange={(color) => setOutput(i(), { color })} />
                      <Select label={`${out.label} width`} value={os().width ?? DEFAULT_LINE_WIDTH} options={WIDTHS} onChange={(width) => setOutput(i(), { width })} />
                      <Select label={`${out.label} line style`} value={os().dash ?? 0} options={DASHES} onChange={(dash) => setOutput(i(), { dash })} />
                      <Select label={`${out.label} drawn as`} value={os().kind ?? out.kind} options={KINDS} onChange={(kind) => setOutput(i(), { kind })} />
                    </div>
                  );
                }}
              </For>
              <Show when={def!.fill}>
                {(fill) => (
                  <div class="settings-row">
                    <input type="checkbox" role="switch" aria-label="Background" checked={style()?.fill !== false} onChange={(ev) => setStyle({ fill: ev.currentTarget.checked ? undefined : false })} />
                    <span class="settings-label">Background between the lines</span>
                    <ColorPicker
                      label="Background colour"
                      value={style()?.fillColor ?? style()?.outputs?.[fill()[0]]?.color ?? def!.outputs[fill()[0]]?.color ?? "#7e93a6"}
                      opacity={style()?.fillAlpha ?? DEFAULT_FILL_ALPHA}
                      disabled={style()?.fill === false}
                      onChange={(fillColor) => setStyle({ fillColor })}
                      onOpacity={(fillAlpha) => setStyle({ fillAlpha })}
                    />
                  </div>
                )}
              </Show>
              <Show when={!def!.overlay}>
                <h3 class="settings-section">
                  Levels
                  <button type="button" class="link-btn" onClick={() => setStyle({ levels: undefined })}>
                    Reset
                  </button>
                </h3>
                <For each={levelsOf(def!, style())}>
                  {(level, i) => {
                    const setLevels = (change: (list: ReturnType<typeof levelsOf>) => void) => {
                      const list = levelsOf(def!, style());
                      change(list);
                      setStyle({ levels: list });
                    };
                    return (
                      <div class="settings-row">
                        <input
                          type="checkbox"
                          role="switch"
                          aria-label={`Show level ${level.v}`}
                          checked={!level.hidden}
                          onChange={(ev) => {
                            const on = ev.currentTarget.checked;
                            setLevels((l) => {
                              if (on) delete l[i()]!.hidden;
                              else l[i()]!.hidden = true;
                            });
                          }}
                        />
                        <NumberInput label="Level" value={level.v} disabled={!!level.hidden} onChange={(v) => setLevels((l) => void (l[i()]!.v = v))} />
                        <ColorPicker label={`Colour of level ${level.v}`} value={level.color ?? DEFAULT_LEVEL_COLOR} onChange={(color) => setLevels((l) => void (l[i()]!.color = color))} />
                        <button type="button" class="icon-btn" title="Remove this level" aria-label={`Remove level ${level.v}`} onClick={() => setLevels((l) => void l.splice(i(), 1))}>
                          <Icon name="trash" size={16} />
                        </button>
                      </div>
                    );
                  }}
                </For>
                <button type="button" class="link-btn" onClick={() => setStyle({ levels: [...levelsOf(def!, style()), { v: 0 }] })}>
                  Add a level
                </button>
              </Show>
              <h3 class="settings-section">Values</h3>
              <div class="settings-row">
                <span class="settings-label">Precision</span>
                <Select label="Precision" value={style()?.precision ?? -1} options={precisionChoices} onChange={(v) => setStyle({ precision: v < 0 ? undefined : v })} />
              </div>
              <Show when={!def!.overlay}>
                <label class="settings-row">
                  <input type="checkbox" role="switch" checked={style()?.priceLabel !== false} onChange={(ev) => setStyle({ priceLabel: ev.currentTarget.checked ? undefined : false })} />
                  <span>Labels on the price scale</span>
                </label>
              </Show>
              <label class="settings-row">
                <input type="checkbox" role="switch" checked={style()?.showValues !== false} onChange={(ev) => setStyle({ showValues: ev.currentTarget.checked ? undefined : false })} />
                <span>Values in the legend</span>
              </label>
              <label class="settings-row">
                <input type="checkbox" role="switch" checked={style()?.showInputs !== false} onChange={(ev) => setStyle({ showInputs: ev.currentTarget.checked ? undefined : false })} />
                <span>Inputs in the legend</span>
              </label>
            </Show>

            <Show when={tab() === "Visibility"}>
              <p class="settings-note">Choose the timeframes this indicator shows on. A unit that is switched off hides it on all of that unit's timeframes.</p>
              <VisibilityEditor value={style()?.vis} onChange={(vis) => setStyle({ vis })} />
              <Show when={chartSeconds() > 0 && hiddenOnTimeframe(style()?.vis, chartSeconds())}>
                <p class="settings-warning" role="status">
                  It is hidden on this chart's timeframe ({timeframeInfo(s.activeSelection()!.tf).label}). It is still listed under Indicators.
                </p>
              </Show>
            </Show>
          </div>
          <footer class="modal-foot">
            <MenuButton class="btn" label="Defaults" actions={defaultsMenu}>
              Defaults
            </MenuButton>
            <span class="modal-foot-gap" />
            <button type="button" class="btn" onClick={cancel}>
              Cancel
            </button>
            <button type="button" class="btn primary" onClick={ok}>
              OK
            </button>
          </footer>
        </div>
      </div>
    </Show>
  );
}
