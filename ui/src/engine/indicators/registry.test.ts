import { beforeEach, describe, expect, it } from "vitest";
import { LocalStore } from "../../core/storage";
import { inputsCaption, indicatorCaption } from "./captions";
import { INDICATOR_DEFAULTS_KEY, createIndicatorDefaults, type IndicatorDefaultsState } from "./defaults";
import { randomBars } from "../../../tests/fixtures/fixture-bars";
import { MemoryStorage } from "../../../tests/fixtures/memory-storage";
import { baseParams, builtinIndicators, createIndicatorRegistry, indicatorDef, newIndicatorUid } from "./registry";
import type { BarSet, IndicatorDef } from "./types";

const ORDER = [
  "sma", "ema", "wma", "bb", "donchian", "vwap", "supertrend", "psar", "volume", "rsi", "macd", "stoch", "atr", "cci", "adx", "obv", "roc",
  "hma", "dema", "tema", "smma", "vwma", "lsma", "macross", "alligator", "kc", "env", "ichimoku", "fractals", "willr", "stochrsi", "mom",
  "ao", "ac", "trix", "uo", "aroon", "cmo", "dpo", "tsi", "ppo", "coppock", "bop", "bbpct", "bbw", "stddev", "hv", "chop", "vortex",
  "massindex", "mfi", "cmf", "adl", "chaikin", "pvt", "efi", "eom", "volosc", "netvol",
];

/** Bars whose columns carry spare capacity filled with junk past `length`. */
function withSpare(b: BarSet, spare: number): BarSet {
  const grow = (c: Float64Array) => {
    const out = new Float64Array(c.length + spare).fill(1e9);
    out.set(c);
    return out;
  };
  return { length: b.length, time: grow(b.time), open: grow(b.open), high: grow(b.high), low: grow(b.low), close: grow(b.close), volume: grow(b.volume) };
}

