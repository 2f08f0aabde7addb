// The user's saved per-indicator defaults ("Save as default"): read once when the page starts,
// held in memory, and written back whole after every change.

import { readJson, writeJson } from "../../core/storage";
import { baseParams } from "./registry";
import type { IndicatorDef, IndicatorParams, IndicatorStyle } from "./types";

export const INDICATOR_DEFAULTS_KEY = "zentavira.indicator-defaults.v1";

export interface IndicatorDefaultEntry {
  params?: IndicatorParams;
  style?: IndicatorStyle;
}

export type IndicatorDefaults = Record<string, IndicatorDefaultEntry>;

const isObject = (v: unknown): v is IndicatorDefaults => typeof v === "object" && v !== null && !Array.isArray(v);

let defaults: IndicatorDefaults | undefined;

function current(): IndicatorDefaults {
  if (!defaults) defaults = readJson(INDICATOR_DEFAULTS_KEY, () => ({}), isObject);
  return defaults;
}

/** Reads the stored defaults again (page start; tests that swap the storage). */
export function loadIndicatorDefaults(): void {
  defaults = undefined;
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
  const all = current();
  if (value === null) delete all[id];
  else all[id] = JSON.parse(JSON.stringify(value)) as IndicatorDefaultEntry;
  writeJson(INDICATOR_DEFAULTS_KEY, all);
}

export function hasIndicatorDefaults(id: string): boolean {
  return Object.prototype.hasOwnProperty.call(current(), id);
}
