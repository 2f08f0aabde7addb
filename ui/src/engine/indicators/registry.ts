// The built-in indicator list and the registry of definitions made while the page runs
// (script results, terminal indicators).

import { coreIndicators } from "./core";
import { mathsKit } from "./kit";
import { buildMoreIndicators } from "./more";
import type { IndicatorDef, IndicatorParams } from "./types";

export const builtinIndicators: readonly IndicatorDef[] = Object.freeze([...coreIndicators, ...buildMoreIndicators(mathsKit)]);

const builtinById = new Map(builtinIndicators.map((d) => [d.id, d]));

/** A built-in definition by id. */
export function indicatorDef(id: string): IndicatorDef | undefined {
  return builtinById.get(id);
}

/** How a chart finds the definition of an instance. */
export type IndicatorLookup = (id: string) => IndicatorDef | undefined;

export interface IndicatorRegistry {
  /** Run-time definitions by id; an entry is replaced when recomputed and never removed. */
  readonly registered: ReadonlyMap<string, IndicatorDef>;
  register(def: IndicatorDef): void;
  /** A registered definition wins over a built-in one of the same id. */
  lookup: IndicatorLookup;
}

/** The page's registry of definitions made while it runs; start-up builds one. */
export function createIndicatorRegistry(): IndicatorRegistry {
  const registered = new Map<string, IndicatorDef>();
  return {
    registered,
    register: (def) => void registered.set(def.id, def),
    lookup: (id) => registered.get(id) ?? builtinById.get(id),
  };
}

export function baseParams(def: IndicatorDef): IndicatorParams {
  const out: IndicatorParams = {};
  for (const p of def.params) out[p.key] = p.def;
  return out;
}

/**
 * A new instance id: the definition id, "-", the time in base 36 and four random base-36
 * characters. The clock and the random source can be handed in (tests).
 */
export function newIndicatorUid(defId: string, now: number = Date.now(), random: () => number = Math.random): string {
  let tail = "";
  for (let i = 0; i < 4; i++) tail += Math.floor(random() * 36).toString(36);
  return `${defId}-${now.toString(36)}${tail}`;
}
