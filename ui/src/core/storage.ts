// The one way into the web view's local storage for every "zentavira." key.
//
// Reads never throw (an unreadable value gives the caller's default) and a failed write is
// ignored. Windows share local storage, so a value shared between windows is kept as a
// `StoredValue`: it mirrors the stored text in memory, re-reads it when the page's storage
// event says another window wrote it, and writes only through `update`, which re-reads the
// stored text immediately before it applies the change. A window therefore always changes
// the newest value and never writes back a stale copy over another window's change.
//
// Re-reading is not enough on its own: a browser keeps a copy of local storage per page
// process and passes writes between processes a moment later, so two windows writing at
// nearly the same time may each start from a copy without the other's change. A window
// therefore keeps its own changes of the last moments, and when another window's write
// arrives without them, applies them again to that value and writes the result.
// Start-up builds the page's one `LocalStore` and hands it to whatever keeps settings.

export const KEY_PREFIX = "zentavira.";

/** How long a window's own change is applied again to other windows' writes that lack it. */
export const REAPPLY_MS = 2000;
/** How often at most one change is applied again. */
export const REAPPLY_TIMES = 3;

/** The page's local storage, or null when the page has none (storage switched off). */
export function pageLocalStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    // storage switched off for the page
    return null;
  }
}

function parse<T>(raw: string | null, fallback: () => T, accept?: (v: unknown) => v is T): T {
  if (raw === null) return fallback();
  try {
    const v: unknown = JSON.parse(raw);
    if (accept && !accept(v)) return fallback();
    return v as T;
  } catch {
    return fallback();
  }
}

/** Whether the given storage has a key that begins with `prefix` (no value is read). */
export function storageHasKey(prefix: string, s: Storage | null): boolean {
  if (!s) return false;
  try {
    for (let i = 0; i < s.length; i++) if (s.key(i)?.startsWith(prefix)) return true;
  } catch {
    // storage became unreadable
  }
  return false;
}

/** Every key that begins with `prefix`, with its text, from the given storage. */
export function storageEntries(prefix: string, s: Storage | null): [string, string][] {
  const out: [string, string][] = [];
  if (!s) return out;
  try {
    for (let i = 0; i < s.length; i++) {
      const k = s.key(i);
      if (k !== null && k.startsWith(prefix)) out.push([k, s.getItem(k) ?? ""]);
    }
  } catch {
    // storage became unreadable: what was read so far
  }
  return out;
}

type KeyListener = (key: string | null) => void;

/** What a page listens on for other windows' writes; the page's window by default. */
export interface StorageEvents {
  addEventListener(type: "storage", fn: (ev: StorageEvent) => void): void;
}

function pageEvents(): StorageEvents | null {
  return typeof window !== "undefined" && typeof window.addEventListener === "function" ? window : null;
}

/** The storage helper over one storage (null: a page without storage, where reads give defaults). */
export class LocalStore {
  private readonly keyListeners = new Set<KeyListener>();
  private listening = false;

  constructor(
    private readonly storage: Storage | null,
    private readonly events: StorageEvents | null = pageEvents(),
    /** Time in ms, which ages a window's own changes (tests pass their own). */
    readonly now: () => number = () => Date.now(),
  ) {}

