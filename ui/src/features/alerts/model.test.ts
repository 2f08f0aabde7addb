import { describe, expect, it } from "vitest";
import {
  alertMatches,
  alsoHolds,
  describeAlsoConditions,
  describeCondition,
  firingTexts,
  lineValueAt,
  historyOf,
  ValueHistory,
  wantedWatches,
  HISTORY_MS,
  type Alert,
  type AlertCondition,
} from "./model";
import { alertOf } from "./testing";

const T0 = 1_700_000_000_000;

const alert = (over: Partial<Alert> = {}): Alert => alertOf({ created: T0, ...over });

describe("alertMatches", () => {
  // [condition, price, price2, previous, new, fires]
  const cases: [AlertCondition, number, number | undefined, number, number, boolean][] = [
    ["cross", 1.1, undefined, 1.099, 1.1, true],
    ["cross", 1.1, undefined, 1.101, 1.1, true],
    ["cross", 1.1, undefined, 1.1, 1.101, false],
    ["cross", 1.1, undefined, 1.098, 1.099, false],
    ["up", 1.1, undefined, 1.099, 1.1, true],
    ["up", 1.1, undefined, 1.101, 1.099, false],
    ["down", 1.1, undefined, 1.101, 1.1, true],
    ["down", 1.1, undefined, 1.099, 1.101, false],
    ["above", 1.1, undefined, 0, 1.1001, true],
    ["above", 1.1, undefined, 0, 1.1, false],
    ["below", 1.1, undefined, 0, 1.0999, true],
    ["below", 1.1, undefined, 0, 1.1, false],
    ["enter", 1.2, 1.1, 1.09, 1.1, true],
    ["enter", 1.2, 1.1, 1.15, 1.16, false],
    ["exit", 1.1, 1.2, 1.2, 1.21, true],
    ["exit", 1.1, 1.2, 1.21, 1.22, false],
    ["inside", 1.1, 1.2, 0, 1.2, true],
    ["inside", 1.1, 1.2, 0, 1.21, false],
    ["outside", 1.1, 1.2, 0, 1.09, true],
    ["outside", 1.1, 1.2, 0, 1.1, false],
    ["enter", 1.1, undefined, 1.0, 1.1, true],
  ];
  it.each(cases)("%s %s/%s from %s to %s: %s", (condition, price, price2, p, v, fires) => {
    expect(alertMatches(alert({ condition, price, price2 }), p, v, new ValueHistory(), T0)).toBe(fires);
  });

  it("judges moves by the least and greatest value of the window only", () => {
    const h = historyOf([
      [T0 - 20 * 60_000, 90], // outside a 15-minute window
      [T0 - 14 * 60_000, 100],
      [T0 - 60_000, 110],
    ]);
    const m = (condition: AlertCondition, price: number, v: number, minutes = 15) => alertMatches(alert({ condition, price, minutes }), 0, v, h, T0);
    expect(m("moveup", 0.5, 100.5)).toBe(true);
    expect(m("moveup", 0.6, 100.5)).toBe(false);
    expect(m("movedown", 10, 100)).toBe(true);
    expect(m("moveupPct", 0.5, 100.5)).toBe(true);
    expect(m("moveupPct", 0.5, 100.49)).toBe(false);
    expect(m("movedownPct", 10, 99)).toBe(true);
    // with the default 5 minutes only the 110 is in the window
    expect(alertMatches(alert({ condition: "moveup", price: 5 }), 0, 104, h, T0)).toBe(false);
    expect(alertMatches(alert({ condition: "movedown", price: 5 }), 0, 104, h, T0)).toBe(true);
    // a percentage needs a positive low / high
    expect(alertMatches(alert({ condition: "moveupPct", price: 1 }), 0, 0, historyOf([[T0, -5]]), T0)).toBe(false);
    expect(alertMatches(alert({ condition: "movedownPct", price: 1 }), 0, -10, historyOf([[T0, 0]]), T0)).toBe(false);
  });
});

describe("further conditions", () => {
  const cases: [string, number, number | undefined, number | null | undefined, boolean][] = [
    ["above", 50, undefined, 51, true],
    ["above", 50, undefined, 50, false],
    ["below", 50, undefined, 49, true],
    ["inside", 60, 40, 40, true],
    ["inside", 40, 60, 61, false],
    ["outside", 40, 60, 39, true],
    ["outside", 40, 60, 50, false],
    ["above", 50, undefined, null, false],
    ["below", 50, undefined, undefined, false],
  ];
  it.each(cases)("%s %s/%s with %s: %s", (condition, price, price2, u, holds) => {
    expect(alsoHolds({ condition: condition as "above", price, price2 }, u)).toBe(holds);
  });
});

