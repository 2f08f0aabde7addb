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

/** A terminal and its symbol list, as the search reads them. */
export interface SymbolList {
  term: TerminalInfo;
  symbols: readonly SymbolInfo[];
}

/**
 * The lists prepared for typing, worked out once per set of lists (they change only when a
 * terminal's list arrives): every symbol as an entry, the entries in the order rows are shown
 * within a rank (name in locale order, then terminal name), and per entry its lowered texts,
 * market kind and terminal. A keystroke then compares plain strings and, since the entries are
 * already in shown order, sorts nothing: it only drops each match into its rank's run.
 */
interface Prepared {
  sources: readonly (readonly SymbolInfo[])[];
  sizes: readonly number[];
  terms: readonly TerminalInfo[];
  symbol: SymbolInfo[];
  name: string[];
  desc: string[];
  selected: Uint8Array;
  kind: Uint8Array;
  term: Uint16Array;
  /** Rows handed out so far, per entry: kept while the entry keeps its rank. */
  rows: (ResultRow | undefined)[];
}

/**
 * The last few sets prepared, newest first. A dialog that opens before every terminal's list has
 * arrived ranks the lists it has so far; keeping a few sets means that does not throw away the
 * whole set the window prepared while idle.
 */
const preparedSets: Prepared[] = [];
const KEEP_SETS = 4;

const sameSet = (p: Prepared, lists: readonly SymbolList[]) =>
  p.sources.length === lists.length &&
  // A list changed in place (a reactive store's) shows in its length.
  lists.every((l, i) => l.symbols === p.sources[i] && l.symbols.length === p.sizes[i] && l.term === p.terms[i]);

function prepare(lists: readonly SymbolList[]): Prepared {
  const at = preparedSets.findIndex((p) => sameSet(p, lists));
  if (at >= 0) {
    const p = preparedSets[at]!;
    if (at > 0) {
      preparedSets.splice(at, 1);
      preparedSets.unshift(p);
    }
    return p;
  }
  const terms = lists.map((l) => l.term);
  const termOrder = terms.map((_, i) => i).sort((a, b) => collator.compare(terms[a]!.name, terms[b]!.name));
  const termPlace = new Int32Array(terms.length);
  termOrder.forEach((t, i) => (termPlace[t] = i));
  const names = [...new Set(lists.flatMap((l) => l.symbols.map((x) => x.name)))].sort(collator.compare);
  const place = new Map(names.map((n, i) => [n, i]));
  const all: { t: number; s: SymbolInfo; place: number }[] = [];
  lists.forEach((l, t) => {
    for (const s of l.symbols) all.push({ t, s, place: place.get(s.name)! });
  });
  all.sort((a, b) => a.place - b.place || termPlace[a.t]! - termPlace[b.t]!);
  const n = all.length;
  const next: Prepared = {
    sources: lists.map((l) => l.symbols),
    sizes: lists.map((l) => l.symbols.length),
    terms,
    symbol: new Array<SymbolInfo>(n),
    name: new Array<string>(n),
    desc: new Array<string>(n),
    selected: new Uint8Array(n),
    kind: new Uint8Array(n),
    term: new Uint16Array(n),
    rows: new Array<ResultRow | undefined>(n),
  };
  all.forEach(({ t, s }, i) => {
    next.symbol[i] = s;
    next.name[i] = s.name.toLowerCase();
    next.desc[i] = (s.desc ?? "").toLowerCase();
    next.selected[i] = s.selected ? 1 : 0;
    next.kind[i] = marketKinds.indexOf(symbolClass(s));
    next.term[i] = t;
  });
  preparedSets.unshift(next);
  preparedSets.length = Math.min(preparedSets.length, KEEP_SETS);
  return next;
}

/** Prepares the lists for typing ahead of the first keystroke (a page that is idle anyway). */
export function prepareSymbolSearch(lists: readonly SymbolList[]): void {
  prepare(lists);
}

/** The matches of one query: counts by kind, and their rows read a window at a time. */
export interface Ranking {
  /** Every match, of every kind. */
  readonly total: number;
  /** The market kinds present among the matches, in the usual order. */
  readonly kinds: readonly MarketKind[];
  /** Matches of the kind (every kind for null). */
  count(kind: MarketKind | null): number;
  /** Matches from..to (end excluded) among those of the kind, best first. Only the searcher's latest ranking reads rows. */
  rows(kind: MarketKind | null, from: number, to: number): ResultRow[];
}

const RANKS = 4;

