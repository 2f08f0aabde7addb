import { createRoot } from "solid-js";
import { describe, expect, it } from "vitest";
import { LocalStore } from "../../core/storage";
import { MemoryStorage } from "../../../tests/fixtures/memory-storage";
import { createWatchlistModel, LEGACY_WATCHLIST_KEY, normalizeSet, uniqueName, WATCHLISTS_KEY } from "./model";

const fresh = (init: Record<string, string> = {}) => {
  const storage = new MemoryStorage(init);
  const store = new LocalStore(storage, null);
  let model!: ReturnType<typeof createWatchlistModel>;
  createRoot(() => (model = createWatchlistModel(store)));
  return { storage, store, model };
};
const a = { term: "t1", symbol: "EURUSD" };
const b = { term: "t1", symbol: "GBPUSD" };
const c = { term: "t2", symbol: "XAUUSD" };

describe("loading", () => {
  it("drops invalid entries, unknown labels and sections, repeated items", () => {
    const set = normalizeSet(
      {
        active: "nope",
        lists: [
          { id: "w1", name: "One", sections: [{ id: "s1", name: "Majors", collapsed: "yes" }, { id: 3 }], items: [
            { term: "t", symbol: "A", label: "red", section: "s1" },
            { term: "t", symbol: "A" },
            { term: "t", symbol: "B", label: "pink", section: "gone" },
            { symbol: "C" },
          ] },
          { id: 5, name: "bad" },
        ],
        labelNames: { red: "  Longs ", blue: "   ", green: "x".repeat(30) },
        sort: { by: "change", down: 1 },
      },
      () => null,
      () => "wL",
    );
    expect(set.active).toBe("w1");
    expect(set.lists).toEqual([
      { id: "w1", name: "One", sections: [{ id: "s1", name: "Majors", collapsed: false }], items: [
        { term: "t", symbol: "A", label: "red", section: "s1" },
        { term: "t", symbol: "B" },
      ] },
    ]);
    expect(set.labelNames).toEqual({ red: "Longs", green: "x".repeat(24) });
    expect(set.sort).toEqual({ by: "change", down: false });
  });

  it("falls back to the legacy list, else one empty list", () => {
    const { model } = fresh({ [WATCHLISTS_KEY]: "{broken", [LEGACY_WATCHLIST_KEY]: JSON.stringify([{ term: "t", symbol: "X", label: "blue" }]) });
    expect(model.allWatchlists()).toHaveLength(1);
    expect(model.activeWatchlist().name).toBe("Watchlist");
    expect(model.watchItems()).toEqual([{ term: "t", symbol: "X", label: "blue" }]);
    expect(fresh().model.watchItems()).toEqual([]);
  });
});

describe("lists", () => {
  it("unique names get a blank and the next free number", () => {
    expect(uniqueName("Main", ["Main"])).toBe("Main 2");
    expect(uniqueName("Main", ["Main", "Main 2"])).toBe("Main 3");
    expect(uniqueName("   ", [])).toBe("Watchlist");
    expect(uniqueName("y".repeat(70), [])).toHaveLength(60);
    const { model } = fresh();
    const first = model.activeWatchlist().id;
    model.createWatchlist("Watchlist");
    expect(model.activeWatchlist().name).toBe("Watchlist 2");
    model.renameWatchlist(first, "Watchlist 2");
    expect(model.allWatchlists().map((l) => l.name)).toEqual(["Watchlist 2 2", "Watchlist 2"]);
  });

  it("deleting the only list empties it; deleting the active second of three activates the first", () => {
    const { model } = fresh();
    const only = model.activeWatchlist().id;
    model.addToWatchlist(a);
    model.addWatchSection("S");
    model.deleteWatchlist(only);
    expect(model.allWatchlists()).toEqual([{ id: only, name: "Watchlist", sections: [], items: [] }]);
    const second = model.createWatchlist("Two");
    model.createWatchlist("Three");
    model.selectWatchlist(second);
    model.deleteWatchlist(second);
    expect(model.activeWatchlist().id).toBe(only);
    expect(model.allWatchlists().map((l) => l.name)).toEqual(["Watchlist", "Three"]);
  });

  it("duplicates copy sections and items", () => {
    const { model } = fresh();
    const s = model.addWatchSection("Metals");
    model.addToWatchlist({ ...c, section: s, label: "red" });
    const copy = model.createWatchlist("Watchlist copy", model.activeWatchlist().id);
    expect(model.activeWatchlist().id).toBe(copy);
    expect(model.watchItems()).toEqual([{ ...c, section: s, label: "red" }]);
  });
});

