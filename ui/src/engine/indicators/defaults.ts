// The user's saved per-indicator defaults ("Save as default"), shared by every window. A save
// changes only its own entry of the newest stored object, and other windows' saves are
// followed through the storage event.

import type { LocalStore, StoredValue } from "../../core/storage";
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
  let stored: StoredValue<IndicatorDefaults> | undefined;

  const value = (): StoredValue<IndicatorDefaults> => {
    stored ??= store.value<IndicatorDefaults>(INDICATOR_DEFAULTS_KEY, () => ({}), isObject);
    return stored;
  };
  const current = (): IndicatorDefaults => value().get();

  const entry = (id: string): IndicatorDefaultEntry | undefined => {
    const e = current()[id];
    return isObject(e) ? e : undefined;
  };

  return {
    reload() {
      stored?.close();
      stored = undefined;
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
    save(id, saved) {
      const copy = saved === null ? null : (JSON.parse(JSON.stringify(saved)) as IndicatorDefaultEntry);
      value().update((fresh) => {
        const next = { ...fresh };
        if (copy === null) delete next[id];
        else next[id] = copy;
        return next;
      });
    },
    has(id) {
      return Object.prototype.hasOwnProperty.call(current(), id);
    },
  };
}
