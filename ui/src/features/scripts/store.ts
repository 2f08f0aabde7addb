// The user's scripts, kept newest first under "zentavira.scripts.v1"; the examples are never stored.
// Every window edits the same list: a save or deletion changes only its own script in the newest
// stored list, and other windows' changes are followed through the storage event.

import { createSignal } from "solid-js";
import type { LocalStore, StoredValue } from "../../core/storage";
import { exampleScripts, type Script } from "./examples";

export const SCRIPTS_KEY = "zentavira.scripts.v1";

function isScriptList(v: unknown): v is Script[] {
  return Array.isArray(v);
}

/** Keeps the readable entries of a stored list. */
function readScripts(raw: unknown[]): Script[] {
  const out: Script[] = [];
  for (const s of raw) {
    if (!s || typeof s !== "object") continue;
    const r = s as Record<string, unknown>;
    if (typeof r.id !== "string" || typeof r.code !== "string") continue;
    out.push({ id: r.id, name: typeof r.name === "string" ? r.name : "", code: r.code, example: false });
  }
  return out;
}

/** The user's scripts as a reactive list over `store`, read when built and kept current. */
export function createScriptStore(store: LocalStore) {
  let stored: StoredValue<unknown[]> = store.value<unknown[]>(SCRIPTS_KEY, () => [], isScriptList);
  const [list, setList] = createSignal<Script[]>(readScripts(stored.get()));
  const follow = () => stored.subscribe((raw) => setList(readScripts(raw)));
  follow();
  let lastId = "";

  /** "s" and the time in ms in base 36; never the same twice in one page. */
  const newScriptId = (): string => {
    let id = `s${Date.now().toString(36)}`;
    let n = Date.now();
    while (id === lastId || list().some((s) => s.id === id)) id = `s${(++n).toString(36)}`;
    lastId = id;
    return id;
  };

  /** Applies a change to the newest stored list; the change must hold when applied twice. */
  const change = (fn: (cur: Script[]) => Script[]): void => void stored.update((fresh) => fn(readScripts(fresh)));

  const all = (): Script[] => [...list(), ...exampleScripts];

  return {
    /** The stored scripts, newest first. */
    list,
    /** The stored scripts, then the examples. */
    all,
    /** An id no stored script has, nor one this page made before. */
    newScriptId,
    find: (id: string): Script | undefined => all().find((s) => s.id === id),
    /** Re-reads the stored list. */
    reload(): void {
      stored.close();
      stored = store.value<unknown[]>(SCRIPTS_KEY, () => [], isScriptList);
      setList(readScripts(stored.get()));
      follow();
    },
    /** Saves in place, or first when new; an example is saved as a new script of the user's. */
    save(script: Script): Script {
      if (script.example) {
        const copy: Script = { id: newScriptId(), name: script.name, code: script.code, example: false };
        change((cur) => (cur.some((s) => s.id === copy.id) ? cur : [copy, ...cur]));
        return copy;
      }
      const saved: Script = { id: script.id, name: script.name, code: script.code, example: false };
      change((cur) => {
        const at = cur.findIndex((s) => s.id === script.id);
        if (at < 0) return [saved, ...cur];
        const next = [...cur];
        next[at] = saved;
        return next;
      });
      return saved;
    },
    remove: (id: string): void => change((cur) => cur.filter((s) => s.id !== id)),
  };
}

export type ScriptStore = ReturnType<typeof createScriptStore>;
