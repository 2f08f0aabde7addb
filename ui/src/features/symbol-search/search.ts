// Finding symbols across the connected terminals: ranking, filters and the startable terminals.
// Pure functions, so the dialog stays a thin view over them.

import type { SymbolInfo, TerminalInfo } from "../../core/records";
import { marketKinds, symbolClass, type MarketKind } from "../../engine/markets/kinds";
import { idleSlice } from "./slices";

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

/** Symbols handled between two questions whether a slice has time left. */
const BATCH = 512;

/** Names sorted at a time before the sorted runs are merged. */
const RUN = 1024;

/**
 * The names in locale order by a merge sort that can stop between batches: runs of names sorted
 * one at a time, then merged pair by pair, so sorting a long list never holds the page at once.
 */
class LocaleSort {
  private b: string[];
  private width: number;
  private at = 0;
  private merging = false;
  /** Within the pair of runs being merged: where each run and the merged output have got to. */
  private i = -1;
  private j = 0;
  private k = 0;

  /** `run`: names sorted at a time (all of them at once for a sort that need not stop). */
  constructor(
    private a: string[],
    private readonly run = RUN,
  ) {
    this.b = new Array<string>(a.length);
    this.width = run;
  }

  get sorted(): readonly string[] {
    return this.a;
  }

  /** Sorts on while `more()` says so; true once sorted. */
  step(more: () => boolean): boolean {
    const n = this.a.length;
    while (!this.merging) {
      if (this.at >= n) {
        this.merging = true;
        this.at = 0;
        break;
      }
      const end = Math.min(this.at + this.run, n);
      const run = this.a.slice(this.at, end).sort(collator.compare);
      for (let x = 0; x < run.length; x++) this.a[this.at + x] = run[x]!;
      this.at = end;
      if (!more()) return false;
    }
    let done = 0;
    for (; this.width < n; this.width *= 2, this.at = 0, [this.a, this.b] = [this.b, this.a]) {
      for (; this.at < n; this.at = Math.min(this.at + 2 * this.width, n), this.i = -1) {
        const mid = Math.min(this.at + this.width, n);
        const end = Math.min(this.at + 2 * this.width, n);
        if (this.i < 0) [this.i, this.j, this.k] = [this.at, mid, this.at];
        const { a, b } = this;
        while (this.k < end) {
          if (this.j >= end || (this.i < mid && collator.compare(a[this.i]!, a[this.j]!) <= 0)) b[this.k++] = a[this.i++]!;
          else b[this.k++] = a[this.j++]!;
          if (++done % BATCH === 0 && this.k < end && !more()) return false;
        }
      }
    }
    return true;
  }
}

/**
 * One set of lists being prepared a slice at a time: the names gathered, then put in locale
 * order, the entries placed in shown order (one step, linear), then their lowered texts and kinds
 * worked out. Each part but the placing stops between batches when its slice is over.
 */
class Build {
  private stage = 0;
  private list = 0;
  private at = 0;
  private readonly names = new Set<string>();
  private sort: LocaleSort | null = null;
  private place = new Map<string, number>();
  /** The lists by terminal name: entries of one name are shown in this order. */
  private termOrder: number[] = [];
  /** Per entry in shown order: its list and its place in that list. */
  private fromList = new Uint16Array(0);
  private fromIndex = new Int32Array(0);
  private readonly p: Prepared;

  constructor(readonly lists: readonly SymbolList[]) {
    this.p = {
      sources: lists.map((l) => l.symbols),
      sizes: lists.map((l) => l.symbols.length),
      terms: lists.map((l) => l.term),
      symbol: [],
      name: [],
      desc: [],
      selected: new Uint8Array(0),
      kind: new Uint8Array(0),
      term: new Uint16Array(0),
      rows: [],
    };
  }

  matches(lists: readonly SymbolList[]): boolean {
    return sameSet(this.p, lists);
  }

