// The page's chart preferences as a reactive value over the stored object (prefs.ts reads and
// shapes them without Solid, for the window's first look). A change is applied to the newest
// stored object and the other windows follow it through the storage event, so two windows
// changing different preferences both keep their change.

import { createSignal, type Accessor } from "solid-js";
import type { LocalStore } from "../../core/storage";
import { CHART_PREFS_KEY, DEFAULT_CHART_PREFS, type ChartPrefs } from "./prefs";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export interface ChartPrefsState {
  /** The reactive value every chart reads. */
  prefs: Accessor<ChartPrefs>;
  set(patch: Partial<ChartPrefs>): void;
  reset(): void;
  /** Whether anything differs from the defaults. */
  changed(): boolean;
}

/** The page's chart preferences over `store`: each change is applied to the newest stored object. */
export function createChartPrefs(store: LocalStore): ChartPrefsState {
  const withDefaults = (v: Record<string, unknown>) => ({ ...DEFAULT_CHART_PREFS, ...v }) as ChartPrefs;
  const stored = store.value<Record<string, unknown>>(CHART_PREFS_KEY, () => ({}), isObject);
  const [prefs, publish] = createSignal<ChartPrefs>(withDefaults(stored.get()));
  stored.subscribe((v) => publish(withDefaults(v)));
  return {
    prefs,
    set: (patch) => void stored.update((fresh) => ({ ...withDefaults(fresh), ...patch })),
    reset: () => stored.replace({ ...DEFAULT_CHART_PREFS }),
    changed: () => JSON.stringify(prefs()) !== JSON.stringify(DEFAULT_CHART_PREFS),
  };
}
