// The watchlist panel's rows as plain data: live quote figures, filtering, grouping by section,
// sorting and where a dropped row lands. The panel is a thin view over these.
import type { SymbolInfo } from "../../core/records";
import { symbolClass, type MarketKind } from "../../engine/markets/kinds";
import { itemKey, type ColorId, type WatchItem, type Watchlist, type WatchSort } from "./model";

export interface Quote {
  price: number | null;
  prev: number | null;
}

/** The day's change in percent, or null without a price or a non-zero previous close. */
export function dayChange(q: Quote | undefined): number | null {
  if (!q || q.price === null || q.prev === null || q.prev === 0) return null;
  return ((q.price - q.prev) / q.prev) * 100;
}

/** A daily bar update: prev is the close before the last bar; the price only while none is known. */
export function quoteFromBars(q: Quote, bars: Float64Array): Quote {
  const n = bars.length / 6;
  if (n === 0) return q;
  const next = { ...q };
  if (n >= 2) next.prev = bars[(n - 2) * 6 + 4]!;
  if (next.price === null) next.price = bars[(n - 1) * 6 + 4]!;
  return next;
}

export interface WatchRow {
  item: WatchItem;
  key: string;
  info: SymbolInfo | undefined;
  kind: MarketKind;
  change: number | null;
}

export interface WatchFilter {
  text: string;
  kind: MarketKind | null;
  labels: ReadonlySet<ColorId>;
}

export const isFiltering = (f: WatchFilter) => f.text.trim() !== "" || f.kind !== null || f.labels.size > 0;

export function buildRows(list: Watchlist, infos: (term: string, symbol: string) => SymbolInfo | undefined, quotes: (key: string) => Quote | undefined): WatchRow[] {
  return list.items.map((item) => {
    const info = infos(item.term, item.symbol);
    const key = itemKey(item);
    return { item, key, info, kind: symbolClass(info ?? { name: item.symbol, path: "", desc: "" }), change: dayChange(quotes(key)) };
  });
}

export function filterRows(rows: readonly WatchRow[], f: WatchFilter): WatchRow[] {
  const text = f.text.trim().toLowerCase();
  return rows.filter(
    (r) =>
      (text === "" || r.item.symbol.toLowerCase().includes(text) || (r.info?.desc ?? "").toLowerCase().includes(text)) &&
      (f.kind === null || r.kind === f.kind) &&
      (f.labels.size === 0 || (r.item.label !== undefined && f.labels.has(r.item.label))),
  );
}

const collator = new Intl.Collator();

/** Sorts one group; rows without a change go last whichever way the change sort runs. */
export function sortRows(rows: readonly WatchRow[], sort: WatchSort | null): WatchRow[] {
  if (!sort) return [...rows];
  const out = [...rows];
  if (sort.by === "name") {
    out.sort((a, b) => (sort.down ? -1 : 1) * collator.compare(a.item.symbol, b.item.symbol));
  } else {
    out.sort((a, b) => {
      if (a.change === null || b.change === null) return (a.change === null ? 1 : 0) - (b.change === null ? 1 : 0);
      return sort.down ? b.change - a.change : a.change - b.change;
    });
  }
  return out;
}

export interface WatchGroup {
  /** The section's id, or null for the top of the list. */
  section: string | null;
  rows: WatchRow[];
}

/** The top group (no or an unknown section), then one group per section in the list's order. */
export function groupRows(list: Watchlist, rows: readonly WatchRow[], sort: WatchSort | null): WatchGroup[] {
  const ids = new Set(list.sections.map((s) => s.id));
  const top = rows.filter((r) => !r.item.section || !ids.has(r.item.section));
  return [
    { section: null, rows: sortRows(top, sort) },
    ...list.sections.map((s) => ({ section: s.id, rows: sortRows(rows.filter((r) => r.item.section === s.id), sort) })),
  ];
}

/** A column click: sort by it, then reverse it, then switch sorting off. */
export function nextSort(sort: WatchSort | null, column: "name" | "change"): WatchSort | null {
  const firstDown = column === "change";
  if (!sort || sort.by !== column) return { by: column, down: firstDown };
  if (sort.down === firstDown) return { by: column, down: !firstDown };
  return null;
}

export type DropTarget =
  | { kind: "section"; section: string | null }
  | { kind: "row"; key: string; after: boolean };

/** Where a dragged item goes for a drop target: its section and the item it is put before. */
export function dropPlace(
  groups: readonly WatchGroup[],
  dragged: string,
  target: DropTarget,
): { section?: string; before?: { term: string; symbol: string } } | null {
  if (target.kind === "section") return target.section === null ? {} : { section: target.section };
  const group = groups.find((g) => g.rows.some((r) => r.key === target.key));
  if (!group) return null;
  const section = group.section === null ? {} : { section: group.section };
  const rows = group.rows.filter((r) => r.key !== dragged);
  const at = rows.findIndex((r) => r.key === target.key);
  if (target.key === dragged) {
    // Dropped on itself: it stays where it is.
    const own = group.rows.findIndex((r) => r.key === dragged);
    const next = group.rows[own + 1];
    return next ? { ...section, before: next.item } : section;
  }
  if (!target.after) return { ...section, before: rows[at]!.item };
  const next = rows[at + 1];
  return next ? { ...section, before: next.item } : section;
}

/** The change as the row shows it: sign, two decimals and "%". */
export function changeText(change: number | null): string {
  if (change === null) return "";
  return `${change >= 0 ? "+" : ""}${change.toFixed(2)}%`;
}
