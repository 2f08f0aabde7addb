import { describe, expect, it } from "vitest";
import { LocalStore } from "../../core/storage";
import { defaultDrawingStyle, type Drawing, type DrawingStyle } from "../../engine/drawings";
import { TF_H1 } from "../../engine/timeframes";
import { MemoryStorage } from "../../../tests/fixtures/memory-storage";
import { alertPriceLines, drawingAlertOffer, drawingAlerts, drawingAlertTitle, droppedAlertLine } from "./drawn";
import { ALERTS_KEY, createAlerts } from "./engine";
import { alertOf as alert } from "./testing";

function drawing(type: string, points: [number, number][], style: Partial<DrawingStyle> = {}): Drawing {
  return { id: "d", type, points: points.map(([t, p]) => ({ t, p })), style: { ...defaultDrawingStyle, ...style } };
}

describe("alert lines on a chart", () => {
  it("draws waiting price alerts of the symbol, a channel with its second level, and nothing for moves, sources or drawn lines", () => {
    const list = [
      alert({ id: "lvl", name: "Breakout" }),
      alert({ id: "msg", condition: "below", price: 1.05, message: "Support" }),
      alert({ id: "ch", condition: "inside", price: 1.2, price2: 1.15 }),
      alert({ id: "mv", condition: "moveup", price: 0.01 }),
      alert({ id: "src", source: { def: "sma", params: {}, output: 0, tf: TF_H1, label: "SMA" } }),
      alert({ id: "ln", price: 0, line: { t1: 1, p1: 1, t2: 2, p2: 2, reach: "segment", tf: TF_H1, label: "Trend line, 1 hour" } }),
      alert({ id: "off", active: false }),
      alert({ id: "other", symbol: "GBPUSD" }),
    ];
    expect(alertPriceLines(list, "t1", "EURUSD", "#7a3fe0")).toEqual([
      { id: "alert:lvl", draggable: true, price: 1.1, color: "#7a3fe0", label: "Alert: Breakout", dashed: true },
      { id: "alert:msg", draggable: true, price: 1.05, color: "#7a3fe0", label: "Alert: Support", dashed: true },
      { id: "alert:ch", draggable: true, price: 1.2, color: "#7a3fe0", label: "Alert", dashed: true },
      { id: "alert2:ch", draggable: false, price: 1.15, color: "#7a3fe0", label: "Alert", dashed: true },
    ]);
  });

  it("turns a dropped alert line into a price change that waits afresh; other lines and bad prices are not alerts", () => {
    expect(droppedAlertLine("alert:abc", 1.2345)).toEqual({ id: "abc", changes: { price: 1.2345, active: true, triggered: null } });
    for (const [id, price] of [
      ["alert2:abc", 1.2],
      ["ord:3", 1.2],
      ["alert:abc", 0],
      ["alert:abc", Number.NaN],
    ] as const)
      expect(droppedAlertLine(id, price), `${id} at ${price}`).toBeNull();
  });

  it("moves a fired alert with one write of the list, waiting again at the new price", () => {
    const storage = new MemoryStorage();
    let writes = 0;
    const counting = Object.assign(Object.create(storage) as Storage, {
      getItem: (k: string) => storage.getItem(k),
      setItem: (k: string, v: string) => {
        if (k === ALERTS_KEY) writes++;
        storage.setItem(k, v);
      },
    });
    const alerts = createAlerts({
      store: new LocalStore(counting),
      isMain: false,
      subscribeBars: () => () => {},
      loadBars: async () => new Float64Array(0),
      indicatorDef: () => undefined,
      outlets: {} as never,
    });
    const a = alerts.addAlert({ term: "t1", symbol: "EURUSD", condition: "cross", price: 1.1, note: "", digits: 5 });
    alerts.updateAlert(a.id, { active: false, triggered: 5 });
    const before = writes;
    const drop = droppedAlertLine(`alert:${a.id}`, 1.125)!;
    alerts.updateAlert(drop.id, drop.changes);
    expect(writes - before).toBe(1);
    expect(alerts.alertList()).toMatchObject([{ id: a.id, price: 1.125, active: true, triggered: null }]);
    alerts.close();
  });
});

describe("alerts from a drawing", () => {
  const chart = { term: "t1", symbol: "EURUSD", tf: TF_H1, digits: 4 };
  const slope: [number, number][] = [
    [100, 1.1],
    [200, 1.2],
  ];

  it("makes one line alert from a sloped line, named after its text, labelled with the tool and timeframe", () => {
    const made = drawingAlerts(drawing("trend", slope, { text: " Channel top " }), chart);
    expect(made).toEqual([
      {
        term: "t1",
        symbol: "EURUSD",
        condition: "cross",
        note: "",
        digits: 4,
        price: 0,
        name: "Channel top",
        line: { t1: 100, p1: 1.1, t2: 200, p2: 1.2, reach: "segment", tf: TF_H1, label: expect.stringMatching(/^Trend line, /) },
      },
    ]);
    expect(drawingAlerts(drawing("ray", slope), { ...chart, digits: undefined })[0]).not.toHaveProperty("name");
    expect(drawingAlerts(drawing("ray", slope), { ...chart, digits: undefined })[0]).toMatchObject({ digits: 5, line: { reach: "ray" } });
  });

  it("makes one price alert per level, and offers nothing for a drawing without a line or levels", () => {
    expect(drawingAlerts(drawing("hline", [[100, 1.15]]), chart)).toMatchObject([{ price: 1.15, name: "Horizontal line", condition: "cross" }]);
    const fib = drawingAlerts(drawing("fib", slope), chart);
    expect(fib.length).toBeGreaterThan(1);
    expect(fib.every((a) => a.name!.startsWith("Fib ") && !a.line)).toBe(true);
    expect(drawingAlertOffer(drawing("rect", slope))).toBeNull();
    expect(drawingAlerts(drawing("rect", slope), chart)).toEqual([]);
  });

  it("prices only the levels a Fibonacci drawing shows", () => {
    const fib = drawing("fib", [[1000, 1], [2000, 2]], { levels: [{ v: 0, c: "#000000", on: true }, { v: 0.5, c: "#000000", on: true }, { v: 1, c: "#000000", on: false }] });
    expect(drawingAlerts(fib, chart).map((a) => [a.name, a.price])).toEqual([["Fib 0", 2], ["Fib 0.5", 1.5]]);
    expect(drawingAlertTitle(drawingAlertOffer(fib)!)).toBe("Add an alert on each of its 2 prices");
  });

  it("titles the button by what the drawing offers", () => {
    const cases: [Drawing, string][] = [
      [drawing("trend", slope), "Add an alert for the price crossing this line"],
      [drawing("hline", [[100, 1.15]]), "Add an alert on this price"],
      [drawing("fib", slope, { levels: [{ v: 0, on: true }, { v: 0.5, on: true }, { v: 1, on: false }] as never }), "Add an alert on each of its 2 prices"],
    ];
    for (const [d, title] of cases) expect(drawingAlertTitle(drawingAlertOffer(d)!), d.type).toBe(title);
  });
});
