// The user's scripts, kept newest first under "zentavira.scripts.v1"; the examples are never stored.

import { createSignal } from "solid-js";
import type { LocalStore } from "../../core/storage";
import { exampleScripts, type Script } from "./examples";

export const SCRIPTS_KEY = "zentavira.scripts.v1";

function isScriptList(v: unknown): v is Script[] {
  return Array.isArray(v);
}

/** Keeps the readable entries of a stored list. */
function readScripts(store: LocalStore): Script[] {
  const raw = store.readJson<unknown[]>(SCRIPTS_KEY, () => [], isScriptList);
  const out: Script[] = [];
  for (const s of raw) {
    if (!s || typeof s !== "object") continue;
    const r = s as Record<string, unknown>;
    if (typeof r.id !== "string" || typeof r.code !== "string") continue;
    out.push({ id: r.id, name: typeof r.name === "string" ? r.name : "", code: r.code, example: false });
  }
  return out;
}

/** The user's scripts as a reactive list over `store`, read when built. */
export function createScriptStore(store: LocalStore) {
  const [list, setList] = createSignal<Script[]>(readScripts(store));
  let lastId = "";

  /** "s" and the time in ms in base 36; never the same twice in one page. */
  const newScriptId = (): string => {
    let id = `s${Date.now().toString(36)}`;
    let n = Date.now();
    while (id === lastId || list().some((s) => s.id === id)) id = `s${(++n).toString(36)}`;
    lastId = id;
    return id;
  };

  const write = (next: Script[]): void => {
    setList(next);
    store.writeJson(SCRIPTS_KEY, next);
  };

  const all = (): Script[] => [...list(), ...exampleScripts];

  return {
    /** The stored scripts, newest first. */
    list,
    /** The stored scripts, then the examples. */
    all,
    find: (id: string): Script | undefined => all().find((s) => s.id === id),
    /** Re-reads the stored list. */
    reload: (): void => void setList(readScripts(store)),
    /** Saves in place, or first when new; an example is saved as a new script of the user's. */
    save(script: Script): Script {
      const cur = list();
      if (script.example) {
        const copy: Script = { id: newScriptId(), name: script.name, code: script.code, example: false };
        write([copy, ...cur]);
        return copy;
      }
      const saved: Script = { id: script.id, name: script.name, code: script.code, example: false };
      const at = cur.findIndex((s) => s.id === script.id);
      if (at >= 0) {
        const next = [...cur];
        next[at] = saved;
        write(next);
      } else write([saved, ...cur]);
      return saved;
    },
    remove: (id: string): void => write(list().filter((s) => s.id !== id)),
  };
}

export type ScriptStore = ReturnType<typeof createScriptStore>;
