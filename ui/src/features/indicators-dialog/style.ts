// How the settings dialog changes an indicator's style, apart from the DOM. A style holds only
// what the user changed, so every edit drops the members that went back to "unset" and an
// empty style is no style at all.

import { visibleOnTimeframe } from "../../engine/drawings/model";
import type { IndicatorDef, IndicatorParam, IndicatorStyle, LevelStyle, OutputStyle, VisibilityMap } from "../../engine/indicators/types";

const dropUnset = <T extends object>(o: T): T => {
  for (const k of Object.keys(o) as (keyof T)[]) if (o[k] === undefined) delete o[k];
  return o;
};

/** The style with `change` merged in; unset members removed; undefined when nothing is left. */
export function mergeStyle(style: IndicatorStyle | undefined, change: Partial<IndicatorStyle>): IndicatorStyle | undefined {
  const next = dropUnset({ ...(style ?? {}), ...change });
  return Object.keys(next).length === 0 ? undefined : next;
}

/**
 * The `outputs` member after one output changed: one entry per output of the definition, the
 * earlier overrides kept and the changed one merged; absent when every entry is empty.
 */
export function withOutputStyle(def: IndicatorDef, style: IndicatorStyle | undefined, index: number, change: Partial<OutputStyle>): IndicatorStyle | undefined {
  const old = style?.outputs ?? [];
  const outputs = def.outputs.map((_, i) => {
    const entry = dropUnset({ ...(old[i] ?? {}), ...(i === index ? change : {}) });
    return Object.keys(entry).length === 0 ? null : entry;
  });
  return mergeStyle(style, { outputs: outputs.every((o) => o === null) ? undefined : outputs });
}

/** The levels the dialog lists: the style's own, else the definition's. */
export function levelsOf(def: IndicatorDef, style: IndicatorStyle | undefined): LevelStyle[] {
  return (style?.levels ?? (def.levels ?? []).map((v) => ({ v }))).map((l) => ({ ...l }));
}

/** Whether an input's typed value is kept as it is or rounded to a whole number. */
export function inputNumber(p: IndicatorParam, v: number): number {
  return p.step !== undefined && p.step < 1 ? v : Math.round(v);
}

/** True when the visibility hides the indicator on bars of that many seconds. */
export function hiddenOnTimeframe(vis: VisibilityMap | undefined, seconds: number): boolean {
  return !visibleOnTimeframe({ vis }, seconds);
}

/** The precision choices: "Default" (-1) and 0 to 8 decimals. */
export const precisionChoices = [
  { value: -1, label: "Default" },
  ...Array.from({ length: 9 }, (_, n) => ({ value: n, label: `${n} ${n === 1 ? "decimal" : "decimals"}` })),
];
