// The user's watchlists, shared by every window through local storage. Every change is written
// as a change of the newest stored set, so two windows editing at once do not undo each other;
// the changes are made so that applying one twice gives what applying it once gives.
import { createSignal, type Accessor } from "solid-js";
import type { LocalStore } from "../../core/storage";

export const WATCHLISTS_KEY = "zentavira.watchlists.v2";
export const LEGACY_WATCHLIST_KEY = "zentavira.watchlist.v1";

export type ColorId = "red" | "orange" | "yellow" | "green" | "blue" | "purple";

export const colorLabels: readonly { id: ColorId; color: string; name: string }[] = Object.freeze([
  { id: "red", color: "#f0455a", name: "Red" },
  { id: "orange", color: "#ff9736", name: "Orange" },
  { id: "yellow", color: "#f2c230", name: "Yellow" },
  { id: "green", color: "#27b98f", name: "Green" },
  { id: "blue", color: "#3f8cff", name: "Blue" },
  { id: "purple", color: "#a36bff", name: "Purple" },
]);
const colorIds = new Set<string>(colorLabels.map((c) => c.id));

export const LIST_NAME_MAX = 60;
export const SECTION_NAME_MAX = 40;
export const LABEL_NAME_MAX = 24;

export interface WatchItem {
  term: string;
  symbol: string;
  label?: ColorId;
  section?: string;
}
export interface WatchSection {
  id: string;
  name: string;
  collapsed: boolean;
}
export interface Watchlist {
  id: string;
  name: string;
  sections: WatchSection[];
  items: WatchItem[];
}
export interface WatchSort {
  by: "name" | "change";
  down: boolean;
}
export interface WatchlistSet {
  active: string;
  lists: Watchlist[];
  labelNames: Partial<Record<ColorId, string>>;
  sort: WatchSort | null;
}

export const itemKey = (item: { term: string; symbol: string }) => `${item.term}|${item.symbol}`;
const same = (a: { term: string; symbol: string }, b: { term: string; symbol: string }) => a.term === b.term && a.symbol === b.symbol;

