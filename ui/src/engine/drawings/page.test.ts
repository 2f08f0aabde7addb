import { beforeEach, describe, expect, it } from "vitest";
import { LocalStore } from "../../core/storage";
import { MemoryStorage } from "../../../tests/fixtures/memory-storage";
import { defaultDrawingStyle } from "./model";
import { createPageDrawings, createPaneDrawings } from "./page";
import type { DrawingStore } from "./store";

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
});

describe("a pane's drawings", () => {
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
