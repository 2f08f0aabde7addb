import { describe, expect, it } from "vitest";
import type { TradeResult } from "../../engine/markets/types";
import type { OrderRequest } from "../../engine/practice/account";
import { pendingAt, quickMenu, spreadPoints, type QuickMenuContext } from "./quick";

function context(over: Partial<QuickMenuContext> = {}) {
  const calls: string[] = [];
  const m: QuickMenuContext = {
    key: "t1|EURUSD",
    symbol: "EURUSD",
    price: 1.08012,
    digits: 4,
    time: 1_000,
    quote: { time: 0, bid: 1.1, ask: 1.1002 },
    specLoaded: true,
    volumeText: "0,5",
    replaying: false,
    priceBased: false,
    inWatchlist: false,
    hasDrawings: true,
    place: (r: OrderRequest): TradeResult => (calls.push(`place ${r.side} ${r.kind ?? "market"} ${r.volume} ${r.price ?? ""}`), { ok: true }),
    addAlert: (p) => calls.push(`alert ${p}`),
    drawHorizontalLine: (t, p) => calls.push(`hline ${t} ${p}`),
    startReplay: (t) => calls.push(`replay ${t}`),
    addToWatchlist: () => calls.push("watch"),
    saveImage: () => calls.push("image"),
    resetView: () => calls.push("reset"),
    removeAllDrawings: () => calls.push("remove all"),
    toast: (t) => calls.push(`toast ${t}`),
    ...over,
  };
  return { m, calls };
}

describe("quick trading figures", () => {
  it("counts the spread in the symbol's own points, whatever precision the chart shows", () => {
    // a 5-digit pair shown at 2 digits still has a 12-point spread
    expect(spreadPoints({ bid: 1.1, ask: 1.10012 }, 5)).toBe(12);
    expect(spreadPoints({ bid: 1.1, ask: 1.10012 }, 2)).toBe(0);
  });
});

describe("the quick menu", () => {
  it("offers pending orders by where the price is against the quote, none between bid and ask", () => {
    const q = { bid: 1.1, ask: 1.1002 };
    expect(pendingAt(1.09, q)).toEqual([
      { side: "buy", kind: "limit" },
      { side: "sell", kind: "stop" },
    ]);
    expect(pendingAt(1.2, q)).toEqual([
      { side: "sell", kind: "limit" },
      { side: "buy", kind: "stop" },
    ]);
    expect(pendingAt(1.1001, q)).toEqual([]);
  });

  it("lists its entries and acts at the price rounded to the chart digits", () => {
    const { m, calls } = context();
    const menu = quickMenu(m);
    expect(menu.map((a) => a.label)).toEqual([
      "Buy limit 0.5 at 1.0801",
      "Sell stop 0.5 at 1.0801",
      "Add an alert at 1.0801",
      "Draw a horizontal line at 1.0801",
      "Start a replay from this bar",
      "Add EURUSD to the watchlist",
      "Save the chart as an image",
      "Reset the chart view",
      "Remove all drawings",
    ]);
    expect(menu[2]!.divider).toBe(true);
    for (const a of menu) a.run?.();
    expect(calls.slice(0, 4)).toEqual([
      "place buy limit 0.5 1.0801",
      "toast Buy limit placed at 1.0801",
      "place sell stop 0.5 1.0801",
      "toast Sell stop placed at 1.0801",
    ]);
    expect(calls).toContain("toast Alert set at 1.0801");
    expect(calls).toContain("hline 1000 1.0801");
  });

  it("leaves out what does not apply, and what is not built", () => {
    const { m: bare } = context({ addAlert: undefined, startReplay: undefined, addToWatchlist: undefined });
    expect(quickMenu(bare).map((a) => a.label)).toEqual([
      "Buy limit 0.5 at 1.0801",
      "Sell stop 0.5 at 1.0801",
      "Draw a horizontal line at 1.0801",
      "Save the chart as an image",
      "Reset the chart view",
      "Remove all drawings",
    ]);
    expect(quickMenu(bare)[2]!.divider).toBe(true);
    const { m } = context({ quote: null, replaying: true, inWatchlist: true, hasDrawings: false, price: 1.10006 });
    const menu = quickMenu(m);
    expect(menu.map((a) => a.label)).toEqual([
      "Add an alert at 1.1001",
      "Draw a horizontal line at 1.1001",
      "Save the chart as an image",
      "Reset the chart view",
      "Remove all drawings",
    ]);
    expect(menu[0]!.divider).toBeFalsy();
    expect(menu[4]!.disabled).toBe(true);
  });

  it("shows a refusal's own text", () => {
    const { m, calls } = context({ place: () => ({ ok: false, error: "Not enough free margin." }) });
    quickMenu(m)[0]!.run!();
    expect(calls).toEqual(["toast Not enough free margin."]);
  });
});
