// The one way into the web view's local storage for every "zentavira." key.
//
// Reads never throw (an unreadable value gives the caller's default) and a failed write is
// ignored. Windows share local storage, so a value shared between windows is kept as a
// `StoredValue`: it mirrors the stored text in memory, re-reads it when the page's storage
// event says another window wrote it, and writes only through `update`, which re-reads the
// stored text immediately before it applies the change. A window therefore always changes
// the newest value and never writes back a stale copy over another window's change.

export const KEY_PREFIX = "zentavira.";

function defaultStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    // storage switched off for the page
    return null;
  }
}

let current: Storage | null | undefined;

function store(): Storage | null {
  if (current === undefined) current = defaultStorage();
  return current;
}

/** Replaces the storage behind the helper (tests; a page without storage passes null). */
export function useStorage(s: Storage | null): void {
  current = s;
}

export function readText(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes a text; false when storage refused it (full, or switched off). */
export function writeText(key: string, value: string): boolean {
  try {
    const s = store();
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeKey(key: string): void {
  try {
    store()?.removeItem(key);
  } catch {
    // nothing to undo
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

/** A JSON value, or the fallback when it is missing or unreadable (or refused by `accept`). */
export function readJson<T>(key: string, fallback: () => T, accept?: (v: unknown) => v is T): T {
  return parse(readText(key), fallback, accept);
}

export function writeJson(key: string, value: unknown): boolean {
  return writeText(key, JSON.stringify(value));
}

/** Every key that begins with `prefix`, with its text, from the given storage. */
export function storageEntries(prefix: string, s: Storage | null = store()): [string, string][] {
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
const keyListeners = new Set<KeyListener>();
let listening = false;

/** Calls `fn` when another window changes storage (key null: storage was cleared). */
export function onStorageChange(fn: KeyListener): () => void {
  if (!listening && typeof window !== "undefined" && typeof window.addEventListener === "function") {
    listening = true;
    window.addEventListener("storage", (ev: StorageEvent) => {
      if (ev.storageArea !== null && ev.storageArea !== store()) return;
      for (const l of [...keyListeners]) l(ev.key);
    });
  }
  keyListeners.add(fn);
  return () => {
    keyListeners.delete(fn);
  };
}

/** Hands a storage event to the listeners (tests, and storages that raise no page event). */
export function notifyStorageChange(key: string | null): void {
  for (const l of [...keyListeners]) l(key);
}

/**
 * One JSON value under one key, mirrored in memory and kept current with other windows.
 * `get` is the newest value this page has seen; `update` is the only write.
 */
export class StoredValue<T> {
  private raw: string | null;
  private value: T;
  private readonly listeners = new Set<(value: T) => void>();

  constructor(
    readonly key: string,
    private readonly fallback: () => T,
    private readonly accept?: (v: unknown) => v is T,
  ) {
    this.raw = readText(key);
    this.value = parse(this.raw, fallback, accept);
    onStorageChange((k) => {
      if (k === null || k === key) this.refresh();
    });
  }

  get(): T {
    return this.value;
  }

  /** Re-reads the stored text; listeners hear about it only when it changed. */
  refresh(): void {
    const raw = readText(this.key);
    if (raw === this.raw) return;
    this.raw = raw;
    this.value = parse(raw, this.fallback, this.accept);
    for (const l of [...this.listeners]) l(this.value);
  }

  /**
   * Applies `change` to the newest stored value and writes the result. Use a change of the
   * value passed in (add, remove, edit one entry), not a copy taken earlier.
   */
  update(change: (fresh: T) => T): T {
    this.refresh();
    const next = change(this.value);
    const raw = JSON.stringify(next);
    if (writeText(this.key, raw)) this.raw = raw;
    this.value = next;
    for (const l of [...this.listeners]) l(next);
    return next;
  }

  /** Replaces the whole value; for keys only this window writes (its own workspace). */
  replace(value: T): void {
    this.update(() => value);
  }

  subscribe(fn: (value: T) => void): () => void {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  }
}
