// The tabs of the drawing settings dialog. Each control changes the live drawing through the
// dialog's edit, so the chart shows every change at once.

import { createSignal, For, Show, type JSX } from "solid-js";
import { ColorPicker, NumberInput, Select } from "../../kit";
import type { AppState } from "../../engine/workspace/types";
import { lineExtension, type Drawing, type DrawingLevel, type DrawingStyle, type ToolDef, type ToolOption } from "../../engine/drawings";
import { defaultLevels, positionFigures, statNames } from "../../engine/drawings/catalogue";
import { toolByType } from "../../engine/drawings/catalogue/catalogue";
import { contractMath, formatMoney } from "../../engine/markets/contract";
import { zoneLabel } from "../../engine/markets/zones";
import { defaultFillAlpha } from "./fill";
import { PICTURE_ERROR, pictureUrl } from "./picture";
import { readTime, writeTime } from "../../base/times";

/** What a tab changes the drawing through. */
export interface DialogEdit {
  state: AppState;
  tool: ToolDef | undefined;
  live(): Drawing;
  change(apply: (d: Drawing) => void): void;
  setStyle(patch: Partial<DrawingStyle>): void;
  setOption(key: string, value: unknown): void;
}

const WIDTHS = [1, 1.5, 2, 3, 4];
const DASHES: { value: 0 | 1 | 2; label: string }[] = [
  { value: 0, label: "Solid" },
  { value: 1, label: "Dashed" },
  { value: 2, label: "Dotted" },
];
const SIZES = [10, 11, 12, 14, 16, 20, 24, 32];
const SIDES: { value: "left" | "center" | "right"; label: string }[] = [
  { value: "left", label: "Left" },
  { value: "center", label: "Centre" },
  { value: "right", label: "Right" },
];
const EXTENDS = [
  { value: "none", label: "Don't extend" },
  { value: "right", label: "Extend right" },
  { value: "left", label: "Extend left" },
  { value: "both", label: "Extend both ways" },
];
const ENDS = [
  { value: false, label: "Normal" },
  { value: true, label: "Arrow" },
];

const sizeOptions = SIZES.map((v) => ({ value: v, label: `${v} pt` }));

function Row(props: { label: string; title?: string; children: JSX.Element }) {
  return (
    <div class="settings-row" title={props.title}>
      <span>{props.label}</span>
      {props.children}
    </div>
  );
}

function Switch(props: { label: string; checked: boolean; onChange(on: boolean): void; disabled?: boolean }) {
  return <input type="checkbox" role="switch" aria-label={props.label} checked={props.checked} disabled={props.disabled} onChange={(ev) => props.onChange(ev.currentTarget.checked)} />;
}

function Toggle(props: { label: string; title: string; pressed: boolean; onChange(on: boolean): void }) {
  return (
    <button type="button" class="btn toggle-btn" title={props.title} aria-label={props.title} aria-pressed={props.pressed} onClick={() => props.onChange(!props.pressed)}>
      {props.label}
    </button>
  );
}

/** The font row of labels and texts: colour, size, bold and italic. */
function FontRow(props: { edit: DialogEdit; label: string; colourLabel: string; sizeLabel: string }) {
  const st = () => props.edit.live().style;
  return (
    <Row label={props.label}>
      <ColorPicker label={props.colourLabel} value={st().textColor || st().color} onChange={(textColor) => props.edit.setStyle({ textColor })} />
      <Select label={props.sizeLabel} value={st().size} options={sizeOptions} onChange={(size) => props.edit.setStyle({ size })} />
      <Toggle label="B" title="Bold" pressed={!!st().bold} onChange={(bold) => props.edit.setStyle({ bold })} />
      <Toggle label="I" title="Italic" pressed={!!st().italic} onChange={(italic) => props.edit.setStyle({ italic })} />
    </Row>
  );
}

