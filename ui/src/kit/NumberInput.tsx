// A number field that takes a comma or a point as the decimal mark. What the user types is
// handed on only when it is a number within bounds; leaving the field shows the value again.

import { createEffect, createSignal } from "solid-js";

/** The value as the field writes it: at most 8 decimals, no trailing zeros. */
export function numberText(v: number | null | undefined): string {
  if (v === null || v === undefined || !Number.isFinite(v)) return "";
  return String(Number(v.toFixed(8)));
}

/** The number a typed text stands for, or null when it is not one within bounds. */
export function readNumber(text: string, min?: number, max?: number): number | null {
  const t = text.trim().replace(",", ".");
  if (t === "") return null;
  const n = Number(t);
  if (!Number.isFinite(n)) return null;
  if (min !== undefined && n < min) return null;
  if (max !== undefined && n > max) return null;
  return n;
}

export interface NumberInputProps {
  value: number | null | undefined;
  onChange(value: number): void;
  label: string;
  placeholder?: string;
  min?: number;
  max?: number;
  disabled?: boolean;
}

export function NumberInput(props: NumberInputProps) {
  let input!: HTMLInputElement;
  const [focused, setFocused] = createSignal(false);
  createEffect(() => {
    const text = numberText(props.value);
    if (!focused()) input.value = text;
  });
  return (
    <input
      ref={input}
      type="text"
      inputMode="decimal"
      class="number-input"
      aria-label={props.label}
      placeholder={props.placeholder}
      disabled={props.disabled}
      spellcheck={false}
      onFocus={() => setFocused(true)}
      onBlur={() => {
        setFocused(false);
        input.value = numberText(props.value);
      }}
      onInput={(ev) => {
        const n = readNumber(ev.currentTarget.value, props.min, props.max);
        if (n !== null) props.onChange(n);
      }}
    />
  );
}