describe("history", () => {
  it("merges values within a second and drops what is older than six hours", () => {
    const h = new ValueHistory();
    h.push(T0, 1);
    h.push(T0 + 999, 2);
    expect(h.pairs()).toEqual([[T0, 2]]);
    h.push(T0 + 1000, 3);
    expect(h.length).toBe(2);
    h.push(T0 + HISTORY_MS + 1, 4);
    expect(h.pairs()).toEqual([
      [T0 + 1000, 3],
      [T0 + HISTORY_MS + 1, 4],
    ]);
  });

  it("gives the same extremes as a walk over every kept value", () => {
    const h = new ValueHistory();
    const kept: [number, number][] = [];
    let t = T0;
    let seed = 3;
    const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    for (let i = 0; i < 30_000; i++) {
      t += 300 + Math.floor(rnd() * 1500);
      const v = 100 + rnd() * 10;
      h.push(t, v);
      const last = kept[kept.length - 1];
      if (last && t - last[0] < 1000) last[1] = v;
      else kept.push([t, v]);
      while (kept.length && kept[0]![0] < t - HISTORY_MS) kept.shift();
      if (i % 997 === 0) {
        for (const minutes of [1, 5, 15, 90, 360]) {
          const since = t - minutes * 60_000;
          const inWindow = kept.filter(([x]) => x >= since).map(([, y]) => y);
          expect(h.range(since, 105)).toEqual([Math.min(105, ...inWindow), Math.max(105, ...inWindow)]);
        }
      }
    }
    expect(h.pairs()).toEqual(kept);
  });
});

describe("lineValueAt", () => {
  const times = [0, 60, 120, 180, 240];
  const line = { t1: 60, p1: 1, t2: 180, p2: 3 };
  it.each([
    ["segment", 2, 2],
    ["segment", 4, null],
    ["ray", 4, 4],
    ["ray", 0, null],
    ["both", 0, 0],
  ] as const)("%s at bar %s gives %s", (reach, index, want) => {
    expect(lineValueAt({ ...line, reach }, times, 5, index, 60)).toBe(want);
  });
  it("places times past the last bar by the timeframe and has no price without bars or width", () => {
    expect(lineValueAt({ t1: 180, p1: 1, t2: 360, p2: 2, reach: "both" }, times, 5, 4, 60)).toBeCloseTo(4 / 3);
    expect(lineValueAt({ ...line, reach: "both" }, times, 0, 0, 60)).toBeNull();
    expect(lineValueAt({ t1: 61, p1: 1, t2: 62, p2: 2, reach: "both" }, times, 5, 2, 60)).toBeNull();
  });
});

describe("texts", () => {
  it("describes conditions and further conditions", () => {
    expect(describeCondition(alert({ condition: "cross", price: 1.1 }))).toBe("crossing 1.10000");
    expect(describeCondition(alert({ condition: "inside", price: 1.2, price2: 1.1 }))).toBe("inside channel 1.10000 to 1.20000");
    expect(describeCondition(alert({ condition: "moveupPct", price: 0.5, minutes: 15 }))).toBe("moving up 0.5% in 15 min");
    expect(describeCondition(alert({ condition: "movedown", price: 0.002 }))).toBe("moving down 0.00200 in 5 min");
    const src = { def: "rsi", params: { length: 14 }, output: 0, tf: 16385, label: "RSI 14, H1" };
    expect(describeCondition(alert({ source: src, condition: "above", price: 70.123456 }))).toBe("greater than 70.1235");
    const line = { t1: 1, p1: 1, t2: 2, p2: 2, reach: "ray" as const, tf: 15, label: "Trend line, M15" };
    expect(describeCondition(alert({ line, condition: "up", price: 0 }))).toBe("crossing up the trend line, m15");
    expect(
      describeAlsoConditions(alert({ also: [{ source: src, condition: "inside", price: 70, price2: 30 }, { condition: "above", price: 1.2 }] })),
    ).toBe(" and RSI 14, H1 inside channel 30 to 70 and price greater than 1.20000");
  });

  it("builds the firing texts from name, message and note", () => {
    expect(firingTexts(alert({ message: "Look." }), 1.1)).toEqual({
      subject: "EURUSD",
      title: "EURUSD crossing 1.10000",
      body: "Look. Now 1.10000.",
      detail: "EURUSD, Price crossing 1.10000",
    });
    expect(firingTexts(alert({ name: "  Mine ", note: "n" }), 1.1).title).toBe("Mine");
    expect(firingTexts(alert({ note: "n" }), 1.1).body).toBe("n. Now 1.10000.");
    expect(firingTexts(alert(), 1.1).body).toBe("Now 1.10000.");
  });
});

describe("wantedWatches", () => {
  it("shares keys between alerts and adds the further conditions' watchers", () => {
    const src = { def: "rsi", params: { length: 14 }, output: 0, tf: 16385, label: "RSI" };
    const keys = [
      ...wantedWatches([
        alert({ id: "1" }),
        alert({ id: "2", condition: "above" }),
        alert({ id: "3", source: src, trigger: "bar" }),
        alert({ id: "4", active: false, symbol: "GBPUSD" }),
        alert({ id: "5", symbol: "USDJPY", also: [{ source: src, condition: "above", price: 50 }] }),
      ]).keys(),
    ];
    expect(keys).toEqual([
      "t1|EURUSD",
      't1|EURUSD|16385|rsi|{"length":14}|0|bar',
      "t1|USDJPY",
      't1|USDJPY|16385|rsi|{"length":14}|0|live',
    ]);
  });
});
