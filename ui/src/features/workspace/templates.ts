// Chart templates: named sets of chart type, indicators, scripts and terminal indicators,
// shared by every window and kept sorted by name.

import type { LocalStore, StoredValue } from "../../core/storage";
import type { ChartTemplate } from "../../engine/workspace/types";
import { readChartState } from "./stored";

export const TEMPLATES_KEY = "zentavira.templates.v1";

const byName = (a: ChartTemplate, b: ChartTemplate) => a.name.localeCompare(b.name);

/** The readable templates of a stored list, one per name, sorted. */
export function readTemplates(v: unknown): ChartTemplate[] {
  if (!Array.isArray(v)) return [];
  const seen = new Set<string>();
  const out: ChartTemplate[] = [];
  for (const t of v) {
    if (!t || typeof t !== "object" || typeof (t as { name?: unknown }).name !== "string") continue;
    const name = (t as { name: string }).name;
    if (seen.has(name)) continue;
    seen.add(name);
    const c = readChartState(t);
    out.push({ name, chartType: c.chartType, indicators: c.indicators, scripts: c.scripts, mt5: c.mt5 });
  }
  return out.sort(byName);
}

export function templatesStore(store: LocalStore): StoredValue<unknown> {
  return store.value<unknown>(TEMPLATES_KEY, () => []);
}

/** The list with `template` in place of any of the same name. */
export function withTemplate(stored: unknown, template: ChartTemplate): ChartTemplate[] {
  return [...readTemplates(stored).filter((t) => t.name !== template.name), template].sort(byName);
}

export function withoutTemplate(stored: unknown, name: string): ChartTemplate[] {
  return readTemplates(stored).filter((t) => t.name !== name);
}