  /**
   * Works on while `more()` says so; the prepared set once everything is done, else null. When
   * `sliced`, the sort and the placing of the entries each begin a slice of their own, so neither
   * runs on past the end of a slice spent on other work.
   */
  run(more: () => boolean, sliced = false): Prepared | null {
    const { lists, p } = this;
    let done = 0;
    const pause = () => ++done % BATCH === 0 && !more();
    if (this.stage === 0) {
      for (; this.list < lists.length; this.list++, this.at = 0) {
        // Up to the length seen at the start: a list that grows meanwhile is another set.
        const symbols = lists[this.list]!.symbols;
        while (this.at < p.sizes[this.list]!) {
          this.names.add(symbols[this.at++]!.name);
          if (pause()) return null;
        }
      }
      this.stage = 1;
      if (sliced || !more()) return null;
    }
    if (this.stage === 1) {
      this.sort ??= new LocaleSort([...this.names], sliced ? RUN : Infinity);
      if (!this.sort.step(more)) return null;
      const sorted = this.sort.sorted;
      this.place = new Map(sorted.map((n, i) => [n, i]));
      this.termOrder = p.terms.map((_, i) => i).sort((a, b) => collator.compare(p.terms[a]!.name, p.terms[b]!.name));
      this.stage = 2;
      if (sliced || !more()) return null;
    }
    if (this.stage === 2) {
      // Entries in shown order without a sort: counted by name, each name's run filled list by
      // list in terminal order (a list's own order kept within it).
      const starts = new Int32Array(this.place.size + 1);
      lists.forEach((l, t) => {
        for (let i = 0; i < p.sizes[t]!; i++) starts[this.place.get(l.symbols[i]!.name)! + 1]!++;
      });
      for (let i = 1; i < starts.length; i++) starts[i]! += starts[i - 1]!;
      const n = starts[starts.length - 1]!;
      this.fromList = new Uint16Array(n);
      this.fromIndex = new Int32Array(n);
      for (const t of this.termOrder) {
        const symbols = lists[t]!.symbols;
        for (let i = 0; i < p.sizes[t]!; i++) {
          const at = starts[this.place.get(symbols[i]!.name)!]!++;
          this.fromList[at] = t;
          this.fromIndex[at] = i;
        }
      }
      p.symbol = new Array<SymbolInfo>(n);
      p.name = new Array<string>(n);
      p.desc = new Array<string>(n);
      p.selected = new Uint8Array(n);
      p.kind = new Uint8Array(n);
      p.term = new Uint16Array(n);
      p.rows = new Array<ResultRow | undefined>(n);
      this.at = 0;
      this.stage = 3;
      if (!more()) return null;
    }
    for (const n = p.symbol.length; this.at < n; ) {
      const i = this.at++;
      const t = this.fromList[i]!;
      const s = lists[t]!.symbols[this.fromIndex[i]!]!;
      p.symbol[i] = s;
      p.name[i] = s.name.toLowerCase();
      p.desc[i] = (s.desc ?? "").toLowerCase();
      p.selected[i] = s.selected ? 1 : 0;
      p.kind[i] = marketKinds.indexOf(symbolClass(s));
      p.term[i] = t;
      if (pause() && this.at < n) return null;
    }
    return p;
  }
}

/** The set being prepared while the page is idle, if any. */
let building: Build | null = null;

function keep(p: Prepared): Prepared {
  preparedSets.unshift(p);
  preparedSets.length = Math.min(preparedSets.length, KEEP_SETS);
  return p;
}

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
  // A keystroke that finds these lists still being prepared finishes that work rather than
  // starting over.
  const build = building?.matches(lists) ? building : new Build(lists);
  if (build === building) building = null;
  return keep(build.run(() => true)!);
}

/** How long an idle slice works on: short, so input that arrives meanwhile waits little. */
const SLICE_MS = 10;

/** Runs `step` when the page is next idle, with how long it may take. */
type Slices = (step: (more: () => boolean) => void) => void;

/** Idle slices of at most SLICE_MS. */
const idleSlices: Slices = (step) => void idleSlice(step, 200, SLICE_MS);

/**
 * Prepares the lists for typing ahead of the first keystroke, a short slice at a time while the
 * page is idle, so a terminal's list arriving never holds the page for the whole of it. Resolves
 * once they are ready (at once when they already are; a keystroke that comes first finishes the
 * work itself). Lists of a later call take over from lists still being prepared.
 */
export function prepareSymbolSearch(lists: readonly SymbolList[], slices: Slices = idleSlices): Promise<void> {
  if (preparedSets.some((p) => sameSet(p, lists))) return Promise.resolve();
  const build = building?.matches(lists) ? building : (building = new Build(lists));
  return new Promise((resolve) => {
    const step = (more: () => boolean) => {
      // Done meanwhile by a keystroke, or given up for newer lists.
      if (building !== build) return resolve();
      const p = build.run(more, true);
      if (p === null) return slices(step);
      building = null;
      keep(p);
      resolve();
    };
    slices(step);
  });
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
