// What the endpoint's binary frames and live pushes carry, as the page sees them. Bar data and
// the endpoint client both speak these, so they live below both.

/** A timeframe code: a terminal period (< 1,000,000), 1,000,000 + minutes, or 2,000,000 + seconds. */
export type Timeframe = number;

/** Six values a bar, oldest first: time (s, server clock), open, high, low, close, volume. */
export type FlatBars = Float64Array;
/** Three values a tick, oldest first: time (ms, server clock), bid, ask (NaN when missing). */
export type FlatTicks = Float64Array;

export const BAR_FIELDS = 6;
export const TICK_FIELDS = 3;

/** Bytes before the values of every binary frame: kind, id, count, extra (u32 each). */
export const FRAME_HEADER_BYTES = 16;

/** Frame kinds as the header's first word carries them. */
export const FRAME_BARS = 1;
export const FRAME_BAR_UPDATE = 2;
export const FRAME_TICKS = 3;
export const FRAME_INDICATOR = 4;

/** A live tick as the core pushes it; bid or ask may be null. */
export interface Tick {
  time: number;
  bid: number | null;
  ask: number | null;
}

export interface BarHandler {
  onBars(bars: FlatBars): void;
  onTick(tick: Tick): void;
}
