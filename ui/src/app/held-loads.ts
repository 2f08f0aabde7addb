// Bars asked for before anyone shows them: the first-chart pick asks for its likely symbol while
// the symbol list is still on its way, and the chart that opens on it takes that answer instead of
// asking again. An answer nobody takes is dropped after a while.
import { BAR_FIELDS, type Timeframe } from "../core/wire";

type LoadBars = (term: string, symbol: string, tf: Timeframe, to: number, count: number) => Promise<Float64Array>;

const HOLD_MS = 5_000;

/** Bars a chart loads first (the chart pane's first page). */
export const FIRST_CHART_BARS = 3_000;

export interface HeldLoads {
  /** Asks for the latest `count` bars now and keeps the answer for the next matching load. */
  prefetch(term: string, symbol: string, tf: Timeframe, count: number): void;
  /** Loads as `load` does, taking a kept answer for the latest bars when one covers the request. */
  loadBars: LoadBars;
}

export function heldLoads(load: LoadBars, holdMs = HOLD_MS): HeldLoads {
  const held = new Map<string, { count: number; answer: Promise<Float64Array> }>();
  const keyOf = (term: string, symbol: string, tf: Timeframe) => `${term}\u0001${symbol}\u0001${tf}`;
  return {
    prefetch(term, symbol, tf, count) {
      const key = keyOf(term, symbol, tf);
      if (held.has(key)) return;
      const answer = load(term, symbol, tf, 0, count);
      answer.catch(() => {});
      const entry = { count, answer };
      held.set(key, entry);
      setTimeout(() => held.get(key) === entry && held.delete(key), holdMs);
    },
    loadBars(term, symbol, tf, to, count) {
      const key = keyOf(term, symbol, tf);
      const entry = to === 0 ? held.get(key) : undefined;
      if (!entry || entry.count < count) return load(term, symbol, tf, to, count);
      held.delete(key);
      // A failed guess is asked again, so the chart sees the same errors as without it.
      return entry.answer.then(
        (bars) => (bars.length > count * BAR_FIELDS ? bars.slice(bars.length - count * BAR_FIELDS) : bars),
        () => load(term, symbol, tf, to, count),
      );
    },
  };
}