/** One of the tool's own options: its section heading, label and control by kind. */
function OptionRow(props: { edit: DialogEdit; opt: ToolOption }) {
  const o = props.opt;
  const value = () => {
    const own = props.edit.live().style.o?.[o.key];
    return own !== undefined ? own : o.def;
  };
  const control = (): JSX.Element => {
    switch (o.kind) {
      case "toggle":
        return <Switch label={o.label} checked={value() === true} onChange={(v) => props.edit.setOption(o.key, v)} />;
      case "number":
        return <NumberInput label={o.label} min={o.min} max={o.max} value={Number(value())} onChange={(v) => props.edit.setOption(o.key, v)} />;
      case "color":
        return <ColorPicker label={o.label} value={(value() as string) || props.edit.live().style.color} onChange={(v) => props.edit.setOption(o.key, v)} />;
      case "text":
        return (
          <input
            type="text"
            class="short-text"
            maxLength={8}
            spellcheck={false}
            aria-label={o.label}
            value={String(value() ?? "")}
            onInput={(ev) => props.edit.setOption(o.key, ev.currentTarget.value)}
          />
        );
      default:
        // choices are written as texts; a number option keeps a number
        return (
          <Select
            label={o.label}
            value={String(value())}
            options={o.options ?? []}
            onChange={(v) => props.edit.setOption(o.key, typeof o.def === "number" ? Number(v) : v)}
          />
        );
    }
  };
  return (
    <>
      <Show when={o.section}>
        <h3 class="settings-section">{o.section}</h3>
      </Show>
      <Row label={o.label} title={o.hint}>
        {control()}
      </Row>
    </>
  );
}

function OptionRows(props: { edit: DialogEdit; inputs: boolean }) {
  const list = () => (props.edit.tool?.options ?? []).filter((o) => (o.tab === "inputs") === props.inputs);
  return <For each={list()}>{(o) => <OptionRow edit={props.edit} opt={o} />}</For>;
}

const noSign = (money: string) => money.replace(/^[+-]/, "");
const pipsText = (pips: number) => `${pips.toFixed(1)} ${Math.abs(pips - 1) <= 0.05 ? "pip" : "pips"}`;

