// The little of local storage the markets and practice code needs, injectable so tests pass an
// in-memory one. Failing reads count as missing, failing writes are ignored.

import type { LocalStore } from "../../core/storage";

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function memoryStorage(initial: Record<string, string> = {}): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key) => data.get(key) ?? null,
    setItem: (key, value) => void data.set(key, value),
  };
}

/** The page's local storage, through the application's one storage helper. */
export function keyValueStorage(store: LocalStore): KeyValueStorage {
  return {
    getItem: (key) => store.readText(key),
    setItem: (key, value) => void store.writeText(key, value),
  };
}

export function readText(storage: KeyValueStorage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

export function writeText(storage: KeyValueStorage, key: string, value: string): void {
  try {
    storage.setItem(key, value);
  } catch {
    // Quota or refusal: the value simply is not kept.
  }
}
