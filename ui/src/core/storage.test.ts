import { afterEach, describe, expect, it } from "vitest";
import { notifyStorageChange, readJson, StoredValue, useStorage, writeJson } from "./storage";
import { MemoryStorage } from "../../tests/fixtures/memory-storage";

afterEach(() => useStorage(null));

describe("storage helper", () => {
  it.each([
    ["missing", undefined, 7],
    ["unreadable", "{oops", 7],
    ["refused by the check", '"text"', 7],
    ["readable", "42", 42],
  ])("readJson of a %s value", (_name, raw, want) => {
    useStorage(new MemoryStorage(raw === undefined ? {} : { "zentavira.k": raw }));
    expect(readJson("zentavira.k", () => 7, (v): v is number => typeof v === "number")).toBe(want);
  });

  it("ignores a failed write and a page without storage", () => {
    const s = new MemoryStorage();
    s.failWrites = true;
    useStorage(s);
    expect(writeJson("zentavira.k", 1)).toBe(false);
    useStorage(null);
    expect(readJson("zentavira.k", () => 0)).toBe(0);
  });

  it("two windows adding to one list keep both additions", () => {
    // Both windows share one storage, as windows of one web view profile do.
    const shared = new MemoryStorage({ "zentavira.watchlists.v2": '["EURUSD"]' });
    useStorage(shared);
    const a = new StoredValue<string[]>("zentavira.watchlists.v2", () => []);
    const b = new StoredValue<string[]>("zentavira.watchlists.v2", () => []);
    a.update((list) => [...list, "GBPUSD"]);
    // b has not yet seen the storage event; its write still starts from the stored list.
    b.update((list) => [...list, "USDJPY"]);
    expect(JSON.parse(shared.getItem("zentavira.watchlists.v2")!)).toEqual(["EURUSD", "GBPUSD", "USDJPY"]);
    a.refresh();
    expect(a.get()).toEqual(["EURUSD", "GBPUSD", "USDJPY"]);
  });

  it("follows another window's write through the storage event", () => {
    const shared = new MemoryStorage({ "zentavira.settings.v1": '{"theme":"dark"}' });
    useStorage(shared);
    const v = new StoredValue<{ theme: string }>("zentavira.settings.v1", () => ({ theme: "light" }));
    const seen: string[] = [];
    v.subscribe((x) => seen.push(x.theme));
    shared.setItem("zentavira.settings.v1", '{"theme":"blue"}');
    notifyStorageChange("zentavira.other");
    expect(seen).toEqual([]);
    notifyStorageChange("zentavira.settings.v1");
    expect(v.get()).toEqual({ theme: "blue" });
    shared.clear();
    notifyStorageChange(null);
    expect(seen).toEqual(["blue", "light"]);
  });
});
