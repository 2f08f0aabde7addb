// The drawings of one symbol of one terminal, as one chart edits them: the list, its undo and
// redo history, and the storage key it lives under.
//
// Every chart pane owns a store; the page keeps the set of open stores so that a change on one
// chart reaches every other chart of the same symbol in the window at once. Other windows edit
// the same stored list, so a store never writes its list whole over what is stored: it re-reads
// the stored list and merges its own edits into it (drawings the other window added, changed or
// removed and this one did not touch stay as the other window left them), and it takes in the
// other window's saves as they arrive. A save that storage refuses is reported, because the
// drawings would otherwise vanish silently at the next reload.

import type { LocalStore } from "../../core/storage";
import { cloneDrawing, isDrawingList, type Drawing } from "./model";
import type { StoredValue } from "../../core/storage";

import { DRAWINGS_KEY_PREFIX, drawingsKey } from "./keys";

export { DRAWINGS_KEY_PREFIX, drawingsKey };
/** Steps of undo history a store keeps. */
export const HISTORY_LIMIT = 100;
/** Changes made elsewhere that a store's history keeps before its lists take them in. */
const CHANGES_KEPT = 200;

const same = (a: Drawing, b: Drawing) => JSON.stringify(a) === JSON.stringify(b);

/**
 * This window's list after another window saved `fresh` over `base` (the stored list this
 * window last saw) while this window made `mine` out of `base`: this window's edits win;
 * whatever it left as it was follows the other window.
 */
export function mergeDrawings(base: readonly Drawing[], fresh: readonly Drawing[], mine: readonly Drawing[]): Drawing[] {
  const baseById = new Map(base.map((d) => [d.id, d]));
  const freshById = new Map(fresh.map((d) => [d.id, d]));
  const mineIds = new Set(mine.map((d) => d.id));
  const out: Drawing[] = [];
  for (const d of mine) {
    const b = baseById.get(d.id);
    const f = freshById.get(d.id);
    if (!b) out.push(d);
    else if (!f) {
      // removed elsewhere: gone here too unless this window changed it since
      if (!same(d, b)) out.push(d);
    } else out.push(same(d, b) ? f : d);
  }
  for (const f of fresh) if (!mineIds.has(f.id) && !baseById.has(f.id)) out.push(f);
  return out;
}

/** What another chart or window changed of a list: drawings it added, and those it changed or removed. */
interface ListChange {
  added: Drawing[];
  /** The added drawings as JSON texts, joined by commas. */
  addedText: string;
  /** By id: the drawing's JSON text before the change, and what it became (nothing: removed). */
  touched: Map<string, { before: string; after: Drawing | undefined }>;
}

function listChange(base: readonly Drawing[], fresh: readonly Drawing[]): ListChange | null {
  const baseById = new Map(base.map((d) => [d.id, d]));
  const freshIds = new Set(fresh.map((d) => d.id));
  const added: Drawing[] = [];
  const touched = new Map<string, { before: string; after: Drawing | undefined }>();
  for (const f of fresh) {
    const b = baseById.get(f.id);
    if (!b) added.push(f);
    else {
      const before = JSON.stringify(b);
      if (before !== JSON.stringify(f)) touched.set(f.id, { before, after: f });
    }
  }
  for (const b of base) if (!freshIds.has(b.id)) touched.set(b.id, { before: JSON.stringify(b), after: undefined });
  if (added.length === 0 && touched.size === 0) return null;
  return { added, addedText: added.map((d) => JSON.stringify(d)).join(","), touched };
}

/**
 * A history list (JSON text) with changes made elsewhere taken in, in order, as `mergeDrawings`
 * would: the list's own difference from each change's base stands. The usual change (a drawing
 * added) is appended to the text; the list is read (once) only for the others.
 */
function takeInChanges(snap: string, changes: readonly ListChange[]): string {
  let text = snap;
  let list: Drawing[] | null = null;
  for (const change of changes) {
    if (list === null && change.touched.size === 0 && !change.added.some((d) => text.includes(`"id":${JSON.stringify(d.id)}`))) {
      text = text === "[]" ? `[${change.addedText}]` : `${text.slice(0, -1)},${change.addedText}]`;
      continue;
    }
    list ??= JSON.parse(text) as Drawing[];
    const out: Drawing[] = [];
    const ids = new Set<string>();
    for (const d of list) {
      ids.add(d.id);
      const t = change.touched.get(d.id);
      if (!t) {
        out.push(d);
        continue;
      }
      // removed elsewhere: gone unless this list has its own version; changed: theirs unless so
      if (JSON.stringify(d) !== t.before) out.push(d);
      else if (t.after) out.push(t.after);
    }
    for (const d of change.added) if (!ids.has(d.id)) out.push(d);
    list = out;
  }
  return list ? JSON.stringify(list) : text;
}

