// The user's saved per-indicator defaults ("Save as default"): read on first use, held in
// memory, and written back whole after every change.

import type { LocalStore } from "../../core/storage";
import { baseParams } from "./registry";
import type { IndicatorDef, IndicatorParams, IndicatorStyle } from "./types";

export const INDICATOR_DEFAULTS_KEY = "zentavira.indicator-defaults.v1";

export interface IndicatorDefaultEntry {
  params?: IndicatorParams;
  style?: IndicatorStyle;
}

export type IndicatorDefaults = Record<string, IndicatorDefaultEntry>;

const isObject = (v: unknown): v is IndicatorDefaults => typeof v === "object" && v !== null && !Array.isArray(v);

export interface IndicatorDefaultsState {
  /** Reads the stored defaults again (as a new page would). */
  reload(): void;
  /** The definition's base inputs overlaid by the saved ones. */
  params(def: IndicatorDef): IndicatorParams;
  /** A copy of the saved style, or undefined. */
  style(def: IndicatorDef): IndicatorStyle | undefined;
  /** Stores a deep copy; null deletes the entry. A failed write keeps the value in memory. */
  save(id: string, value: IndicatorDefaultEntry | null): void;
  has(id: string): boolean;
}

export function createIndicatorDefaults(store: LocalStore): IndicatorDefaultsState {
  let defaults: IndicatorDefaults | undefined;

  const current = (): IndicatorDefaults => {
    if (!defaults) defaults = store.readJson(INDICATOR_DEFAULTS_KEY, () => ({}), isObject);
    return defaults;
  };

  const entry = (id: string): IndicatorDefaultEntry | undefined => {
    const e = current()[id];
    return isObject(e) ? e : undefined;
  };

  return {
    reload() {
      defaults = undefined;
      current();
    },
    params(def) {
      const out = baseParams(def);
      const saved = entry(def.id)?.params;
      if (isObject(saved)) {
        for (const [k, v] of Object.entries(saved)) if (typeof v === "number") out[k] = v;
      }
      return out;
    },
    style(def) {
      const style = entry(def.id)?.style;
      return style === undefined ? undefined : (JSON.parse(JSON.stringify(style)) as IndicatorStyle);
    },
    save(id, value) {
      const all = current();
      if (value === null) delete all[id];
      else all[id] = JSON.parse(JSON.stringify(value)) as IndicatorDefaultEntry;
      store.writeJson(INDICATOR_DEFAULTS_KEY, all);
    },
    has(id) {
      return Object.prototype.hasOwnProperty.call(current(), id);
    },
  };
}
