import { beforeEach, describe, expect, it } from "vitest";
import { LocalStore } from "../../core/storage";
import { MemoryStorage } from "../../../tests/fixtures/memory-storage";
import { defaultDrawingStyle } from "./model";
import { createPageDrawings, createPaneDrawings } from "./page";
import { drawingsKey, type DrawingStore } from "./store";
import { loadTools, toolByType, toolsLoaded } from "./tools";

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
});

describe("a pane's drawings", () => {
  // First in this file: the tools' code is not loaded yet.
  it("opened before the tools' code is in, are painted and named again once it is, unless the pane is gone", async () => {
    expect(toolsLoaded()).toBe(false);
    expect(toolByType("hline")).toBeUndefined();
    storage.setItem(drawingsKey("t1|EURUSD"), JSON.stringify([{ id: "a", type: "hline", points: [{ t: 1, p: 1 }], style: { ...defaultDrawingStyle } }]));
    const page = createPageDrawings(new LocalStore(storage, null));
    const seen: string[] = [];
    const chart = { setStore: () => {}, redraw: () => seen.push("redraw") };
    const pane = createPaneDrawings(page, chart, { changed: () => seen.push("changed"), saveFailed: () => {} });
    pane.open("t1|EURUSD");
    seen.length = 0;
    const gone: string[] = [];
    const closed = createPaneDrawings(page, { setStore: () => {}, redraw: () => gone.push("redraw") }, { changed: () => gone.push("changed"), saveFailed: () => {} });
    closed.dispose();
    await loadTools();
    expect(toolByType("hline")?.name).toBeTruthy();
    expect(seen).toEqual(["redraw", "changed"]);
    expect(gone).toEqual([]);
    expect(pane.store.list.map((d) => d.id)).toEqual(["a"]);
    pane.dispose();
  });

  it("open the symbol shown, tell the pane of changes and failed saves, and leave the page's set when done", () => {
    const page = createPageDrawings(new LocalStore(storage, null));
    const seen: string[] = [];
    let chartStore: DrawingStore | null = null;
    const chart = { setStore: (s: DrawingStore | null) => (chartStore = s), redraw: () => seen.push("redraw") };
    const pane = createPaneDrawings(page, chart, { changed: () => seen.push("changed"), saveFailed: (t) => seen.push(`failed ${t.slice(0, 16)}`) });
    expect(chartStore).toBe(pane.store);
    pane.open("t1|EURUSD");
    expect(page.stores.openCount("t1|EURUSD")).toBe(1);
    seen.length = 0;
    pane.open("t1|EURUSD"); // a timeframe change keeps the store as it is
    expect(seen).toEqual([]);
    storage.failWrites = true;
    pane.store.add({ id: "a", type: "hline", points: [{ t: 1, p: 1 }], style: { ...defaultDrawingStyle } });
    expect(seen).toEqual(["redraw", "changed", "failed Your drawings co"]);
    pane.dispose();
    expect(chartStore).toBeNull();
    expect(page.stores.openCount("t1|EURUSD")).toBe(0);
  });
});
