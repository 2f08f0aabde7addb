// What the time controls read and change of the page's app state; the app hands its state in.

import type { Accessor } from "solid-js";
import type { Timeframe } from "../../engine/timeframes";

export interface ChartSelectionLike {
  term: string;
  symbol: string;
  tf: Timeframe;
}

export interface TimeControlsController {
  showSpan(seconds: number): void;
  goToTime(time: number): Promise<boolean>;
}

export interface TimeControlsState {
  activeSelection: Accessor<ChartSelectionLike | null>;
  /** The active chart: a span set here is applied once after its next load. */
  activeChart: Accessor<{ setSpan(seconds: number | null): unknown }>;
  activeController: Accessor<TimeControlsController | null>;
  openSelection(selection: ChartSelectionLike): void;
  rememberTimeframe(code: Timeframe): void;
  /** The clock in ms, ticking every second. */
  clockNow: Accessor<number>;
  serverOffset(term: string | null | undefined): number;
  displayOffset(term: string, time: number): number;
  displayToServer(term: string, time: number): number;
  timeZone: Accessor<string>;
  setTimeZone(value: string): void;
  logScale: Accessor<boolean>;
  setLogScale(value: boolean): void;
  datePickerOpen: Accessor<boolean>;
  setDatePickerOpen(value: boolean): unknown;
}
