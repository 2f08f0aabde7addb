// Input factories and the reading of a params object. An instance saved before an input existed
// lacks its key, so every read falls back to the input's default.

import type { IndicatorParam, IndicatorParams } from "./types";
import { AVERAGE_TYPES } from "./types";

export function param(key: string, label: string, def: number, min = 1, max = 1000, step?: number): IndicatorParam {
  const p: IndicatorParam = { key, label, def, min, max };
  if (step !== undefined) p.step = step;
  return p;
}

export function averageParam(key: string, label: string, def: number): IndicatorParam {
  return { key, label, def, min: 0, max: 5, options: AVERAGE_TYPES };
}

export function num(params: IndicatorParams, key: string, def: number): number {
  const v = params[key];
  return typeof v === "number" && Number.isFinite(v) ? v : def;
}

/** A window length: a whole number of at least 1. */
export function whole(params: IndicatorParams, key: string, def: number): number {
  return Math.max(1, Math.floor(num(params, key, def)));
}
