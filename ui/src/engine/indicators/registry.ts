// The built-in indicator list and the registry of definitions made while the page runs
// (script results, terminal indicators).

import { coreIndicators } from "./core";
import { mathsKit } from "./kit";
import { buildMoreIndicators } from "./more";
import type { IndicatorDef, IndicatorParams } from "./types";

export const builtinIndicators: readonly IndicatorDef[] = Object.freeze([...coreIndicators, ...buildMoreIndicators(mathsKit)]);

const builtinById = new Map(builtinIndicators.map((d) => [d.id, d]));

/** Run-time definitions by id; an entry is replaced when recomputed and never removed. */
export const registeredIndicators = new Map<string, IndicatorDef>();

export function registerIndicatorDef(def: IndicatorDef): void {
  registeredIndicators.set(def.id, def);
}

/** A registered definition wins over a built-in one of the same id. */
export function indicatorDef(id: string): IndicatorDef | undefined {
  return registeredIndicators.get(id) ?? builtinById.get(id);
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
