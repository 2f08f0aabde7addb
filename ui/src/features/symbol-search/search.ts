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
  return rankOf(!!symbol.selected, symbol.name.toLowerCase(), (symbol.desc ?? "").toLowerCase(), q);
}

/** The rank by the lowered name and description. */
function rankOf(selected: boolean, name: string, desc: string, q: string): number | null {
  if (q === "") return selected ? 1 : 2;
  if (name === q) return 0;
  if (name.startsWith(q)) return 1;
  if (name.includes(q)) return 2;
  if (desc.includes(q)) return 3;
  return null;
}

const collator = new Intl.Collator(undefined, { sensitivity: "variant" });

/** One symbol of the lists as a keystroke tests it: texts lowered, kind and locale place worked out. */
interface Entry {
  term: TerminalInfo;
  symbol: SymbolInfo;
  name: string;
  desc: string;
  selected: boolean;
  kind: MarketKind;
  place: number;
}

/**
 * The lists prepared for typing: every name's locale order as a number, the lowered texts and the
 * market kind of each symbol. Worked out once per set of lists (they change only when a
 * terminal's list arrives), so a keystroke compares plain strings and sorts by plain numbers.
 * The last query's matches are kept too: a query that only grows narrows them instead of the
 * whole lists.
 */
let prepared: {
  sources: readonly (readonly SymbolInfo[])[];
  sizes: readonly number[];
  terms: readonly TerminalInfo[];
  entries: Entry[];
  lastQuery: string;
  lastMatches: Entry[];
} | null = null;

function prepare(lists: readonly { term: TerminalInfo; symbols: readonly SymbolInfo[] }[]) {
  const sources = lists.map((l) => l.symbols);
  const terms = lists.map((l) => l.term);
  if (
    prepared &&
    prepared.sources.length === sources.length &&
    // A list changed in place (a reactive store's) shows in its length or keeps its symbols.
    prepared.sources.every((s, i) => s === sources[i] && s.length === prepared!.sizes[i]) &&
    prepared.terms.every((t, i) => t === terms[i])
  )
    return prepared;
  const names = [...new Set(sources.flatMap((s) => s.map((x) => x.name)))].sort(collator.compare);
  const place = new Map(names.map((n, i) => [n, i]));
  const entries: Entry[] = [];
  for (const { term, symbols } of lists)
    for (const symbol of symbols)
            entries.push({
        term,
        symbol,
        name: symbol.name.toLowerCase(),
        desc: (symbol.desc ?? "").toLowerCase(),
        selected: !!symbol.selected,
        kind: symbolClass(symbol),
        place: place.get(symbol.name)!,
      });
  prepared = { sources, sizes: sources.map((s) => s.length), terms, entries, lastQuery: "", lastMatches: entries };
  return prepared;
}

/** Prepares the lists for typing ahead of the first keystroke (a page that is idle anyway). */
export function prepareSymbolSearch(lists: readonly { term: TerminalInfo; symbols: readonly SymbolInfo[] }[]): void {
  prepare(lists);
}

/** Every matching row of the given terminals' lists, best first: rank, name, then terminal. */
export function rankSymbols(lists: { term: TerminalInfo; symbols: readonly SymbolInfo[] }[], query: string): ResultRow[] {
  const q = query.trim().toLowerCase();
  const p = prepare(lists);
  // Whatever matches a longer query matched the shorter one it grew from.
  const from = q !== "" && p.lastQuery !== "" && q.startsWith(p.lastQuery) ? p.lastMatches : p.entries;
  const matches: Entry[] = [];
  // Rows carry their locale place for the sort; it stays on them, unread by the dialog.
  const rows: (ResultRow & { place: number })[] = [];
  for (const e of from) {
    const rank = rankOf(e.selected, e.name, e.desc, q);
    if (rank === null) continue;
    matches.push(e);
    rows.push({ term: e.term, symbol: e.symbol, rank, kind: e.kind, place: e.place });
  }
  p.lastQuery = q;
  p.lastMatches = q === "" ? p.entries : matches;
  rows.sort((a, b) => a.rank - b.rank || a.place - b.place || collator.compare(a.term.name, b.term.name));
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
