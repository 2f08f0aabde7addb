// The order ticket's arithmetic, apart from the DOM.

import type { SymbolSpec } from "../../engine/markets/types";

/** A field's number: trimmed, a comma read as the point; anything not a finite number above 0 is empty. */
export function readField(text: string): number | null {
  const v = Number(text.trim().replace(",", "."));
  return text.trim() !== "" && Number.isFinite(v) && v > 0 ? v : null;
}

/** Decimals a volume step needs: 0.01 needs 2, 0.5 needs 1, 1 needs 0. */
export function stepDecimals(step: number): number {
  return Math.max(0, Math.ceil(-Math.log10(step) - 1e-9));
}

/**
 * The volume text after one press of "-" (dir -1) or "+" (dir 1). Stepping down holds at the
 * symbol's minimum, and stepping up holds at its maximum, so the field never offers a volume
 * the symbol refuses.
 */
export function stepVolume(text: string, dir: 1 | -1, spec: Pick<SymbolSpec, "volMin" | "volMax" | "volStep"> | undefined): string {
  const step = spec && spec.volStep > 0 ? spec.volStep : 0.01;
  const min = spec && spec.volMin > 0 ? spec.volMin : step;
  const current = readField(text) ?? 0;
  let v = Math.max(min, current + dir * step);
  if (spec && spec.volMax > 0) v = Math.min(v, spec.volMax);
  return v.toFixed(stepDecimals(step));
}

/** A signed amount with two decimals: "+12.50", "-3.00". */
export function signedMoney(v: number): string {
  return `${v >= 0 ? "+" : "-"}${Math.abs(v).toFixed(2)}`;
}

/** An amount in the user's locale with exactly two decimals. */
export function money(v: number, locale?: string): string {
  return v.toLocaleString(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

export const reasonText: Record<string, string> = { sl: "stop loss", tp: "take profit", stopout: "stopped out" };
