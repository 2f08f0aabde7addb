// Finding symbols across the connected terminals: ranking, filters and the startable terminals.
// Pure functions, so the dialog stays a thin view over them.

import type { SymbolInfo, TerminalInfo } from "../../core/records";
import { marketKinds, symbolClass, type MarketKind } from "../../engine/markets/kinds";

export const MAX_ROWS = 200;

export interface ResultRow {
  term: TerminalInfo;
  symbol: SymbolInfo;
  rank: number;
  kind: MarketKind;
}

/** How well a symbol matches the trimmed, lower-case query; null leaves it out. */
export function symbolRank(symbol: SymbolInfo, q: string): number | null {
  if (q === "") return symbol.selected ? 1 : 2;
  const name = symbol.name.toLowerCase();
  if (name === q) return 0;
  if (name.startsWith(q)) return 1;
  if (name.includes(q)) return 2;
  if ((symbol.desc ?? "").toLowerCase().includes(q)) return 3;
  return null;
}

const collator = new Intl.Collator(undefined, { sensitivity: "variant" });

/** Every matching row of the given terminals' lists, best first: rank, name, then terminal. */
export function rankSymbols(lists: { term: TerminalInfo; symbols: readonly SymbolInfo[] }[], query: string): ResultRow[] {
  const q = query.trim().toLowerCase();
  const rows: ResultRow[] = [];
  for (const { term, symbols } of lists) {
    for (const symbol of symbols) {
      const rank = symbolRank(symbol, q);
      if (rank !== null) rows.push({ term, symbol, rank, kind: symbolClass(symbol) });
    }
  }
  rows.sort(
    (a, b) => a.rank - b.rank || collator.compare(a.symbol.name, b.symbol.name) || collator.compare(a.term.name, b.term.name),
  );
  return rows;
}

/** The market kinds present among the rows, in the usual order. */
export function kindsPresent(rows: readonly ResultRow[]): MarketKind[] {
  const seen = new Set(rows.map((r) => r.kind));
  return marketKinds.filter((k) => seen.has(k));
}

/** Installed terminals that could send symbols once started. */
export function startableTerminals(list: readonly TerminalInfo[]): TerminalInfo[] {
  return list.filter((t) => !t.connected && !t.synthetic && t.ready && (t.cached || t.bridgeInstalled));
}

/** The footer's count sentence. */
export function countText(total: number): string {
  if (total > MAX_ROWS) return `Showing the first ${MAX_ROWS} of ${total} matches. Type more to narrow them down.`;
  return `${total} ${total === 1 ? "symbol" : "symbols"}. `;
}

/** The active row after a key, clamped to the shown rows; null for keys that do not move it. */
export function moveActive(key: string, at: number, count: number): number | null {
  const step = { ArrowDown: 1, ArrowUp: -1, PageDown: 8, PageUp: -8 }[key];
  if (step === undefined || count === 0) return null;
  return Math.max(0, Math.min(count - 1, at + step));
}
