// A script's result as an indicator definition, so a chart draws a script like a built-in.

import type { IndicatorDef, OutputKind, Series } from "../../engine/indicators/types";
import type { ScriptResult } from "../../engine/scripts/types";

export type { ScriptInstance } from "../../engine/workspace/types";

const KINDS: readonly OutputKind[] = ["line", "step", "area", "hist", "dots"];

/** The definition a chart registers for a script's result; null when the script plotted nothing. */
export function scriptIndicatorDef(uid: string, scriptName: string, result: ScriptResult): IndicatorDef | null {
  if (result.plots.length === 0) return null;
  const name = result.name || scriptName;
  const plots = result.plots;
  return {
    id: `script:${uid}`,
    name,
    short: name,
    overlay: result.overlay,
    params: [],
    ...(result.overlay ? {} : { digits: 2 }),
    levels: [...result.levels],
    outputs: plots.map((p) => ({
      label: p.title,
      color: p.color,
      kind: (KINDS as readonly string[]).includes(p.kind) ? (p.kind as OutputKind) : "line",
      colorBy: "sign" as const,
    })),
    compute: (bars) =>
      plots.map((p): Series => {
        if (p.data.length === bars.length) return p.data;
        const out = new Float64Array(bars.length).fill(NaN);
        out.set(p.data.subarray(0, Math.min(p.data.length, bars.length)));
        return out;
      }),
  };
}
