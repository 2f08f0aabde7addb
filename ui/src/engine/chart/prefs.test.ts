import { beforeEach, describe, expect, it } from "vitest";
import { LocalStore } from "../../core/storage";
import { CHART_PREFS_KEY, DEFAULT_CHART_PREFS, optionsFromPrefs, readChartPrefs } from "./prefs";
import { createChartPrefs } from "./prefs-state";
import { defaultChartTheme, rgba, themeFrom } from "./theme";
import { MemoryStorage } from "../../../tests/fixtures/memory-storage";

let storage: MemoryStorage;
let store: LocalStore;
beforeEach(() => {
  storage = new MemoryStorage();
  store = new LocalStore(storage, null);
});

describe("chart preferences", () => {
  it.each([
    ["missing", null, DEFAULT_CHART_PREFS],
    ["unreadable", "{nope", DEFAULT_CHART_PREFS],
    ["not an object", "[1,2]", DEFAULT_CHART_PREFS],
    ["partial, with a key the defaults lack", '{"gridV":false,"later":7}', { ...DEFAULT_CHART_PREFS, gridV: false, later: 7 }],
  ])("reads %s storage", (_name, raw, want) => {
    if (raw !== null) storage.setItem(CHART_PREFS_KEY, raw);
    expect(readChartPrefs(store)).toEqual(want);
  });

  it("merges a patch, publishes it and writes the whole object; a failing write is ignored", () => {
    const prefs = createChartPrefs(store);
    prefs.set({ marginTop: 20 });
    expect(prefs.prefs().marginTop).toBe(20);
    expect(JSON.parse(storage.getItem(CHART_PREFS_KEY)!)).toEqual({ ...DEFAULT_CHART_PREFS, marginTop: 20 });
    expect(prefs.changed()).toBe(true);
    storage.failWrites = true;
    prefs.set({ rightBars: 3 });
    expect(prefs.prefs().rightBars).toBe(3);
    storage.failWrites = false;
    prefs.reset();
    expect(prefs.changed()).toBe(false);
  });

  it("two windows changing different preferences both keep their change, and each follows the other", () => {
    const mine = createChartPrefs(store);
    const otherStore = new LocalStore(storage, null);
    const other = createChartPrefs(otherStore);
    mine.set({ marginTop: 20 });
    // The other window had read the preferences before this change and writes its own.
    other.set({ gridV: false });
    store.notifyChange(CHART_PREFS_KEY);
    expect(mine.prefs().gridV).toBe(false);
    expect(other.prefs().marginTop).toBe(20);
    mine.set({ rightBars: 5 });
    expect(JSON.parse(storage.getItem(CHART_PREFS_KEY)!)).toMatchObject({ marginTop: 20, gridV: false, rightBars: 5 });
  });

  it("hands margins to the view as fractions", () => {
    expect(optionsFromPrefs({ ...DEFAULT_CHART_PREFS, marginBottom: 45 }).marginBottom).toBeCloseTo(0.45, 12);
  });
});

describe("chart theme", () => {
  it("takes each variable trimmed, else the fallback", () => {
    const vars: Record<string, string> = { "--up": "  #00ff00 ", "--down": "" };
    const t = themeFrom({ getPropertyValue: (n) => vars[n] ?? "" });
    expect(t.up).toBe("#00ff00");
    expect(t.down).toBe(defaultChartTheme().down);
  });

  it("makes rgba texts of short and long hexadecimal colours", () => {
    expect(rgba("#4fc3a1", 0.22)).toBe("rgba(79,195,161,0.22)");
    expect(rgba("#fff", 0.5)).toBe("rgba(255,255,255,0.5)");
  });
});