/** The tool's inputs; for a position, its size, money figures and prices. */
export function InputsTab(props: { edit: DialogEdit }) {
  const e = props.edit;
  const s = e.state;
  const st = () => e.live().style;
  const key = () => {
    const sel = s.activeSelection();
    return sel ? `${sel.term}|${sel.symbol}` : "";
  };
  const [spec, setSpec] = createSignal(s.cachedSpec(key()));
  const sel = s.activeSelection();
  if (!spec() && sel && e.tool?.position) void s.loadSpec(sel.term, sel.symbol).then((v) => v && setSpec(v)).catch(() => {});
  const contract = () => (sel && spec() ? contractMath(sel.symbol, spec()) : null);
  const figures = () => positionFigures(e.live(), contract());
  const dir = () => (e.live().type === "short" ? -1 : 1);
  const setPrice = (i: number, p: number) =>
    e.change((d) => {
      if (!d.points[i]) return;
      d.points[i].p = p;
      toolByType(d.type)?.normalize?.(d, i);
    });
  const entry = () => e.live().points[0]?.p ?? 0;
  /** Sizing by risk needs both an account and a risk above 0; anything else is fixed lots. */
  const sizeByFor = (account: number | undefined, risk: number | undefined) => ((account ?? 0) > 0 && (risk ?? 0) > 0 ? "risk" : "lots");
  const riskMoney = () => st().o?.riskMoney === true;
  // An emptied account or risk field clears it, which goes back to fixed lots as the note says.
  const onEmptied = (k: "account" | "risk") => (ev: InputEvent) => {
    const t = ev.target as HTMLInputElement;
    if (t.value.trim() !== "") return;
    e.change((d) => {
      const next = { ...d.style, sizeBy: "lots" as const };
      delete next[k];
      d.style = next;
    });
  };

  return (
    <>
      <OptionRows edit={e} inputs />
      <Show when={e.tool?.position}>
        <Row label="Lot size">
          <NumberInput label="Lot size" min={0} placeholder="1" value={st().lots ?? 1} onChange={(lots) => e.setStyle({ lots, sizeBy: "lots" })} />
        </Row>
        <Row label="Keep the labels showing">
          <Switch label="Keep the labels showing" checked={!!st().labelsAlways} onChange={(labelsAlways) => e.setStyle({ labelsAlways })} />
        </Row>
        <p class="settings-note">The target and the stop are shown in money for this many lots. The labels show while the position is selected.</p>
        <Show
          when={figures()}
          fallback={<p class="settings-note">This symbol's contract details have not loaded from the terminal, so its money figures cannot be shown.</p>}
        >
          {(f) => (
            <dl class="position-figures">
              <dt>Size</dt>
              <dd>
                {`${Math.round(f().lots * 1e4) / 1e4} ${f().lots === 1 ? "lot" : "lots"}`}
                {f().mode === "risk" ? " from the risk" : ""}
              </dd>
              <dt>One pip, one lot</dt>
              <dd>{noSign(formatMoney(f().pipValue, f().currency))}</dd>
              <dt>Target</dt>
              <dd class="up">
                {pipsText(f().rewardPips)} {f().lots === 0 ? "-" : formatMoney(f().reward, f().currency)}
              </dd>
              <dt>Stop</dt>
              <dd class="down">
                {pipsText(f().lossPips)} {f().lots === 0 ? "-" : formatMoney(f().loss, f().currency)}
              </dd>
              <Show when={f().margin !== null}>
                <dt>Margin</dt>
                <dd>{noSign(formatMoney(f().margin!, f().currency))}</dd>
              </Show>
            </dl>
          )}
        </Show>
        <Show when={figures()?.mode === "risk" && figures()?.lots === 0}>
          <p class="settings-warning" role="alert">
            That risk is smaller than one step of this broker's lot size at this stop, so there is nothing to trade.
          </p>
        </Show>
        <Row label="Account size">
          <span class="number-wrap" onInput={onEmptied("account")}>
            <NumberInput
              label="Account size"
              min={0}
              placeholder="e.g. 10000"
              value={st().account}
              onChange={(account) => e.setStyle({ account, sizeBy: sizeByFor(account, st().risk) })}
            />
          </span>
        </Row>
        <Row label={riskMoney() ? "Risk, in money" : "Risk, % of the account"}>
          <span class="number-wrap" onInput={onEmptied("risk")}>
            <NumberInput
              label={riskMoney() ? "Risk, in money" : "Risk in percent"}
              min={0}
              placeholder="e.g. 1"
              value={st().risk}
              onChange={(risk) => e.setStyle({ risk, sizeBy: sizeByFor(st().account, risk) })}
            />
          </span>
        </Row>
        <p class="settings-note">
          With both of these filled in, the lot size is worked out from the risk instead, using this broker's contract for the symbol. Clear either one, or type a lot size, to go back to fixed lots.
        </p>
        <For each={["Entry price", "Target price", "Stop price"]}>
          {(label, k) => {
            const i = [0, 2, 3][k()]!;
            return (
              <Row label={label}>
                <NumberInput label={label} value={e.live().points[i]?.p} onChange={(p) => setPrice(i, p)} />
              </Row>
            );
          }}
        </For>
        <Show when={contract()}>
          {(m) => (
            <>
              <Row label="Target, in pips">
                <NumberInput
                  label="Target, in pips"
                  min={0}
                  value={Number((figures()?.rewardPips ?? 0).toFixed(1))}
                  onChange={(pips) => setPrice(2, entry() + dir() * pips * m().pip)}
                />
              </Row>
              <Row label="Stop, in pips">
                <NumberInput
                  label="Stop, in pips"
                  min={0}
                  value={Number((figures()?.lossPips ?? 0).toFixed(1))}
                  onChange={(pips) => setPrice(3, entry() - dir() * pips * m().pip)}
                />
              </Row>
            </>
          )}
        </Show>
      </Show>
    </>
  );
}

/** The picture of an image drawing: chosen from a file, kept small. */
function PictureRow(props: { edit: DialogEdit }) {
  const [error, setError] = createSignal("");
  let file!: HTMLInputElement;
  const has = () => !!props.edit.live().style.image;
  const choose = async (f: File | undefined) => {
    if (!f) return;
    try {
      const image = await pictureUrl(f);
      setError("");
      props.edit.setStyle({ image });
    } catch {
      setError(PICTURE_ERROR);
    }
  };
  return (
    <>
      <Row label="Picture">
        <Show when={has()}>
          <button
            type="button"
            class="link-btn"
            onClick={() =>
              props.edit.change((d) => {
                const next = { ...d.style };
                delete next.image;
                d.style = next;
              })
            }
          >
            Remove
          </button>
        </Show>
        <button type="button" class="btn" onClick={() => file.click()}>
          {has() ? "Choose another" : "Choose a picture"}
        </button>
        <input
          ref={file}
          type="file"
          accept="image/*"
          hidden
          aria-label="Picture file"
          onChange={(ev) => {
            void choose(ev.currentTarget.files?.[0]);
            ev.currentTarget.value = "";
          }}
        />
      </Row>
      <Show when={error()}>
        <p class="settings-warning" role="alert">
          {error()}
        </p>
      </Show>
      <p class="settings-note">The picture is kept with the drawing, made smaller if it is large. Drag the drawing's two corners to size it.</p>
    </>
  );
}

const extensionValue = (d: Drawing) => {
  const [l, r] = lineExtension(d);
  return l && r ? "both" : l ? "left" : r ? "right" : "none";
};
const extensionStyle = (v: string): Partial<DrawingStyle> => ({ extend: v === "right" || v === "both", extendLeft: v === "left" || v === "both" });

/** The levels of a levels tool: each one's ratio, colour, text, and whether it shows. */
function LevelRows(props: { edit: DialogEdit }) {
  const e = props.edit;
  const st = () => e.live().style;
  const levels = (): DrawingLevel[] => st().levels ?? defaultLevels(e.live().type);
  const write = (change: (list: DrawingLevel[]) => DrawingLevel[]) => e.setStyle({ levels: change(levels().map((l) => ({ ...l }))) });
  const at = (k: number, patch: Partial<DrawingLevel>) => write((list) => list.map((l, j) => (j === k ? { ...l, ...patch } : l)));
  return (
    <>
      <h3 class="settings-section">
        Levels
        <button type="button" class="link-btn" onClick={() => e.setStyle({ levels: defaultLevels(e.live().type) })}>
          Reset
        </button>
      </h3>
      <div class="level-rows">
        <For each={levels()}>
          {(l, k) => (
            <div class="level-row">
              <input type="checkbox" aria-label={`Show level ${l.v}`} checked={l.on} onChange={(ev) => at(k(), { on: ev.currentTarget.checked })} />
              <NumberInput label="Level ratio" value={l.v} disabled={!l.on} onChange={(v) => at(k(), { v })} />
              <ColorPicker label={`Colour of level ${l.v}`} value={l.c} disabled={!!st().oneColor} onChange={(c) => at(k(), { c })} />
              <input
                type="text"
                aria-label={`Text beside level ${l.v}`}
                placeholder="Text"
                spellcheck={false}
                disabled={!l.on}
                value={l.t ?? ""}
                onChange={(ev) => {
                  const t = ev.currentTarget.value;
                  write((list) =>
                    list.map((x, j) => {
                      if (j !== k()) return x;
                      const next: DrawingLevel = { ...x };
                      if (t) next.t = t;
                      else delete next.t;
                      return next;
                    }),
                  );
                }}
              />
              <button type="button" class="icon-btn" title="Remove this level" aria-label={`Remove level ${l.v}`} onClick={() => write((list) => list.filter((_, j) => j !== k()))}>
                ×
              </button>
            </div>
          )}
        </For>
      </div>
      <button type="button" class="btn" onClick={() => write((list) => [...list, { v: 1.272, c: st().color, on: true }])}>
        Add a level
      </button>
      <Row label="Use one colour">
        <Switch label="Use one colour" checked={!!st().oneColor} onChange={(oneColor) => e.setStyle({ oneColor })} />
      </Row>
      <Row label="Reverse">
        <Switch label="Reverse" checked={!!st().reverse} onChange={(reverse) => e.setStyle({ reverse })} />
      </Row>
      <Row label="Prices">
        <Switch label="Prices" checked={st().labels !== false && st().prices !== false} onChange={(prices) => e.setStyle({ prices, labels: true })} />
      </Row>
      <Row label="Levels">
        <Switch label="Show each level's ratio" checked={st().labels !== false && st().levelText !== false} onChange={(levelText) => e.setStyle({ levelText, labels: true })} />
        <Select
          label="Write levels as"
          value={!!st().percent}
          options={[
            { value: false, label: "Values" },
            { value: true, label: "Percents" },
          ]}
          onChange={(percent) => e.setStyle({ percent })}
        />
      </Row>
      <Row label="Labels">
        <Select label="Label position" value={st().labelAlign ?? "left"} options={SIDES} onChange={(labelAlign) => e.setStyle({ labelAlign })} />
        <Select label="Label size" value={st().labelSize ?? 11} options={sizeOptions} onChange={(labelSize) => e.setStyle({ labelSize })} />
      </Row>
    </>
  );
}

export function StyleTab(props: { edit: DialogEdit }) {
  const e = props.edit;
  const tool = e.tool;
  const st = () => e.live().style;
  const feat = (f: string) => !!tool?.feat?.includes(f);
  const levels = !!tool?.levels;
  const type = () => e.live().type;
  const labelsName = () => (tool?.position ? "Labels" : ["hline", "hray", "cross"].includes(type()) ? "Price label" : "Price labels");
  const shownStats = () => st().stats ?? tool?.stats ?? [];
  return (
    <>
      <Show when={tool?.picture}>
        <PictureRow edit={e} />
      </Show>
      <Row label={levels ? "Levels line" : "Line"}>
        <ColorPicker label="Line colour" value={st().color} onChange={(color) => e.setStyle({ color })} />
        <Select label="Line width" value={st().width} options={WIDTHS.map((w) => ({ value: w, label: `${w} px` }))} onChange={(width) => e.setStyle({ width })} />
        <Select label="Line style" value={st().dash} options={DASHES} onChange={(dash) => e.setStyle({ dash })} />
      </Row>
      <Show when={tool?.fillable || levels}>
        <Row label="Background">
          <Switch label="Background" checked={!!st().fill} onChange={(fill) => e.setStyle({ fill })} />
          <ColorPicker
            label="Background colour"
            value={st().fillColor || st().color}
            disabled={!st().fill}
            opacity={st().fillAlpha ?? defaultFillAlpha(tool)}
            onChange={(fillColor) => e.setStyle({ fillColor })}
            onOpacity={(fillAlpha) => e.setStyle({ fillAlpha })}
          />
        </Row>
      </Show>
      <Show when={feat("extend") && !levels}>
        <Row label="Extend">
          <Select label="Extend the line" value={extensionValue(e.live())} options={EXTENDS} onChange={(v) => e.setStyle(extensionStyle(v))} />
        </Row>
      </Show>
      <Show when={feat("ends")}>
        <Row label="Line ends">
          <Select label="Left end" value={!!st().leftEnd} options={ENDS} onChange={(leftEnd) => e.setStyle({ leftEnd })} />
          <Select label="Right end" value={st().rightEnd ?? (type() === "arrow" || type() === "path")} options={ENDS} onChange={(rightEnd) => e.setStyle({ rightEnd })} />
        </Row>
      </Show>
      <Show when={feat("mid")}>
        <Row label="Middle point">
          <Switch label="Middle point" checked={!!st().midPoint} onChange={(midPoint) => e.setStyle({ midPoint })} />
        </Row>
      </Show>
      <Show when={feat("priceLabels")}>
        <Row label="Price labels">
          <Switch label="Price labels" checked={!!st().priceLabels} onChange={(priceLabels) => e.setStyle({ priceLabels })} />
        </Row>
      </Show>
      <Show when={tool?.labels && !levels}>
        <Row label={labelsName()}>
          <Switch label={labelsName()} checked={st().labels !== false} onChange={(labels) => e.setStyle({ labels })} />
        </Row>
      </Show>
      <Show when={tool?.ink && !tool?.hasText && !tool?.caption}>
        <FontRow edit={e} label="Label" colourLabel="Label colour" sizeLabel="Label size" />
      </Show>
      <OptionRows edit={e} inputs={false} />
      <Show when={feat("stats") && (tool?.statKeys?.length ?? 0) > 0}>
        <h3 class="settings-section">Info</h3>
        <div class="stat-keys">
          <For each={tool!.statKeys}>
            {(k) => (
              <label class="check-row">
                <input
                  type="checkbox"
                  checked={shownStats().includes(k)}
                  onChange={(ev) => {
                    const on = ev.currentTarget.checked;
                    const now = new Set(shownStats());
                    if (on) now.add(k);
                    else now.delete(k);
                    e.setStyle({ stats: tool!.statKeys!.filter((x) => now.has(x)) });
                  }}
                />
                {statNames[k] ?? k}
              </label>
            )}
          </For>
        </div>
        <Row label="Stats position">
          <Select label="Stats position" value={st().statsPos ?? "right"} options={SIDES} onChange={(statsPos) => e.setStyle({ statsPos })} />
        </Row>
        <Row label="Always show stats">
          <Switch label="Always show stats" checked={st().statsAlways ?? !!tool?.statsAlways} onChange={(statsAlways) => e.setStyle({ statsAlways })} />
        </Row>
        <p class="settings-note">Without "always", the figures show while the drawing is selected.</p>
      </Show>
      <Show when={levels}>
        <Row label="Trend line">
          <Switch label="Trend line" checked={st().trendLine !== false} onChange={(trendLine) => e.setStyle({ trendLine })} />
        </Row>
        <Row label="Extend">
          <Select label="Extend the level lines" value={extensionValue(e.live())} options={EXTENDS} onChange={(v) => e.setStyle(extensionStyle(v))} />
        </Row>
        <LevelRows edit={e} />
      </Show>
    </>
  );
}

export function TextTab(props: { edit: DialogEdit }) {
  const e = props.edit;
  const tool = e.tool;
  const st = () => e.live().style;
  const feat = (f: string) => !!tool?.feat?.includes(f);
  const type = () => e.live().type;
  const middleFirst = () => ["rect", "ellipse", "circle"].includes(type());
  return (
    <>
      <textarea
        class="settings-text"
        rows={4}
        spellcheck={false}
        aria-label="Text"
        placeholder={tool?.caption ? "Text shown along the drawing" : "Text"}
        value={st().text}
        onInput={(ev) => e.setStyle({ text: ev.currentTarget.value })}
      />
      <FontRow edit={e} label="Text" colourLabel="Text colour" sizeLabel="Text size" />
      <Show when={tool?.caption}>
        <Row label="Text alignment">
          <Select
            label="Above, on or below"
            value={st().alignV ?? (middleFirst() ? "middle" : "top")}
            options={[
              { value: "top" as const, label: "Top" },
              { value: "middle" as const, label: "Middle" },
              { value: "bottom" as const, label: "Bottom" },
            ]}
            onChange={(alignV) => e.setStyle({ alignV })}
          />
          <Select label="Left, centre or right" value={st().alignH ?? "center"} options={SIDES} onChange={(alignH) => e.setStyle({ alignH })} />
        </Row>
      </Show>
      <Show when={feat("box")}>
        <Row label="Background">
          <Switch label="Background" checked={!!st().box} onChange={(box) => e.setStyle({ box })} />
          <ColorPicker
            label="Background colour"
            value={st().fillColor || st().color}
            disabled={!st().box}
            opacity={st().fillAlpha ?? 0.14}
            onChange={(fillColor) => e.setStyle({ fillColor })}
            onOpacity={(fillAlpha) => e.setStyle({ fillAlpha })}
          />
        </Row>
      </Show>
      <Show when={feat("box") || feat("border") || type() === "pricelabel"}>
        <Row label="Border">
          <Switch label="Border" checked={!!st().border} onChange={(border) => e.setStyle({ border })} />
          <ColorPicker label="Border colour" value={st().borderColor || st().color} disabled={!st().border} onChange={(borderColor) => e.setStyle({ borderColor })} />
        </Row>
      </Show>
      <Show when={feat("wrap")}>
        <Row label="Text wrap">
          <Switch label="Text wrap" checked={!!st().wrap} onChange={(wrap) => e.setStyle({ wrap })} />
        </Row>
      </Show>
    </>
  );
}

const POSITION_POINTS = ["Entry", "Right edge", "Target", "Stop"];

export function CoordinatesTab(props: { edit: DialogEdit }) {
  const e = props.edit;
  const s = e.state;
  const shiftAt = (t: number) => s.selectionShift(s.activeSelection(), t);
  const rowLabel = (i: number) => (e.tool?.position ? (POSITION_POINTS[i] ?? `Point ${i + 1}`) : `Point ${i + 1}`);
  return (
    <>
      <div class="coords-grid">
        <span />
        <span>Price</span>
        <span>Time ({zoneLabel(s.timeZone())})</span>
        <For each={e.live().points}>
          {(p, i) => (
            <>
              <span class="coords-label">{rowLabel(i())}</span>
              <NumberInput
                label={`Price of point ${i() + 1}`}
                value={p.p}
                onChange={(v) =>
                  e.change((d) => {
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
                  e.change((d) => {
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
    </>
  );
}
