import { afterEach, describe, expect, it } from "vitest";
import { notifyStorageChange, readJson, REAPPLY_MS, StoredValue, useStorage, useStorageClock, writeJson } from "./storage";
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
    const add = (name: string) => (list: string[]) => (list.includes(name) ? list : [...list, name]);
    a.update(add("GBPUSD"));
    // b has not yet seen the storage event; its write still starts from the stored list.
    b.update(add("USDJPY"));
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

  it("applies its own recent change again to another window's write made without it", () => {
    let now = 1_000;
    useStorageClock(() => now);
    const key = "zentavira.settings.v1";
    const shared = new MemoryStorage({ [key]: '{"theme":"light","grid":true}' });
    useStorage(shared);
    const a = new StoredValue<Record<string, unknown>>(key, () => ({}));
    a.update((s) => ({ ...s, theme: "dark" }));
    // Another window's copy did not have a's write yet when it changed its own field.
    shared.setItem(key, '{"theme":"light","grid":false}');
    notifyStorageChange(key);
    expect(JSON.parse(shared.getItem(key)!)).toEqual({ theme: "dark", grid: false });
    expect(a.get()).toEqual({ theme: "dark", grid: false });
    // A write that already holds the change is taken as it is, and so is any write once the
    // change is no longer recent: a later change of the same field by another window stands.
    shared.setItem(key, '{"theme":"dark","grid":true}');
    notifyStorageChange(key);
    expect(shared.getItem(key)).toBe('{"theme":"dark","grid":true}');
    now += REAPPLY_MS + 1;
    shared.setItem(key, '{"theme":"light","grid":true}');
    notifyStorageChange(key);
    expect(a.get()).toEqual({ theme: "light", grid: true });
    expect(shared.getItem(key)).toBe('{"theme":"light","grid":true}');
    useStorageClock(null);
  });
});