/** @internal A history list taken in as `rebaseHistory` does, for tests. */
export function takeInHistoryList(snap: string, base: readonly Drawing[], fresh: readonly Drawing[]): string {
  const change = listChange(base, fresh);
  return change ? takeInChanges(snap, [change]) : snap;
}

interface KeyEntry {
  value: StoredValue<Drawing[]>;
  /** The stored list as this page last saw it. */
  base: Drawing[];
  stores: Set<DrawingStore>;
  unsubscribe: () => void;
  writing: boolean;
}

/** The page's set of open drawing stores; built once per page and handed to every store. */
export class OpenDrawingStores {
  private readonly keys = new Map<string, KeyEntry>();

  constructor(private readonly local: LocalStore) {}

  /** @internal */
  join(store: DrawingStore, key: string): KeyEntry {
    let e = this.keys.get(key);
    if (!e) {
      const value = this.local.value<Drawing[]>(drawingsKey(key), () => [], isDrawingList);
      const entry: KeyEntry = { value, base: value.get(), stores: new Set(), unsubscribe: () => {}, writing: false };
      entry.unsubscribe = value.subscribe((fresh) => {
        if (entry.writing) return;
        // another window saved this symbol's drawings
        for (const s of entry.stores) s.takeIn(entry.base, fresh);
        entry.base = fresh;
      });
      this.keys.set(key, entry);
      e = entry;
    }
    e.stores.add(store);
    return e;
  }

  /** @internal */
  leave(store: DrawingStore, key: string): void {
    const e = this.keys.get(key);
    if (!e) return;
    e.stores.delete(store);
    if (e.stores.size > 0) return;
    e.unsubscribe();
    e.value.close();
    this.keys.delete(key);
  }

  /** How many stores of this page have the key open. */
  openCount(key: string): number {
    return this.keys.get(key)?.stores.size ?? 0;
  }
}

export const SAVE_FAILED_TEXT =
  "Your drawings could not be saved: this window's storage is full or refused them. They stay on the chart, but will be lost when the window reloads unless you remove some drawings (pictures take the most room).";

export class DrawingStore {
  list: Drawing[] = [];
  key = "";
  onChange: () => void = () => {};
  /** Called with a sentence for the user when the list could not be saved. */
  onSaveFailed: (text: string) => void = () => {};
  undoStack: string[] = [];
  redoStack: string[] = [];
  // Changes made elsewhere (other charts, other windows) since the history's lists were taken,
  // numbered in order, and for each list how many of them it already holds. A list takes them in
  // only when undo or redo brings it back: a hundred lists read and written again for every
  // change elsewhere would stall the chart once the drawings are many.
  private changesSeen = 0;
  private changes: { n: number; change: ListChange }[] = [];
  private undoSeen: number[] = [];
  private redoSeen: number[] = [];
  private entry: KeyEntry | null = null;

  constructor(private readonly open_: OpenDrawingStores) {}

  open(key: string): void {
    this.leave();
    this.key = key;
    this.undoStack = [];
    this.redoStack = [];
    this.undoSeen = [];
    this.redoSeen = [];
    this.changes = [];
    if (key) {
      this.entry = this.open_.join(this, key);
      this.entry.value.refresh();
      this.entry.base = this.entry.value.get();
      this.list = this.entry.base.map(cloneDrawing);
    } else this.list = [];
    this.onChange();
  }

  close(): void {
    this.leave();
  }

  private leave(): void {
    if (this.entry) this.open_.leave(this, this.key);
    this.entry = null;
  }

  get(id: string): Drawing | undefined {
    return id ? this.list.find((d) => d.id === id) : undefined;
  }

  checkpoint(): void {
    this.undoStack.push(JSON.stringify(this.list));
    this.undoSeen.push(this.changesSeen);
    if (this.undoStack.length > HISTORY_LIMIT) {
      this.undoStack.shift();
      this.undoSeen.shift();
    }
    this.redoStack = [];
    this.redoSeen = [];
    this.forgetChanges();
  }

  discardCheckpoint(): void {
    this.undoStack.pop();
    this.undoSeen.pop();
    this.forgetChanges();
  }