/**
 * Ranks the prepared lists as the query is typed, into buffers kept from keystroke to keystroke:
 * a keystroke allocates nothing in proportion to the lists, only the rows it is asked to show.
 * Whatever matches a longer query matched the shorter one it grew from, so a query that only
 * grows tests just the last matches.
 */
export class SymbolSearcher {
  private p: Prepared | null = null;
  /** Matches of the last query, in entry order. */
  private matched = new Int32Array(0);
  private matchedCount = 0;
  private lastQuery = "";
  private lastTerm = -1;
  /** The matches in shown order (by rank, then entry order), and where each rank's run begins. */
  private order = new Int32Array(0);
  private rankAt = new Int32Array(RANKS + 1);
  private rankOfMatch = new Uint8Array(0);
  private kindCounts = new Int32Array(marketKinds.length);
  private generation = 0;

  /** Ranks the lists (only the terminal `termId`'s symbols when given) for the query. */
  rank(lists: readonly SymbolList[], query: string, termId: string | null = null): Ranking {
    const q = query.trim().toLowerCase();
    const p = prepare(lists);
    const term = termId === null ? -1 : p.terms.findIndex((t) => t.id === termId);
    const n = p.symbol.length;
    if (p !== this.p) {
      this.p = p;
      this.matched = new Int32Array(n);
      this.order = new Int32Array(n);
      this.rankOfMatch = new Uint8Array(n);
      this.matchedCount = 0;
      this.lastQuery = "";
    }
    const narrow = q !== "" && this.lastQuery !== "" && q.startsWith(this.lastQuery) && term === this.lastTerm;
    const { matched, rankOfMatch, kindCounts } = this;
    const candidates = narrow ? this.matchedCount : n;
    const counts = [0, 0, 0, 0];
    kindCounts.fill(0);
    let kept = 0;
    if (termId !== null && term < 0) {
      // The chosen terminal is not among the lists: nothing matches.
    } else {
      for (let i = 0; i < candidates; i++) {
        const e = narrow ? matched[i]! : i;
        if (term >= 0 && p.term[e] !== term) continue;
        const rank = rankOf(p.selected[e] === 1, p.name[e]!, p.desc[e]!, q);
        if (rank === null) continue;
        // Compacts in place: a match is written at or before the place it was read from.
        matched[kept] = e;
        rankOfMatch[kept++] = rank;
        counts[rank]!++;
        kindCounts[p.kind[e]!]!++;
      }
    }
    this.matchedCount = kept;
    this.lastQuery = q;
    this.lastTerm = term;
    const at = this.rankAt;
    at[0] = 0;
    for (let r = 0; r < RANKS; r++) at[r + 1] = at[r]! + counts[r]!;
    const fill = at.slice(0, RANKS);
    for (let i = 0; i < kept; i++) this.order[fill[rankOfMatch[i]!]!++] = matched[i]!;
    const generation = ++this.generation;
    const kinds = marketKinds.filter((_, k) => kindCounts[k]! > 0);
    const byKind = Array.from(kindCounts);
    return {
      total: kept,
      kinds,
      count: (kind) => (kind === null ? kept : (byKind[marketKinds.indexOf(kind)] ?? 0)),
      rows: (kind, from, to) => {
        if (generation !== this.generation) throw new Error("A symbol ranking was read after a newer one.");
        return this.rowsOf(kind, from, to);
      },
    };
  }

  private rowsOf(kind: MarketKind | null, from: number, to: number): ResultRow[] {
    const p = this.p!;
    const k = kind === null ? -1 : marketKinds.indexOf(kind);
    const out: ResultRow[] = [];
    let seen = 0;
    for (let r = 0; r < RANKS && out.length < to - from; r++) {
      for (let i = this.rankAt[r]!; i < this.rankAt[r + 1]! && out.length < to - from; i++) {
        const e = this.order[i]!;
        if (k >= 0 && p.kind[e] !== k) continue;
        if (seen++ < from) continue;
        let row = p.rows[e];
        if (row?.rank !== r) row = p.rows[e] = { term: p.terms[p.term[e]!]!, symbol: p.symbol[e]!, rank: r, kind: marketKinds[p.kind[e]!]! };
        out.push(row);
      }
    }
    return out;
  }
}

const shared = new SymbolSearcher();

/** Every matching row of the given terminals' lists, best first: rank, name, then terminal. */
export function rankSymbols(lists: readonly SymbolList[], query: string): ResultRow[] {
  const ranking = shared.rank(lists, query);
  return ranking.rows(null, 0, ranking.total);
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
