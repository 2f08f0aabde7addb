import { describe, expect, it } from "vitest";
import { LocalStore, REAPPLY_MS, REAPPLY_TIMES } from "./storage";
import { MemoryStorage } from "../../tests/fixtures/memory-storage";

describe("storage helper", () => {
  it.each([
    ["missing", undefined, 7],
    ["unreadable", "{oops", 7],
    ["refused by the check", '"text"', 7],
    ["readable", "42", 42],
  ])("readJson of a %s value", (_name, raw, want) => {
    const store = new LocalStore(new MemoryStorage(raw === undefined ? {} : { "zentavira.k": raw }), null);
    expect(store.readJson("zentavira.k", () => 7, (v): v is number => typeof v === "number")).toBe(want);
  });

  it("ignores a failed write and a page without storage", () => {
    const s = new MemoryStorage();
    s.failWrites = true;
    expect(new LocalStore(s, null).writeJson("zentavira.k", 1)).toBe(false);
    expect(new LocalStore(null, null).readJson("zentavira.k", () => 0)).toBe(0);
  });

  it("two windows adding to one list keep both additions", () => {
    // Both windows share one storage, as windows of one web view profile do.
    const shared = new MemoryStorage({ "zentavira.watchlists.v2": '["EURUSD"]' });
    const a = new LocalStore(shared, null).value<string[]>("zentavira.watchlists.v2", () => []);
    const b = new LocalStore(shared, null).value<string[]>("zentavira.watchlists.v2", () => []);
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
    const store = new LocalStore(shared, null);
    const v = store.value<{ theme: string }>("zentavira.settings.v1", () => ({ theme: "light" }));
    const seen: string[] = [];
    v.subscribe((x) => seen.push(x.theme));
    shared.setItem("zentavira.settings.v1", '{"theme":"blue"}');
    store.notifyChange("zentavira.other");
    expect(seen).toEqual([]);
    store.notifyChange("zentavira.settings.v1");
    expect(v.get()).toEqual({ theme: "blue" });
    shared.clear();
    store.notifyChange(null);
    expect(seen).toEqual(["blue", "light"]);
  });

  it("hears the page's storage events for its own storage only", () => {
    const shared = new MemoryStorage({ "zentavira.k": "1" });
    let fire: (ev: StorageEvent) => void = () => {};
    const store = new LocalStore(shared, { addEventListener: (_type, fn) => void (fire = fn) });
    const v = store.value<number>("zentavira.k", () => 0);
    shared.setItem("zentavira.k", "2");
    fire({ key: "zentavira.k", storageArea: new MemoryStorage() } as unknown as StorageEvent);
    expect(v.get()).toBe(1);
    fire({ key: "zentavira.k", storageArea: shared } as unknown as StorageEvent);
    expect(v.get()).toBe(2);
  });

  it("applies its own recent change again to another window's write made without it", () => {
    let now = 1_000;
    const key = "zentavira.settings.v1";
    const shared = new MemoryStorage({ [key]: '{"theme":"light","grid":true}' });
    const store = new LocalStore(shared, null, () => now);
    const a = store.value<Record<string, unknown>>(key, () => ({}));
    a.update((s) => ({ ...s, theme: "dark" }));
    // Another window's copy did not have a's write yet when it changed its own field.
    shared.setItem(key, '{"theme":"light","grid":false}');
    store.notifyChange(key);
    expect(JSON.parse(shared.getItem(key)!)).toEqual({ theme: "dark", grid: false });
    expect(a.get()).toEqual({ theme: "dark", grid: false });
    // A write that already holds the change is taken as it is, and so is any write once the
    // change is no longer recent: a later change of the same field by another window stands.
    shared.setItem(key, '{"theme":"dark","grid":true}');
    store.notifyChange(key);
    expect(shared.getItem(key)).toBe('{"theme":"dark","grid":true}');
    now += REAPPLY_MS + 1;
    shared.setItem(key, '{"theme":"light","grid":true}');
    store.notifyChange(key);
    expect(a.get()).toEqual({ theme: "light", grid: true });
    expect(shared.getItem(key)).toBe('{"theme":"light","grid":true}');
  });

  it("a replaced value is not applied again, and a closed value follows nothing more", () => {
    const key = "zentavira.k";
    const shared = new MemoryStorage({ [key]: "1" });
    const store = new LocalStore(shared, null);
    const v = store.value<number>(key, () => 0);
    v.replace(5);
    shared.setItem(key, "6");
    store.notifyChange(key);
    expect(shared.getItem(key)).toBe("6");
    v.close();
    shared.setItem(key, "7");
    store.notifyChange(key);
    expect(v.get()).toBe(6);
  });

  it("two windows that changed the same field at once settle on one value", () => {
    const key = "zentavira.settings.v1";
    const shared = new MemoryStorage({ [key]: '{"theme":"light"}' });
    const storeA = new LocalStore(shared, null);
    const storeB = new LocalStore(shared, null);
    const a = storeA.value<Record<string, unknown>>(key, () => ({}));
    const b = storeB.value<Record<string, unknown>>(key, () => ({}));
    a.update((s) => ({ ...s, theme: "dark" }));
    b.update((s) => ({ ...s, theme: "blue" }));
    let writes = 0;
    const setItem = shared.setItem.bind(shared);
    shared.setItem = (k: string, v: string) => {
      writes++;
      setItem(k, v);
    };
    for (let i = 0; i < 4 * REAPPLY_TIMES; i++) (i % 2 === 0 ? storeA : storeB).notifyChange(key);
    expect(writes).toBeLessThanOrEqual(2 * REAPPLY_TIMES);
    expect(a.get()).toEqual(b.get());
    expect(JSON.parse(shared.getItem(key)!)).toEqual(a.get());
  });
});