  readText(key: string): string | null {
    try {
      return this.storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  /** Writes a text; false when storage refused it (full, or switched off). */
  writeText(key: string, value: string): boolean {
    try {
      if (!this.storage) return false;
      this.storage.setItem(key, value);
      return true;
    } catch {
      return false;
    }
  }

  removeKey(key: string): void {
    try {
      this.storage?.removeItem(key);
    } catch {
      // nothing to undo
    }
  }

  /** A JSON value, or the fallback when it is missing or unreadable (or refused by `accept`). */
  readJson<T>(key: string, fallback: () => T, accept?: (v: unknown) => v is T): T {
    return parse(this.readText(key), fallback, accept);
  }

  writeJson(key: string, value: unknown): boolean {
    return this.writeText(key, JSON.stringify(value));
  }

  /** Whether this storage has a key that begins with `prefix`. */
  hasKey(prefix: string): boolean {
    return storageHasKey(prefix, this.storage);
  }

  /** Every key of this storage that begins with `prefix`, with its text. */
  entries(prefix: string): [string, string][] {
    return storageEntries(prefix, this.storage);
  }

  /** Calls `fn` when another window changes storage (key null: storage was cleared). */
  onChange(fn: KeyListener): () => void {
    if (!this.listening && this.events) {
      this.listening = true;
      this.events.addEventListener("storage", (ev: StorageEvent) => {
        if (ev.storageArea !== null && ev.storageArea !== this.storage) return;
        this.notifyChange(ev.key);
      });
    }
    this.keyListeners.add(fn);
    return () => {
      this.keyListeners.delete(fn);
    };
  }

  /** Hands a storage event to the listeners (storages that raise no page event). */
  notifyChange(key: string | null): void {
    for (const l of [...this.keyListeners]) l(key);
  }

  /** One JSON value under `key`, kept current with other windows. */
  value<T>(key: string, fallback: () => T, accept?: (v: unknown) => v is T): StoredValue<T> {
    return new StoredValue(this, key, fallback, accept);
  }
}

/**
 * One JSON value under one key, mirrored in memory and kept current with other windows.
 * `get` is the newest value this page has seen; `update` is the only write.
 */
export class StoredValue<T> {
  private raw: string | null;
  private value: T;
  private readonly listeners = new Set<(value: T) => void>();
  private readonly unlisten: () => void;
  private own: { change: (fresh: T) => T; at: number; left: number }[] = [];
  /** False when the last write could not be made (storage full or refused). */
  lastWriteOk = true;

  constructor(
    private readonly store: LocalStore,
    readonly key: string,
    private readonly fallback: () => T,
    private readonly accept?: (v: unknown) => v is T,
  ) {
    this.raw = store.readText(key);
    this.value = parse(this.raw, fallback, accept);
    this.unlisten = store.onChange((k) => {
      if (k === null || k === key) this.refresh();
    });
  }

  get(): T {
    return this.value;
  }

  /**
   * Re-reads the stored text; listeners hear about it only when it changed. A text written
   * without this window's recent changes gets them applied again (and is written back).
   */
  refresh(): void {
    const raw = this.store.readText(this.key);
    if (raw === this.raw) return;
    this.raw = raw;
    let value = parse(raw, this.fallback, this.accept);
    const since = this.store.now() - REAPPLY_MS;
    this.own = this.own.filter((c) => c.at >= since);
    if (this.own.length > 0) {
      for (const c of this.own) value = c.change(value);
      const merged = JSON.stringify(value);
      if (merged !== raw) {
        if (this.store.writeText(this.key, merged)) this.raw = merged;
        // A few times only: two windows that changed the same thing at once settle on one of
        // the two instead of writing theirs back and forth.
        for (const c of this.own) c.left--;
        this.own = this.own.filter((c) => c.left > 0);
      }
    }
    this.value = value;
    for (const l of [...this.listeners]) l(this.value);
  }

  /**
   * Applies `change` to the newest stored value and writes the result. Use a change of the
   * value passed in (set a field, put or remove an entry by its id), not a copy taken earlier.
   * The change may be applied again to a value another window wrote at the same moment, so
   * applying it twice must give what applying it once gives.
   */
  update(change: (fresh: T) => T): T {
    this.refresh();
    const next = change(this.value);
    this.own.push({ change, at: this.store.now(), left: REAPPLY_TIMES });
    this.write(next);
    return next;
  }

  /**
   * Replaces the whole value (a reset, or a key only this window writes). Another window's
   * write at the same moment is not overruled by it afterwards.
   */
  replace(value: T): void {
    this.refresh();
    this.write(value);
  }

  private write(next: T): void {
    const raw = JSON.stringify(next);
    this.lastWriteOk = this.store.writeText(this.key, raw);
    if (this.lastWriteOk) this.raw = raw;
    this.value = next;
    for (const l of [...this.listeners]) l(next);
  }

  subscribe(fn: (value: T) => void): () => void {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  }

  /** Stops following other windows (a value whose owner is gone). */
  close(): void {
    this.unlisten();
    this.listeners.clear();
  }
}
