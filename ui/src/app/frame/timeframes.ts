// Which timeframes the top bar offers, and what choosing one does to the active chart.
import {
  defaultTimeframes,
  isNativeTimeframe,
  secondTimeframes,
  timeframeTable,
  type Timeframe,
  type TimeframeInfo,
} from "../../engine/timeframes";
import type { ChartSelection } from "../../engine/workspace/types";

const HOUR = 3600;
const DAY = 86_400;

/** The quick buttons: the usual set, plus the active chart's timeframe when it is not one of them. */
export function quickTimeframes(active: Timeframe | null | undefined): Timeframe[] {
  const out = [...defaultTimeframes];
  if (active != null && !out.includes(active)) out.push(active);
  return out;
}

export interface TimeframeGroup {
  title: string;
  codes: Timeframe[];
}

/** The menu's groups; "Your own" only when there are own timeframes. */
export function timeframeGroups(own: readonly Timeframe[]): TimeframeGroup[] {
  const within = (lo: number, hi: number) => timeframeTable.filter((t: TimeframeInfo) => t.seconds >= lo && t.seconds < hi).map((t) => t.code);
  const groups: TimeframeGroup[] = [
    { title: "Seconds (built from ticks)", codes: [...secondTimeframes] },
    { title: "Minutes", codes: within(0, HOUR) },
    { title: "Hours", codes: within(HOUR, DAY) },
    { title: "Days and longer", codes: within(DAY, Infinity) },
  ];
  if (own.length > 0) groups.push({ title: "Your own", codes: [...own] });
  return groups;
}

/** Own timeframes are the ones neither the terminal nor the preset seconds know. */
export function isOwnTimeframe(code: Timeframe): boolean {
  return !isNativeTimeframe(code) && !secondTimeframes.includes(code);
}

export interface TimeframeChoiceDeps {
  activeSelection: () => ChartSelection | null;
  openSelection: (s: ChartSelection) => void;
  rememberTimeframe: (code: Timeframe) => void;
}

/** Puts the active chart on a timeframe, remembering it first when it is an own one. */
export function chooseTimeframe(deps: TimeframeChoiceDeps, code: Timeframe): void {
  const sel = deps.activeSelection();
  if (!sel) return;
  if (isOwnTimeframe(code)) deps.rememberTimeframe(code);
  deps.openSelection({ ...sel, tf: code });
}
