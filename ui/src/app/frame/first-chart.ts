// The chart a new user sees first: a well-known symbol of the first real terminal (the simulated
// feed when there is no other), on the hourly timeframe.
import type { SymbolInfo, TerminalInfo } from "../../core/records";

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
