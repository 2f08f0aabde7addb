// Bars and times as the AI Trader's tools hand them to the model: bars as plain columns, times
// as "YYYY-MM-DD HH:MM" in the broker's clock.

import { writeTime } from "../../base/times";

/** Bars as columns, oldest first; times are the broker's clock in seconds. */
export interface BarColumns {
  length: number;
  time: ArrayLike<number>;
  open: ArrayLike<number>;
  high: ArrayLike<number>;
  low: ArrayLike<number>;
  close: ArrayLike<number>;
  volume: ArrayLike<number>;
}

/** Columns of flat bars (time, open, high, low, close, volume a bar); a cut-off last bar is left out. */
export function barColumns(flat: ArrayLike<number>): BarColumns {
  const length = Math.floor(flat.length / 6);
  const col = (k: number) => {
    const out = new Float64Array(length);
    for (let i = 0; i < length; i++) out[i] = flat[i * 6 + k];
    return out;
  };
  return { length, time: col(0), open: col(1), high: col(2), low: col(3), close: col(4), volume: col(5) };
}

/** "YYYY-MM-DD" of a number of seconds read as UTC (the broker's clock is kept as UTC). */
export function formatToolDate(seconds: number): string {
  return writeTime(seconds).slice(0, 10);
}