describe("items and sections", () => {
  it("adds once, in batches skipping repeats, and removes", () => {
    const { model } = fresh();
    expect(model.addToWatchlist(a)).toBe(true);
    expect(model.addToWatchlist(a)).toBe(false);
    expect(model.addToWatchlist(a, "no-such-list")).toBe(false);
    expect(model.addManyToWatchlist([a, b, b, c])).toBe(2);
    model.removeFromWatchlist(b);
    expect(model.watchItems().map((i) => i.symbol)).toEqual(["EURUSD", "XAUUSD"]);
  });

  it("moves items between sections and before others; removing a section keeps or drops its items", () => {
    const { model } = fresh();
    model.addManyToWatchlist([a, b, c]);
    const s = model.addWatchSection("  ");
    expect(model.activeWatchlist().sections[0]!.name).toBe("Section");
    model.moveWatchItem(c, { section: s });
    model.moveWatchItem(b, { section: s, before: c });
    expect(model.watchItems()).toEqual([a, { ...b, section: s }, { ...c, section: s }]);
    model.moveWatchItem(b, { before: a });
    expect(model.watchItems()).toEqual([b, a, { ...c, section: s }]);
    model.removeWatchSection(s);
    expect(model.watchItems()).toEqual([b, a, c]);
    const s2 = model.addWatchSection("Two");
    model.moveWatchItem(a, { section: s2 });
    model.removeWatchSection(s2, true);
    expect(model.watchItems()).toEqual([b, c]);
  });

  it("orders, toggles and renames sections", () => {
    const { model } = fresh();
    const x = model.addWatchSection("X");
    const y = model.addWatchSection("Y");
    model.moveWatchSection(x, -1);
    model.moveWatchSection(x, 1);
    model.toggleWatchSection(y);
    model.renameWatchSection(y, "  ");
    expect(model.activeWatchlist().sections).toEqual([
      { id: y, name: "Y", collapsed: true },
      { id: x, name: "X", collapsed: false },
    ]);
  });

  it("labels items and names labels; the colour's own name removes the stored one", () => {
    const { model, storage } = fresh();
    model.addToWatchlist(a);
    model.setWatchLabel(a, "green");
    expect(model.watchItems()[0]!.label).toBe("green");
    model.setWatchLabel(a, null);
    expect(model.watchItems()[0]).toEqual(a);
    model.setLabelName("red", "Longs");
    expect(model.labelName("red")).toBe("Longs");
    model.setLabelName("red", "Red");
    expect(model.labelName("red")).toBe("Red");
    expect(JSON.parse(storage.getItem(WATCHLISTS_KEY)!).labelNames).toEqual({});
  });

  it("follows another window's write of the key", () => {
    const storage = new MemoryStorage();
    const one = new LocalStore(storage, null);
    const two = new LocalStore(storage, null);
    let m1!: ReturnType<typeof createWatchlistModel>;
    let m2!: ReturnType<typeof createWatchlistModel>;
    createRoot(() => {
      m1 = createWatchlistModel(one);
      m2 = createWatchlistModel(two);
    });
    m1.addToWatchlist(a);
    two.notifyChange(WATCHLISTS_KEY);
    expect(m2.watchItems()).toEqual([a]);
    expect(m2.activeWatchlist().id).toBe(m1.activeWatchlist().id);
  });
});
