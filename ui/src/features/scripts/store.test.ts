import { beforeEach, describe, expect, it } from "vitest";
import { LocalStore } from "../../core/storage";
import { exampleScripts } from "./examples";
import { createScriptStore, SCRIPTS_KEY, type ScriptStore } from "./store";
import { MemoryStorage } from "../../../tests/fixtures/memory-storage";

describe("scripts store", () => {
  let mem: MemoryStorage;
  let store: ScriptStore;
  beforeEach(() => {
    mem = new MemoryStorage();
    store = createScriptStore(new LocalStore(mem, null));
  });

  it("saves an example as a new user script and leaves the example as it was", () => {
    const ex = exampleScripts[0];
    const copy = store.save({ ...ex });
    expect(copy.id).toMatch(/^s[0-9a-z]+$/);
    expect(copy).toMatchObject({ name: ex.name, code: ex.code, example: false });
    expect(store.find(ex.id)).toBe(ex);
    expect(store.all().map((s) => s.id)).toEqual([copy.id, ...exampleScripts.map((s) => s.id)]);
    expect(JSON.parse(mem.getItem(SCRIPTS_KEY)!)).toEqual([copy]);
    // Saving the example again makes a second copy of its own.
    const again = store.save({ ...ex });
    expect(again.id).not.toBe(copy.id);
    expect(store.list().map((s) => s.id)).toEqual([again.id, copy.id]);
  });

  it("replaces a stored script in place and puts a new one first; deletes by id", () => {
    const a = store.save({ id: "sa", name: "A", code: "1", example: false });
    store.save({ id: "sb", name: "B", code: "2", example: false });
    store.save({ ...a, code: "3" });
    expect(store.list().map((s) => [s.id, s.code])).toEqual([["sb", "2"], ["sa", "3"]]);
    store.remove("sb");
    expect(JSON.parse(mem.getItem(SCRIPTS_KEY)!).map((s: { id: string }) => s.id)).toEqual(["sa"]);
  });

  it("two windows saving different scripts both keep theirs, and the list follows the other window", () => {
    const local = new LocalStore(mem, null);
    const mine = createScriptStore(local);
    const other = createScriptStore(new LocalStore(mem, null));
    mine.save({ id: "sa", name: "A", code: "1", example: false });
    // The other window had read the list before this save and adds its own script.
    other.save({ id: "sx", name: "X", code: "9", example: false });
    local.notifyChange(SCRIPTS_KEY);
    expect(mine.list().map((s) => s.id)).toEqual(["sx", "sa"]);
    mine.save({ id: "sa", name: "A", code: "2", example: false });
    mine.remove("nope");
    expect(JSON.parse(mem.getItem(SCRIPTS_KEY)!).map((s: { id: string; code: string }) => s.id + s.code)).toEqual(["sx9", "sa2"]);
  });

  it.each([["not json", "{"], ["not a list", '{"a":1}'], ["no storage", null]])("reads %s as an empty list", (_, text) => {
    if (text === null) store = createScriptStore(new LocalStore(null, null));
    else mem.setItem(SCRIPTS_KEY, text);
    store.reload();
    expect(store.list()).toEqual([]);
    expect(store.all().length).toBe(3);
  });
});
