// The user's saved per-indicator defaults ("Save as default"), shared by every window. A save
// changes only its own entry of the newest stored object, and other windows' saves are
// followed through the storage event.

import { StoredValue } from "../../core/storage";
import { baseParams } from "./registry";
import type { IndicatorDef, IndicatorParams, IndicatorStyle } from "./types";

export const INDICATOR_DEFAULTS_KEY = "zentavira.indicator-defaults.v1";

export interface IndicatorDefaultEntry {
  params?: IndicatorParams;
  style?: IndicatorStyle;
}

export type IndicatorDefaults = Record<string, IndicatorDefaultEntry>;

const isObject = (v: unknown): v is IndicatorDefaults => typeof v === "object" && v !== null && !Array.isArray(v);

let stored: StoredValue<IndicatorDefaults> | undefined;

function current(): IndicatorDefaults {
  stored ??= new StoredValue<IndicatorDefaults>(INDICATOR_DEFAULTS_KEY, () => ({}), isObject);
  return stored.get();
}

/** Reads the stored defaults again (page start; tests that swap the storage). */
export function loadIndicatorDefaults(): void {
  stored?.close();
  stored = undefined;
  current();
}

function entry(id: string): IndicatorDefaultEntry | undefined {
  const e = current()[id];
  return isObject(e) ? e : undefined;
}

export function defaultParams(def: IndicatorDef): IndicatorParams {
  const out = baseParams(def);
  const saved = entry(def.id)?.params;
  if (isObject(saved)) {
    for (const [k, v] of Object.entries(saved)) if (typeof v === "number") out[k] = v;
  }
  return out;
}

export function defaultStyle(def: IndicatorDef): IndicatorStyle | undefined {
  const style = entry(def.id)?.style;
  return style === undefined ? undefined : (JSON.parse(JSON.stringify(style)) as IndicatorStyle);
}

/** Stores a deep copy; null deletes the entry. A failed write keeps the value in memory. */
export function saveIndicatorDefaults(id: string, value: IndicatorDefaultEntry | null): void {
  current();
  stored!.update((fresh) => {
    const next = { ...fresh };
    if (value === null) delete next[id];
    else next[id] = JSON.parse(JSON.stringify(value)) as IndicatorDefaultEntry;
    return next;
  });
}

export function hasIndicatorDefaults(id: string): boolean {
  return Object.prototype.hasOwnProperty.call(current(), id);
}