  changed(): void {
    const e = this.entry;
    if (e) {
      let saved = true;
      const base = e.base;
      let next = base;
      // The stored list this change was merged into: another window's save that raced ahead of
      // its storage event is taken in here, and this chart's history takes it in as well.
      let seen = base;
      e.writing = true;
      try {
        // The change may be applied again to another window's write of the same moment, so it
        // keeps the list it was made from and this chart's edit of it.
        const mine = this.list;
        next = e.value.update((fresh) => {
          seen = fresh;
          return mergeDrawings(base, fresh, mine);
        });
        saved = e.value.lastWriteOk;
        e.base = next;
        this.list = next.map(cloneDrawing);
      } finally {
        e.writing = false;
      }
      if (seen !== base) this.rebaseHistory(base, seen);
      this.onChange();
      for (const other of e.stores) {
        if (other === this) continue;
        other.rebaseHistory(base, next);
        other.list = this.list.map(cloneDrawing);
        other.onChange();
      }
      if (!saved) this.onSaveFailed(SAVE_FAILED_TEXT);
    } else this.onChange();
  }

  /** @internal Another window's save arrived: keep this chart's unsaved edits over it. */
  takeIn(base: Drawing[], fresh: Drawing[]): void {
    this.list = mergeDrawings(base, fresh, this.list).map(cloneDrawing);
    this.rebaseHistory(base, fresh);
    this.onChange();
  }

  /**
   * @internal Another chart or window changed the list from `base` to `fresh`. The history's lists
   * were taken before that change, and undo and redo swap whole lists: each takes the change in as
   * well, or stepping back on this chart would remove what was drawn elsewhere since (or bring
   * back what was removed there). Undo then takes back this chart's own edits only.
   */
  rebaseHistory(base: readonly Drawing[], fresh: readonly Drawing[]): void {
    if (this.undoStack.length === 0 && this.redoStack.length === 0) return;
    const change = listChange(base, fresh);
    if (!change) return;
    this.changes.push({ n: ++this.changesSeen, change });
    if (this.changes.length <= CHANGES_KEPT) return;
    // Many changes elsewhere and no step here: the lists take them in now, which bounds what is kept.
    this.undoStack = this.undoStack.map((snap, i) => this.upToDate(snap, this.undoSeen[i]!));
    this.redoStack = this.redoStack.map((snap, i) => this.upToDate(snap, this.redoSeen[i]!));
    this.undoSeen = this.undoSeen.map(() => this.changesSeen);
    this.redoSeen = this.redoSeen.map(() => this.changesSeen);
    this.changes = [];
  }

  /** A history list with the changes made elsewhere since it was taken. */
  private upToDate(snap: string, seen: number): string {
    const since = this.changes.filter((c) => c.n > seen).map((c) => c.change);
    return since.length ? takeInChanges(snap, since) : snap;
  }

  /** Drops the changes every list of the history already holds. */
  private forgetChanges(): void {
    if (this.changes.length === 0) return;
    let oldest = this.changesSeen;
    for (const n of this.undoSeen) oldest = Math.min(oldest, n);
    for (const n of this.redoSeen) oldest = Math.min(oldest, n);
    this.changes = this.changes.filter((c) => c.n > oldest);
  }

  add(d: Drawing): void {
    this.checkpoint();
    this.list.push(d);
    this.changed();
  }

  remove(id: string): void {
    const i = this.list.findIndex((d) => d.id === id);
    if (i < 0) return;
    this.checkpoint();
    this.list.splice(i, 1);
    this.changed();
  }

  removeAll(): void {
    if (this.list.length === 0) return;
    this.checkpoint();
    this.list = [];
    this.changed();
  }

  get canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  get canRedo(): boolean {
    return this.redoStack.length > 0;
  }

  undo(): boolean {
    const snap = this.undoStack.pop();
    if (snap === undefined) return false;
    const seen = this.undoSeen.pop()!;
    this.redoStack.push(JSON.stringify(this.list));
    this.redoSeen.push(this.changesSeen);
    this.list = JSON.parse(this.upToDate(snap, seen)) as Drawing[];
    this.forgetChanges();
    this.changed();
    return true;
  }

  redo(): boolean {
    const snap = this.redoStack.pop();
    if (snap === undefined) return false;
    const seen = this.redoSeen.pop()!;
    this.undoStack.push(JSON.stringify(this.list));
    this.undoSeen.push(this.changesSeen);
    this.list = JSON.parse(this.upToDate(snap, seen)) as Drawing[];
    this.forgetChanges();
    this.changed();
    return true;
  }
}
