// Legend texts: the short name followed by the input values that tell two instances apart.

import { timeframeInfo, type Timeframe } from "../timeframes";
import type { IndicatorDef, IndicatorParams } from "./types";

export function inputsCaption(def: IndicatorDef, params: IndicatorParams): string {
  const values: string[] = [];
  for (const input of def.params) {
    const raw = params[input.key];
    const v = typeof raw === "number" ? raw : input.def;
    if (input.key === "source") {
      values.push((input.options?.[v] ?? "").toLowerCase());
      continue;
    }
    // Choices such as an average type would only clutter the legend.
    if (input.options) continue;
    if (input.key === "smooth" && v === 0) continue;
    values.push(String(v));
  }
  return values.length ? `${def.short} ${values.join(" ")}` : def.short;
}

/** With the timeframe's short label when the instance is computed on a timeframe of its own. */
export function indicatorCaption(def: IndicatorDef, params: IndicatorParams, tf?: Timeframe): string {
  const text = inputsCaption(def, params);
  return tf === undefined ? text : `${text}, ${timeframeInfo(tf).label}`;
}