describe("the built-in list", () => {
  it("holds 59 definitions with unique ids in the fixed order", () => {
    expect(builtinIndicators.map((d) => d.id)).toEqual(ORDER);
    expect(new Set(ORDER).size).toBe(59);
  });

  const bars = randomBars(700, { seed: 3, zeroVolume: 0.05 });
  const spare = withSpare(bars, 300);

  it.each(builtinIndicators.map((d) => [d.id, d] as [string, IndicatorDef]))(
    "%s: one series per output, each as long as the bars, the bars untouched, spare capacity ignored",
    (_id, def) => {
      const snapshot = Object.fromEntries(["time", "open", "high", "low", "close", "volume"].map((c) => [c, (spare as any)[c].slice()]));
      const out = def.compute(spare, baseParams(def));
      expect(out).toHaveLength(def.outputs.length);
      for (const s of out) {
        expect(s).toBeInstanceOf(Float64Array);
        expect(s).toHaveLength(bars.length);
      }
      for (const [c, v] of Object.entries(snapshot)) expect((spare as any)[c]).toEqual(v);
      // Same values as on the same bars without spare capacity, and the same with an empty params object.
      expect(out).toEqual(def.compute(bars, baseParams(def)));
      expect(def.compute(bars, {})).toEqual(out);
      // Something to draw after warm-up.
      for (const s of out.slice(0, 1)) expect(s.some(Number.isFinite)).toBe(true);
      for (const n of [0, 1, 2]) {
        const tiny = randomBars(n);
        for (const s of def.compute(tiny, baseParams(def))) expect(s).toHaveLength(n);
      }
      const keys = def.params.map((p) => p.key);
      expect(new Set(keys).size).toBe(keys.length);
      for (const p of def.params) expect(p.def).toBeGreaterThanOrEqual(p.min);
      for (const o of def.outputs) expect(o.color).toMatch(/^#[0-9a-f]{6}$/);
      if (def.shifts) expect(def.shifts(baseParams(def))).toHaveLength(def.outputs.length);
    },
  );
});

describe("registry", () => {
  it("a registered definition replaces an earlier one of the same id and wins over a built-in", () => {
    const make = (name: string): IndicatorDef => ({ id: "script:abc", name, short: "S", overlay: false, params: [], outputs: [], compute: () => [] });
    const registry = createIndicatorRegistry();
    registry.register(make("one"));
    registry.register(make("two"));
    expect(registry.lookup("script:abc")?.name).toBe("two");
    expect(registry.registered.size).toBe(1);
    expect(registry.lookup("rsi")?.name).toBe("Relative Strength Index");
    expect(registry.lookup("nope")).toBeUndefined();
    expect(indicatorDef("script:abc")).toBeUndefined();
    registry.register({ ...make("mine"), id: "rsi" });
    expect(registry.lookup("rsi")?.name).toBe("mine");
  });
});

describe("instance ids", () => {
  it("are the definition id, a dash, the base-36 time and four random base-36 characters", () => {
    const seq = [0, 0.5, 0.999, 0.1];
    let i = 0;
    expect(newIndicatorUid("rsi", 1_700_000_000_000, () => seq[i++])).toBe(`rsi-${(1_700_000_000_000).toString(36)}0iz3`);
    expect(newIndicatorUid("bb")).toMatch(/^bb-[0-9a-z]{12}$/);
  });
});

describe("captions", () => {
  const def = (id: string) => indicatorDef(id)!;
  it.each([
    ["sma", {}, "SMA 20 close"],
    ["bb", {}, "BB 20 2 close"],
    ["bb", { basis: 1 }, "BB 20 2 close"],
    ["macd", {}, "MACD 12 26 9 close"],
    ["rsi", { smooth: 9 }, "RSI 14 close 9"],
    ["rsi", { smooth: 0 }, "RSI 14 close"],
    ["vwap", {}, "VWAP"],
    ["psar", {}, "SAR 0.02 0.02 0.2"],
    ["ema", { source: 4 }, "EMA 20 hl2"],
    ["ema", { source: 9 }, "EMA 20 "],
    ["macross", { kind: 3 }, "MA cross 9 21 close"],
    ["stoch", {}, "Stoch 14 3 3"],
  ] as [string, Record<string, number>, string][])("%s %j reads %s", (id, params, text) => {
    const d = def(id);
    expect(inputsCaption(d, { ...baseParams(d), ...params })).toBe(text);
  });

  it("an input missing from an old instance shows its default", () => {
    expect(inputsCaption(def("bb"), { length: 30 })).toBe("BB 30 2 close");
  });

  it("adds the instance's own timeframe", () => {
    expect(indicatorCaption(def("sma"), { length: 50 }, 16385)).toBe("SMA 50 close, 1h");
    expect(indicatorCaption(def("sma"), { length: 50 }, 16408)).toBe("SMA 50 close, D");
    expect(indicatorCaption(def("sma"), { length: 50 })).toBe("SMA 50 close");
  });
});

describe("saved defaults", () => {
  let storage: MemoryStorage;
  let store: LocalStore;
  let saved: IndicatorDefaultsState;
  beforeEach(() => {
    storage = new MemoryStorage();
    store = new LocalStore(storage, null);
    saved = createIndicatorDefaults(store);
  });

  it("saving RSI with smoothing 9 makes new RSIs start with it and read RSI 14 close 9", () => {
    const rsi = indicatorDef("rsi")!;
    saved.save("rsi", { params: { ...baseParams(rsi), smooth: 9 } });
    const p = saved.params(rsi);
    expect(p).toEqual({ length: 14, source: 0, smooth: 9, smoothType: 0 });
    expect(inputsCaption(rsi, p)).toBe("RSI 14 close 9");
    expect(JSON.parse(storage.getItem(INDICATOR_DEFAULTS_KEY)!)).toEqual({ rsi: { params: p } });
    // Read again as a new page would.
    saved.reload();
    expect(saved.params(rsi).smooth).toBe(9);
  });

  it("defaultParams fills every key, even when the saved entry predates an input", () => {
    storage.setItem(INDICATOR_DEFAULTS_KEY, JSON.stringify({ bb: { params: { length: 50 } } }));
    saved.reload();
    expect(saved.params(indicatorDef("bb")!)).toEqual({ length: 50, mult: 2, source: 0, basis: 0 });
  });

  it("stores deep copies, deletes with null, and reports entries", () => {
    const style = { outputs: [{ color: "#ffffff" }], fillAlpha: 0.2 };
    saved.save("bb", { style });
    style.outputs[0].color = "#000000";
    const sma = indicatorDef("bb")!;
    const got = saved.style(sma)!;
    expect(got.outputs![0]!.color).toBe("#ffffff");
    got.fillAlpha = 1;
    expect(saved.style(sma)!.fillAlpha).toBe(0.2);
    expect(saved.has("bb")).toBe(true);
    expect(saved.style(indicatorDef("ema")!)).toBeUndefined();
    saved.save("bb", null);
    expect(saved.has("bb")).toBe(false);
    expect(JSON.parse(storage.getItem(INDICATOR_DEFAULTS_KEY)!)).toEqual({});
  });

  it("a save in another window is followed, and saves in two windows both stay", () => {
    const otherStore = new LocalStore(storage, null);
    const other = createIndicatorDefaults(otherStore);
    saved.save("rsi", { params: { length: 7 } });
    // The other window had read the defaults before this save and saves its own entry.
    other.has("ema");
    other.save("ema", { params: { length: 30 } });
    store.notifyChange(INDICATOR_DEFAULTS_KEY);
    expect(saved.params(indicatorDef("ema")!).length).toBe(30);
    saved.save("bb", { params: { length: 50 } });
    expect(Object.keys(JSON.parse(storage.getItem(INDICATOR_DEFAULTS_KEY)!)).sort()).toEqual(["bb", "ema", "rsi"]);
  });

  it("an unreadable stored value starts empty; a failed write keeps the value in memory", () => {
    storage.setItem(INDICATOR_DEFAULTS_KEY, "{not json");
    saved.reload();
    expect(saved.has("rsi")).toBe(false);
    storage.failWrites = true;
    saved.save("ema", { params: { length: 50 } });
    expect(saved.params(indicatorDef("ema")!).length).toBe(50);
    expect(storage.getItem(INDICATOR_DEFAULTS_KEY)).toBe("{not json");
  });
});
