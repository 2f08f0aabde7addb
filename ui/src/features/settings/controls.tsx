// The dialog's rows and small controls: switch rows, control rows, text and number fields that
// write on their change event, colour pickers, and pressed-state button pairs.

import { For, Show, type JSX } from "solid-js";
import { ColorPicker as KitColorPicker, Icon, Switch } from "../../kit";

export function Heading(props: { children: JSX.Element }) {
  return <h3 class="set-heading">{props.children}</h3>;
}

export function Note(props: { children: JSX.Element; class?: string }) {
  return <p class={props.class ? `set-note ${props.class}` : "set-note"}>{props.children}</p>;
}

export function SwitchRow(props: { label: string; hint?: string; checked: boolean; onChange: (on: boolean) => void; disabled?: boolean }) {
  return (
    <label class="set-row set-switch" classList={{ disabled: !!props.disabled }}>
      <span class="set-text">
        <span class="set-label">{props.label}</span>
        <Show when={props.hint}>
          <span class="set-hint">{props.hint}</span>
        </Show>
      </span>
      <Switch label={props.label} checked={props.checked} disabled={props.disabled} onChange={(on) => props.onChange(on)} />
    </label>
  );
}

export function ControlRow(props: { label: string; hint?: JSX.Element; children: JSX.Element; bad?: boolean; good?: boolean }) {
  return (
    <div class="set-row" role="group" aria-label={props.label}>
      <span class="set-text">
        <span class="set-label">{props.label}</span>
        <Show when={props.hint}>
          <span class="set-hint" classList={{ bad: !!props.bad, good: !!props.good }}>
            {props.hint}
          </span>
        </Show>
      </span>
      <span class="set-control">{props.children}</span>
    </div>
  );
}

/** A text field that writes when it loses focus or on Enter; the field shows `value` again afterwards. */
export function TextField(props: {
  label: string;
  value: string;
  onCommit: (text: string) => void;
  placeholder?: string;
  type?: "text" | "password";
  disabled?: boolean;
  keepBlanks?: boolean;
  width?: number;
}) {
  let input!: HTMLInputElement;
  return (
    <input
      ref={input}
      class="set-input"
      type={props.type ?? "text"}
      aria-label={props.label}
      placeholder={props.placeholder}
      value={props.value}
      disabled={props.disabled}
      autocomplete="off"
      spellcheck={false}
      style={props.width ? { width: `${props.width}px` } : undefined}
      onChange={(e) => {
        const raw = e.currentTarget.value;
        props.onCommit(props.keepBlanks ? raw : raw.trim());
        input.value = props.value;
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter") input.blur();
      }}
    />
  );
}

/** Parses a number typed with a point or a comma; NaN for anything else. */
export function parseNumber(text: string): number {
  const t = text.trim().replace(",", ".");
  if (!/^[-+]?(\d+\.?\d*|\.\d+)$/.test(t)) return Number.NaN;
  return Number(t);
}

/** A number field: a value is taken only while it is a number within the range. */
export function NumberInput(props: { label: string; value: number; min: number; max: number; whole?: boolean; onChange: (v: number) => void }) {
  let input!: HTMLInputElement;
  const take = (text: string) => {
    let v = parseNumber(text);
    if (props.whole) v = Math.round(v);
    if (Number.isFinite(v) && v >= props.min && v <= props.max) props.onChange(v);
  };
  return (
    <input
      ref={input}
      class="set-input set-number"
      inputmode="decimal"
      aria-label={props.label}
      value={String(props.value)}
      onInput={(e) => take(e.currentTarget.value)}
      onChange={() => (input.value = String(props.value))}
      onKeyDown={(e) => {
        if (e.key === "Enter") input.blur();
      }}
    />
  );
}

/** Writes a colour as "#rrggbb" (a theme property may give the short "#rgb" form). */
export function longColor(c: string): string {
  const t = c.trim().toLowerCase();
  return /^#[0-9a-f]{3}$/.test(t) ? `#${[...t.slice(1)].map((d) => d + d).join("")}` : t;
}

export function ColorPicker(props: { label: string; value: string; onChange: (color: string) => void }) {
  return (
    <span class="set-color">
      <KitColorPicker label={props.label} value={longColor(props.value)} onChange={(c) => props.onChange(c.toLowerCase())} />
    </span>
  );
}

export function LinkButton(props: { children: JSX.Element; onClick: () => void; disabled?: boolean }) {
  return (
    <button type="button" class="set-link" disabled={props.disabled} onClick={() => props.onClick()}>
      {props.children}
    </button>
  );
}

export function Pressed<T>(props: { label: string; value: T; options: { value: T; label: string; icon?: string }[]; onChange: (v: T) => void }) {
  return (
    <span class="set-pressed" role="group" aria-label={props.label}>
      <For each={props.options}>
        {(o) => (
          <button type="button" aria-pressed={props.value === o.value} onClick={() => props.onChange(o.value)}>
            <Show when={o.icon}>
              <Icon name={o.icon!} size={16} />
            </Show>
            {o.label}
          </button>
        )}
      </For>
    </span>
  );
}

/** A plain choice list; values are kept as their texts in the element and mapped back. */
export function Choice<T>(props: { label: string; value: T; options: { value: T; label: string }[]; onChange: (v: T) => void }) {
  const index = () => props.options.findIndex((o) => o.value === props.value);
  return (
    <select class="set-select" aria-label={props.label} value={String(index())} onChange={(e) => props.onChange(props.options[Number(e.currentTarget.value)]!.value)}>
      <For each={props.options}>{(o, i) => <option value={String(i())} selected={i() === index()}>{o.label}</option>}</For>
    </select>
  );
}
