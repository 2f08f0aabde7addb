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

export const DRAWINGS_KEY_PREFIX = "zentavira.drawings.v1:";
/** Steps of undo history a store keeps. */
export const HISTORY_LIMIT = 100;

export function drawingsKey(symbolKey: string): string {
  return DRAWINGS_KEY_PREFIX + symbolKey;
}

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
  private entry: KeyEntry | null = null;

  constructor(private readonly open_: OpenDrawingStores) {}

  open(key: string): void {
    this.leave();
    this.key = key;
    this.undoStack = [];
    this.redoStack = [];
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
    if (this.undoStack.length > HISTORY_LIMIT) this.undoStack.shift();
    this.redoStack = [];
  }

  discardCheckpoint(): void {
    this.undoStack.pop();
  }

  changed(): void {
    const e = this.entry;
    if (e) {
      let saved = true;
      const base = e.base;
      let next = base;
      e.writing = true;
      try {
        // The change may be applied again to another window's write of the same moment, so it
        // keeps the list it was made from and this chart's edit of it.
        const mine = this.list;
        next = e.value.update((fresh) => mergeDrawings(base, fresh, mine));
        saved = e.value.lastWriteOk;
        e.base = next;
        this.list = next.map(cloneDrawing);
      } finally {
        e.writing = false;
      }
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
    const rebase = (snap: string) => JSON.stringify(mergeDrawings(base, fresh, JSON.parse(snap) as Drawing[]));
    this.undoStack = this.undoStack.map(rebase);
    this.redoStack = this.redoStack.map(rebase);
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
    this.redoStack.push(JSON.stringify(this.list));
    this.list = JSON.parse(snap) as Drawing[];
    this.changed();
    return true;
  }

  redo(): boolean {
    const snap = this.redoStack.pop();
    if (snap === undefined) return false;
    this.undoStack.push(JSON.stringify(this.list));
    this.list = JSON.parse(snap) as Drawing[];
    this.changed();
    return true;
  }
}
