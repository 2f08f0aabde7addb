// What the time controls do to the active chart.

import type { TimeControlsState } from "./state";
import type { Timeframe } from "../../engine/timeframes";
import { isOwnTimeframe, presetSpan, type RangePreset } from "./choices";

type ChartState = Pick<TimeControlsState, "activeSelection" | "activeChart" | "activeController" | "openSelection" | "rememberTimeframe">;

/**
 * A range preset: a chart already on the preset's timeframe only shows the span; any other opens
 * that timeframe and applies the span once its bars have loaded.
 */
export function applyRangePreset(s: ChartState, preset: RangePreset, nowSec: number): void {
  const sel = s.activeSelection();
  if (!sel) return;
  const span = presetSpan(preset, nowSec);
  const ctl = s.activeController();
  if (sel.tf === preset.tf && ctl) {
    ctl.showSpan(span);
    return;
  }
  s.activeChart().setSpan(span);
  s.openSelection({ ...sel, tf: preset.tf });
}

/** A timeframe typed in the interval dialog: remembered when the menu does not already list it. */
export function useTypedTimeframe(s: ChartState, code: Timeframe): void {
  const sel = s.activeSelection();
  if (!sel) return;
  if (isOwnTimeframe(code)) s.rememberTimeframe(code);
  s.openSelection({ ...sel, tf: code });
}
