// What a chart pane publishes in its chart model so the rest of the application can work on
// the chart without holding the pane. The pane fills in the members it supports; callers treat
// a null controller as "no chart ready".

import type { BarBuffer } from "../bars";
import type { DrawingStore } from "../drawings/store";

export interface ChartPaneStatus {
  /** The load status of the pane. */
  kind: string;
  /** The error message, or an empty text. */
  msg: string;
  /** When ready: terminal id, symbol and timeframe code joined by "|"; else an empty text. */
  shows: string;
}

export interface ChartController {
  redraw(): void;
  /** Shows the last `seconds` of the chart (only when ready). */
  showSpan(seconds: number): void;
  goToTime(time: number): Promise<boolean>;
  status(): ChartPaneStatus;
  /** The visible time range, or null unless ready. */
  shown(): { from: number; to: number } | null;
  showRange(from: number, to: number): void;
  /** Time of the bar `n` bars after the bar of `time`. */
  timeAfter(time: number, n: number): number;
  bars(): BarBuffer;
  digits(): number;
  /** Saves the chart as a PNG in the downloads folder (only with bars on the chart). */
  snapshot(): void;
  /** A JPEG picture of the chart at most `maxWidth` CSS pixels wide, or null without a chart. */
  picture(maxWidth?: number): string | null;
  /** A market order of the quick volume on the trading account. */
  quickOrder(side: "buy" | "sell"): void;
  /** The chart's drawings: its store and the selection on the chart (once the pane has them). */
  drawings?: {
    store: DrawingStore;
    select(id: string | null): void;
    /** Makes `style` the look the tool's next drawing starts with. */
    remember(type: string, style: DrawingStore["list"][number]["style"]): void;
    /** Removes the selected drawing as the chart's Delete key does. */
    removeSelected(): void;
    /** Adds a copy of the selected drawing a little on, selected. */
    clone?(): void;
    /** Puts the selected drawing on the chart's clipboard. */
    copy?(): void;
  };
  /** Bar replay: choose a start bar on the chart (pausing a running replay), or stop choosing. */
  replayPick?(): void;
  replayCancelPick?(): void;
  /** Starts (or, while one runs, restarts with a fresh account) a replay at this bar index. */
  replayStartAt?(index: number): void;
  replayBack?(): void;
  replayToggle?(): void;
  replayStep?(): void;
  replaySpeed?(speed: number): void;
  replayExit?(): void;
}
