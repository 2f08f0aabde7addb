// The chart a new user sees first: a well-known symbol of the first real terminal (the simulated
// feed when there is no other), on the hourly timeframe.
import type { SymbolInfo, TerminalInfo } from "../../core/records";
import type { ChartSelection } from "../../engine/workspace/types";
import { TF_H1 } from "../../engine/timeframes";

const PREFERRED = ["XAUUSD", "EURUSD", "GBPUSD", "BTCUSD"];

/** The symbol the pick most likely lands on, whose bars are worth asking for before the list comes. */
export const LIKELY_FIRST_SYMBOL = PREFERRED[0]!;

export function firstTerminal(connected: readonly TerminalInfo[]): TerminalInfo | null {
  return connected.find((t) => !t.synthetic) ?? connected[0] ?? null;
}

/** Market Watch symbols when the terminal marks any, else all; the first preferred prefix wins over the whole list. */
export function firstSymbol(symbols: readonly SymbolInfo[]): SymbolInfo | null {
  const selected = symbols.filter((s) => s.selected);
  const candidates = selected.length > 0 ? selected : symbols;
  for (const prefix of PREFERRED) {
    const hit = candidates.find((s) => s.name.toUpperCase().startsWith(prefix));
    if (hit) return hit;
  }
  return candidates[0] ?? null;
}

/** What the pick reads of the window's state, and the one change it makes. */
export interface FirstPickState {
  activeSelection(): ChartSelection | null;
  connectedTerminals(): readonly TerminalInfo[];
  symbolsOf(term: string): Promise<SymbolInfo[]>;
  openSelection(selection: ChartSelection): void;
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Opens a new user's first chart as soon as its terminal's symbol list is in, so that the frame is
 * built with the chart's selection: built first, its pane loaded an empty chart and built the
 * "Open a chart" notice, and the pick then took both down again and loaded the chart. Resolves
 * once the pick is made, or after `wait` (a task) when the list is not in yet; the frame makes the
 * pick itself when the list comes. A chart already chosen (a stored one, or another pick) is left
 * alone.
 */
export function pickFirstChart(state: FirstPickState, wait: () => Promise<void> = nextTask): Promise<void> {
  if (state.activeSelection()) return Promise.resolve();
  const term = firstTerminal(state.connectedTerminals());
  if (!term) return Promise.resolve();
  const picked = state.symbolsOf(term.id).then(
    (symbols) => {
      const pick = firstSymbol(symbols);
      if (pick && !state.activeSelection()) state.openSelection({ term: term.id, symbol: pick.name, tf: TF_H1 });
    },
    () => {},
  );
  return Promise.race([picked, wait()]);
}
