import { beforeEach, describe, expect, it } from "vitest";
import { useStorage } from "../../core/storage";
import { exampleScripts } from "./examples";
import { allScripts, deleteScript, findScript, reloadScripts, saveScript, scriptList, SCRIPTS_KEY } from "./store";

class MemoryStorage {
  map = new Map<string, string>();
  get length() {
    return this.map.size;
  }
  key = (i: number) => [...this.map.keys()][i] ?? null;
  getItem = (k: string) => this.map.get(k) ?? null;
  setItem = (k: string, v: string) => void this.map.set(k, v);
  removeItem = (k: string) => void this.map.delete(k);
  clear = () => this.map.clear();
}

describe("scripts store", () => {
  let mem: MemoryStorage;
  beforeEach(() => {
    mem = new MemoryStorage();
    useStorage(mem as unknown as Storage);
    reloadScripts();
  });

  it("saves an example as a new user script and leaves the example as it was", () => {
    const ex = exampleScripts[0];
    const copy = saveScript({ ...ex });
    expect(copy.id).toMatch(/^s[0-9a-z]+$/);
    expect(copy).toMatchObject({ name: ex.name, code: ex.code, example: false });
    expect(findScript(ex.id)).toBe(ex);
    expect(allScripts().map((s) => s.id)).toEqual([copy.id, ...exampleScripts.map((s) => s.id)]);
    expect(JSON.parse(mem.getItem(SCRIPTS_KEY)!)).toEqual([copy]);
  });

  it("replaces a stored script in place and puts a new one first; deletes by id", () => {
    const a = saveScript({ id: "sa", name: "A", code: "1", example: false });
    saveScript({ id: "sb", name: "B", code: "2", example: false });
    saveScript({ ...a, code: "3" });
    expect(scriptList().map((s) => [s.id, s.code])).toEqual([["sb", "2"], ["sa", "3"]]);
    deleteScript("sb");
    expect(JSON.parse(mem.getItem(SCRIPTS_KEY)!).map((s: { id: string }) => s.id)).toEqual(["sa"]);
  });

  it.each([["not json", "{"], ["not a list", '{"a":1}'], ["no storage", null]])("reads %s as an empty list", (_, text) => {
    if (text === null) useStorage(null);
    else mem.setItem(SCRIPTS_KEY, text);
    reloadScripts();
    expect(scriptList()).toEqual([]);
    expect(allScripts().length).toBe(3);
  });
});
