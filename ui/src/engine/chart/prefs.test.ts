import { beforeEach, describe, expect, it } from "vitest";
import { useStorage } from "../../core/storage";
import { CHART_PREFS_KEY, chartPrefs, chartPrefsChanged, DEFAULT_CHART_PREFS, optionsFromPrefs, readChartPrefs, resetChartPrefs, setChartPrefs } from "./prefs";
import { defaultChartTheme, rgba, themeFrom } from "./theme";

class MemoryStorage {
  map = new Map<string, string>();
  failWrites = false;
  get length() {
    return this.map.size;
  }
  key(i: number) {
    return [...this.map.keys()][i] ?? null;
  }
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    if (this.failWrites) throw new Error("full");
    this.map.set(k, v);
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
  clear() {
    this.map.clear();
  }
}

let store: MemoryStorage;
beforeEach(() => {
  store = new MemoryStorage();
  useStorage(store as unknown as Storage);
});

describe("chart preferences", () => {
  it.each([
    ["missing", null, DEFAULT_CHART_PREFS],
    ["unreadable", "{nope", DEFAULT_CHART_PREFS],
    ["not an object", "[1,2]", DEFAULT_CHART_PREFS],
    ["partial, with a key the defaults lack", '{"gridV":false,"later":7}', { ...DEFAULT_CHART_PREFS, gridV: false, later: 7 }],
  ])("reads %s storage", (_name, raw, want) => {
    if (raw !== null) store.setItem(CHART_PREFS_KEY, raw);
    expect(readChartPrefs()).toEqual(want);
  });

  it("merges a patch, publishes it and writes the whole object; a failing write is ignored", () => {
    setChartPrefs({ marginTop: 20 });
    expect(chartPrefs().marginTop).toBe(20);
    expect(JSON.parse(store.getItem(CHART_PREFS_KEY)!)).toEqual({ ...DEFAULT_CHART_PREFS, marginTop: 20 });
    expect(chartPrefsChanged()).toBe(true);
    store.failWrites = true;
    setChartPrefs({ rightBars: 3 });
    expect(chartPrefs().rightBars).toBe(3);
    store.failWrites = false;
    resetChartPrefs();
    expect(chartPrefsChanged()).toBe(false);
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
