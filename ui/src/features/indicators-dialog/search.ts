// Which built-in indicators a query finds, apart from the DOM.

import type { IndicatorDef } from "../../engine/indicators/types";

/** Entries whose name or short name contains the query (trimmed, any case), in list order. */
export function findIndicators(list: readonly IndicatorDef[], text: string): IndicatorDef[] {
  const q = text.trim().toLowerCase();
  if (!q) return [...list];
  return list.filter((d) => d.name.toLowerCase().includes(q) || d.short.toLowerCase().includes(q));
}

/** A typed input value, clamped to the input's bounds; null when it is not a finite number. */
export function inputValue(text: string, min: number, max: number): number | null {
  const v = Number(text.trim().replace(",", "."));
  if (text.trim() === "" || !Number.isFinite(v)) return null;
  return Math.min(max, Math.max(min, v));
}
