// The market status the legend shows beside the symbol, re-read every second, and when a load
// shows its loading bar.

/** Ticks within this long mean prices are arriving. */
export const LIVE_TICK_MS = 90_000;
/** A chart loaded this recently says nothing yet: a first tick may still be on its way. */
export const FRESH_LOAD_MS = 10_000;

export interface MarketStatus {
  tone: "replay" | "saved" | "open" | "closed";
  label: string;
  hint: string;
}

export interface StatusInput {
  replaying: boolean;
  connected: boolean;
  /** ms of the last tick, 0 for none yet. */
  lastTickAt: number;
  /** ms the chart finished loading. */
  loadedAt: number;
  now: number;
}

export function marketStatus(s: StatusInput): MarketStatus | null {
  if (s.replaying) return { tone: "replay", label: "Replay", hint: "This chart is replaying history. Trades go to its own practice account." };
  if (!s.connected)
    return { tone: "saved", label: "Saved data", hint: "The terminal is not running. This is data saved from an earlier session; it does not update." };
  if (s.lastTickAt > 0 && s.now - s.lastTickAt < LIVE_TICK_MS) return { tone: "open", label: "Market open", hint: "Prices are arriving from the terminal." };
  if (s.now - s.loadedAt < FRESH_LOAD_MS) return null;
  return { tone: "closed", label: "Market closed", hint: "No new price has arrived for a while. The market is probably closed." };
}

/** A bar's volume as the legend writes it: B, M and K for the large ones. */
export function formatVolume(v: number): string {
  if (v >= 1e9) return `${(v / 1e9).toFixed(2)}B`;
  if (v >= 1e6) return `${(v / 1e6).toFixed(2)}M`;
  if (v >= 1e4) return `${(v / 1e3).toFixed(1)}K`;
  return String(Math.round(v));
}

/**
 * A load shows its loading bar only once it has taken this long. Most loads answer sooner, and
 * the bar's animation asks the page for a frame every display refresh: while it runs, the frame
 * that paints the new candles waits behind the bar's own frames.
 */
export const LOADING_BAR_DELAY_MS = 250;
