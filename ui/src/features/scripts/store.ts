// The user's scripts, kept newest first under "zentavira.scripts.v1"; the examples are never stored.
// Every window edits the same list: a save or deletion changes only its own script in the newest
// stored list, and other windows' changes are followed through the storage event.

import { createSignal } from "solid-js";
import { StoredValue } from "../../core/storage";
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

let stored: StoredValue<unknown[]> | null = null;
const [list, setList] = createSignal<Script[]>([]);

function storedList(): StoredValue<unknown[]> {
  if (!stored) {
    const v = new StoredValue<unknown[]>(SCRIPTS_KEY, () => [], isScriptList);
    stored = v;
    setList(readScripts(v.get()));
    v.subscribe((raw) => setList(readScripts(raw)));
  }
  return stored;
}
storedList();

export const scriptList = list;

/** Re-reads the stored list (tests swap the storage underneath). */
export function reloadScripts(): void {
  stored?.close();
  stored = null;
  storedList();
}

export function allScripts(): Script[] {
  return [...list(), ...exampleScripts];
}

export function findScript(id: string): Script | undefined {
  return allScripts().find((s) => s.id === id);
}

let lastId = "";

/** "s" and the time in ms in base 36; never the same twice in one page. */
function newScriptId(): string {
  let id = `s${Date.now().toString(36)}`;
  let n = Date.now();
  while (id === lastId || list().some((s) => s.id === id)) id = `s${(++n).toString(36)}`;
  lastId = id;
  return id;
}

/** Applies a change to the newest stored list. */
function change(fn: (cur: Script[]) => Script[]): void {
  storedList().update((fresh) => fn(readScripts(fresh)));
}

export function saveScript(script: Script): Script {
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
}

export function deleteScript(id: string): void {
  change((cur) => cur.filter((s) => s.id !== id));
}