export function newListId(prefix: "w" | "s", now = Date.now()): string {
  let tail = "";
  for (let i = 0; i < 4; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return prefix + now.toString(36) + tail;
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function cleanItems(raw: unknown, sectionIds: ReadonlySet<string>): WatchItem[] {
  const out: WatchItem[] = [];
  const seen = new Set<string>();
  if (!Array.isArray(raw)) return out;
  for (const e of raw) {
    if (!isObj(e) || typeof e.term !== "string" || typeof e.symbol !== "string") continue;
    const key = itemKey({ term: e.term, symbol: e.symbol });
    if (seen.has(key)) continue;
    seen.add(key);
    const item: WatchItem = { term: e.term, symbol: e.symbol };
    if (typeof e.label === "string" && colorIds.has(e.label)) item.label = e.label as ColorId;
    if (typeof e.section === "string" && sectionIds.has(e.section)) item.section = e.section;
    out.push(item);
  }
  return out;
}

/** Reads a stored set, dropping whatever is not valid; there is always at least one list. */
export function normalizeSet(raw: unknown, legacy: () => unknown, legacyId: () => string): WatchlistSet {
  const lists: Watchlist[] = [];
  const src = isObj(raw) && Array.isArray(raw.lists) ? raw.lists : [];
  for (const l of src) {
    if (!isObj(l) || typeof l.id !== "string" || typeof l.name !== "string") continue;
    const sections: WatchSection[] = [];
    if (Array.isArray(l.sections)) {
      for (const s of l.sections) {
        if (isObj(s) && typeof s.id === "string" && typeof s.name === "string") sections.push({ id: s.id, name: s.name, collapsed: s.collapsed === true });
      }
    }
    lists.push({ id: l.id, name: l.name, sections, items: cleanItems(l.items, new Set(sections.map((s) => s.id))) });
  }
  if (lists.length === 0) lists.push({ id: legacyId(), name: "Watchlist", sections: [], items: cleanItems(legacy(), new Set()) });
  const labelNames: Partial<Record<ColorId, string>> = {};
  if (isObj(raw) && isObj(raw.labelNames)) {
    for (const c of colorLabels) {
      const v = raw.labelNames[c.id];
      if (typeof v === "string" && v.trim() !== "") labelNames[c.id] = v.trim().slice(0, LABEL_NAME_MAX);
    }
  }
  let sort: WatchSort | null = null;
  if (isObj(raw) && isObj(raw.sort) && (raw.sort.by === "name" || raw.sort.by === "change")) sort = { by: raw.sort.by, down: raw.sort.down === true };
  const active = isObj(raw) && typeof raw.active === "string" && lists.some((l) => l.id === raw.active) ? raw.active : lists[0]!.id;
  return { active, lists, labelNames, sort };
}

/** The trimmed name cut to 60, or "Watchlist"; when taken, the first free of name " 2", " 3", ... */
export function uniqueName(name: string, taken: readonly string[]): string {
  const base = name.trim().slice(0, LIST_NAME_MAX) || "Watchlist";
  if (!taken.includes(base)) return base;
  for (let n = 2; ; n++) {
    const candidate = `${base} ${n}`;
    if (!taken.includes(candidate)) return candidate;
  }
}

const activeOf = (set: WatchlistSet) => set.lists.find((l) => l.id === set.active) ?? set.lists[0]!;
const withList = (set: WatchlistSet, id: string, change: (l: Watchlist) => Watchlist): WatchlistSet => ({
  ...set,
  lists: set.lists.map((l) => (l.id === id ? change(l) : l)),
});

export interface WatchlistModel {
  watchlistSet: Accessor<WatchlistSet>;
  allWatchlists: () => Watchlist[];
  activeWatchlist: () => Watchlist;
  watchItems: () => WatchItem[];
  watchSort: () => WatchSort | null;
  labelName(id: ColorId): string;
  labelColor(id: ColorId): string;
  setWatchSort(sort: WatchSort | null): void;
  selectWatchlist(id: string): void;
  createWatchlist(name: string, copyOf?: string): string;
  renameWatchlist(id: string, name: string): void;
  deleteWatchlist(id: string): void;
  clearWatchlist(id: string): void;
  addToWatchlist(item: WatchItem, listId?: string): boolean;
  addManyToWatchlist(items: { term: string; symbol: string }[], section?: string): number;
  removeFromWatchlist(item: { term: string; symbol: string }, listId?: string): void;
  setWatchLabel(item: { term: string; symbol: string }, label: ColorId | null): void;
  moveWatchItem(item: { term: string; symbol: string }, to: { section?: string; before?: { term: string; symbol: string } }): void;
  copyToWatchlist(item: WatchItem, listId: string): boolean;
  addWatchSection(name: string): string;
  renameWatchSection(id: string, name: string): void;
  toggleWatchSection(id: string): void;
  moveWatchSection(id: string, step: -1 | 1): void;
  removeWatchSection(id: string, withItems?: boolean): void;
  setLabelName(id: ColorId, name: string): void;
  dispose(): void;
}

export function createWatchlistModel(store: LocalStore, now: () => number = () => Date.now()): WatchlistModel {
  // The id of the list made from the legacy key (or made empty) stays the same for the page.
  let legacyId: string | null = null;
  const makeLegacyId = () => (legacyId ??= newListId("w", now()));
  const readLegacy = () => store.readJson<unknown>(LEGACY_WATCHLIST_KEY, () => null);
  const norm = (raw: unknown) => normalizeSet(raw, readLegacy, makeLegacyId);
  const stored = store.value<unknown>(WATCHLISTS_KEY, () => null);
  const [set, setSet] = createSignal<WatchlistSet>(norm(stored.get()));
  const unsubscribe = stored.subscribe((raw) => setSet(norm(raw)));

  const change = (fn: (s: WatchlistSet) => WatchlistSet) => {
    const next = stored.update((raw) => fn(norm(raw)) as unknown);
    return norm(next);
  };

  const addTo = (s: WatchlistSet, item: WatchItem, listId?: string): WatchlistSet => {
    const list = listId === undefined ? activeOf(s) : s.lists.find((l) => l.id === listId);
    if (!list || list.items.some((i) => same(i, item))) return s;
    const entry: WatchItem = { term: item.term, symbol: item.symbol };
    if (item.label && colorIds.has(item.label)) entry.label = item.label;
    if (item.section && list.sections.some((sec) => sec.id === item.section)) entry.section = item.section;
    return withList(s, list.id, (l) => ({ ...l, items: [...l.items, entry] }));
  };

  const labelOf = (id: ColorId) => colorLabels.find((c) => c.id === id)!;

  const model: WatchlistModel = {
    watchlistSet: set,
    allWatchlists: () => set().lists,
    activeWatchlist: () => activeOf(set()),
    watchItems: () => activeOf(set()).items,
    watchSort: () => set().sort,
    labelName: (id) => set().labelNames[id] ?? labelOf(id).name,
    labelColor: (id) => labelOf(id).color,
    setWatchSort: (sort) => void change((s) => ({ ...s, sort })),
    selectWatchlist(id) {
      if (set().lists.some((l) => l.id === id)) change((s) => (s.lists.some((l) => l.id === id) ? { ...s, active: id } : s));
    },
    createWatchlist(name, copyOf) {
      const id = newListId("w", now());
      change((s) => {
        if (s.lists.some((l) => l.id === id)) return s;
        const from = copyOf === undefined ? undefined : s.lists.find((l) => l.id === copyOf);
        const list: Watchlist = {
          id,
          name: uniqueName(name, s.lists.map((l) => l.name)),
          sections: from ? from.sections.map((x) => ({ ...x })) : [],
          items: from ? from.items.map((x) => ({ ...x })) : [],
        };
        return { ...s, lists: [...s.lists, list], active: id };
      });
      return id;
    },
    renameWatchlist(id, name) {
      change((s) => withList(s, id, (l) => ({ ...l, name: uniqueName(name, s.lists.filter((o) => o.id !== id).map((o) => o.name)) })));
    },
    deleteWatchlist(id) {
      change((s) => {
        const at = s.lists.findIndex((l) => l.id === id);
        if (at < 0) return s;
        if (s.lists.length === 1) return withList(s, id, (l) => ({ ...l, items: [], sections: [] }));
        const lists = s.lists.filter((l) => l.id !== id);
        const active = s.active === id ? (lists[Math.max(0, at - 1)] ?? lists[0]!).id : s.active;
        return { ...s, lists, active };
      });
    },
    clearWatchlist: (id) => void change((s) => withList(s, id, (l) => ({ ...l, items: [] }))),
    addToWatchlist(item, listId) {
      const before = set();
      const list = listId === undefined ? activeOf(before) : before.lists.find((l) => l.id === listId);
      if (!list || list.items.some((i) => same(i, item))) return false;
      change((s) => addTo(s, item, listId));
      return true;
    },
    addManyToWatchlist(items, section) {
      let added = 0;
      change((s) => {
        let next = s;
        added = 0;
        for (const it of items) {
          const after = addTo(next, { term: it.term, symbol: it.symbol, section }, undefined);
          if (after !== next) added++;
          next = after;
        }
        return next;
      });
      return added;
    },
    removeFromWatchlist(item, listId) {
      change((s) => {
        const list = listId === undefined ? activeOf(s) : s.lists.find((l) => l.id === listId);
        return list ? withList(s, list.id, (l) => ({ ...l, items: l.items.filter((i) => !same(i, item)) })) : s;
      });
    },
    setWatchLabel(item, label) {
      change((s) =>
        withList(s, activeOf(s).id, (l) => ({
          ...l,
          items: l.items.map((i) => {
            if (!same(i, item)) return i;
            const { label: _old, ...rest } = i;
            return label ? { ...rest, label } : rest;
          }),
        })),
      );
    },
    moveWatchItem(item, to) {
      change((s) =>
        withList(s, activeOf(s).id, (l) => {
          const found = l.items.find((i) => same(i, item));
          if (!found) return l;
          const { section: _old, ...rest } = found;
          const moved: WatchItem = to.section && l.sections.some((x) => x.id === to.section) ? { ...rest, section: to.section } : rest;
          const items = l.items.filter((i) => !same(i, item));
          const at = to.before && !same(to.before, item) ? items.findIndex((i) => same(i, to.before!)) : -1;
          if (at >= 0) items.splice(at, 0, moved);
          else items.push(moved);
          return { ...l, items };
        }),
      );
    },
    copyToWatchlist: (item, listId) => model.addToWatchlist({ term: item.term, symbol: item.symbol, label: item.label }, listId),
    addWatchSection(name) {
      const id = newListId("s", now());
      const section: WatchSection = { id, name: name.trim().slice(0, SECTION_NAME_MAX) || "Section", collapsed: false };
      change((s) =>
        withList(s, activeOf(s).id, (l) => (l.sections.some((x) => x.id === id) ? l : { ...l, sections: [...l.sections, section] })),
      );
      return id;
    },
    renameWatchSection(id, name) {
      const text = name.trim().slice(0, SECTION_NAME_MAX);
      if (!text) return;
      change((s) => withList(s, activeOf(s).id, (l) => ({ ...l, sections: l.sections.map((x) => (x.id === id ? { ...x, name: text } : x)) })));
    },
    toggleWatchSection(id) {
      const current = activeOf(set()).sections.find((x) => x.id === id);
      if (!current) return;
      const collapsed = !current.collapsed;
      change((s) => withList(s, activeOf(s).id, (l) => ({ ...l, sections: l.sections.map((x) => (x.id === id ? { ...x, collapsed } : x)) })));
    },
    moveWatchSection(id, step) {
      const order = activeOf(set()).sections.map((x) => x.id);
      const at = order.indexOf(id);
      const to = at + step;
      if (at < 0 || to < 0 || to >= order.length) return;
      [order[at], order[to]] = [order[to]!, order[at]!];
      change((s) =>
        withList(s, activeOf(s).id, (l) => {
          const byId = new Map(l.sections.map((x) => [x.id, x]));
          const sorted = order.map((x) => byId.get(x)).filter((x): x is WatchSection => !!x);
          const rest = l.sections.filter((x) => !order.includes(x.id));
          return { ...l, sections: [...sorted, ...rest] };
        }),
      );
    },
    removeWatchSection(id, withItems = false) {
      change((s) =>
        withList(s, activeOf(s).id, (l) => ({
          ...l,
          sections: l.sections.filter((x) => x.id !== id),
          items: l.items
            .filter((i) => !(withItems && i.section === id))
            .map((i) => {
              if (i.section !== id) return i;
              const { section: _gone, ...rest } = i;
              return rest;
            }),
        })),
      );
    },
    setLabelName(id, name) {
      const text = name.trim().slice(0, LABEL_NAME_MAX);
      change((s) => {
        const labelNames = { ...s.labelNames };
        if (text && text !== labelOf(id).name) labelNames[id] = text;
        else delete labelNames[id];
        return { ...s, labelNames };
      });
    },
    dispose() {
      unsubscribe();
      stored.close();
    },
  };
  return model;
}
