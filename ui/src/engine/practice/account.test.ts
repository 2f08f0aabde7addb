import { describe, expect, it } from "vitest";
import { eurusd, spec, xauusd } from "../../../tests/fixtures/symbol-specs";
import { PracticeAccount, type OrderRequest } from "./account";

const at = (iso: string) => Date.parse(iso);
const GOLD = "t1|XAUUSD";
const EU = "t1|EURUSD";

function account(balance = 10_000) {
  const a = new PracticeAccount(balance);
  let changes = 0;
  a.onChange = () => void changes++;
  return { a, changes: () => changes };
}

const buy = (key: string, symbol: string, volume: number, extra: Partial<OrderRequest> = {}): OrderRequest => ({ key, symbol, side: "buy", volume, ...extra });
const sell = (key: string, symbol: string, volume: number, extra: Partial<OrderRequest> = {}): OrderRequest => ({ key, symbol, side: "sell", volume, ...extra });

describe("a scripted quote tape", () => {
  it("fills, modifies, stops, closes and books swap to an exact balance and history", () => {
    const { a, changes } = account();
    a.commissionPerLot = 2;
    a.setSpec(GOLD, spec({ ...xauusd, leverage: 100, swapLong: -10, swapMode: 1, swap3day: 3 }));

    a.onQuote(GOLD, at("2026-01-05T10:00:00Z"), 2000, 2000.5); // a Monday
    expect(a.place(buy(GOLD, "XAUUSD", 1, { sl: 1990, tp: 2020 }))).toEqual({ ok: true }); // id 1 at the ask
    expect(a.place(sell(GOLD, "XAUUSD", 0.5, { kind: "limit", price: 2010, sl: 2015, tp: 2001 }))).toEqual({ ok: true }); // id 2
    expect(a.place(buy(GOLD, "XAUUSD", 0.2, { kind: "stop", price: 2005 }))).toEqual({ ok: true }); // id 3
    expect(a.positions[0]).toMatchObject({ id: 1, entry: 2000.5, commission: 2, profit: -50 });
    expect(a.margin).toBeCloseTo(2000.5, 9);

    // a gap through the buy stop: filled at the ask, not at 2005
    a.onQuote(GOLD, at("2026-01-05T11:00:00Z"), 2004.75, 2005.25);
    expect(a.orders.map((o) => o.id)).toEqual([2]);
    expect(a.positions.map((p) => [p.id, p.entry, p.volume, p.profit])).toEqual([[1, 2000.5, 1, 425], [4, 2005.25, 0.2, -10]]);

    // leverage 100 on a 100-ounce contract: margin is price x volume
    expect(a.margin).toBeCloseTo(2000.5 + 2005.25 * 0.2, 9);
    expect(a.equity).toBeCloseTo(10_000 + 425 - 10 - 2 - 0.4, 9);
    expect(a.freeMargin).toBeCloseTo(a.equity - 2401.55, 9);
    expect(a.modify(1, 2000, 2020)).toEqual({ ok: true });

    // the sell limit fills at its own price
    a.onQuote(GOLD, at("2026-01-05T12:00:00Z"), 2010, 2010.5);
    expect(a.positions.find((p) => p.id === 5)).toMatchObject({ side: "sell", entry: 2010, volume: 0.5, commission: 1, profit: -25 });

    expect(a.close(4)).toEqual({ ok: true }); // +95 less 0.4 + 0.4 commission
    expect(a.balance).toBeCloseTo(10_094.2, 9);

    // the sell's stop loss at 2015 is passed: filled at the ask outside a bar
    a.onQuote(GOLD, at("2026-01-05T13:00:00Z"), 2016, 2016.5);
    expect(a.close(1, 0.5)).toEqual({ ok: true });
    expect(a.positions).toHaveLength(1);
    expect(a.positions[0]).toMatchObject({ id: 1, volume: 0.5, commission: 1 });

    // Monday to Thursday: Monday, Tuesday and a triple Wednesday: five days of swap
    a.onQuote(GOLD, at("2026-01-08T10:00:00Z"), 2018, 2018.5);
    expect(a.positions[0].swap).toBeCloseTo(-25, 9);
    expect(a.equity).toBeCloseTo(a.balance + (2018 - 2000.5) * 100 * 0.5 - 25 - 1, 9);

    // an in-bar price through the target closes at the target
    a.onQuote(GOLD, at("2026-01-08T11:00:00Z"), 2021, 2021.5, false, true);
    expect(a.positions).toEqual([]);

    const rows = a.history.map((t) => [t.id, t.side, t.volume, t.entry, t.exit, Number(t.profit.toFixed(9)), t.reason]);
    expect(rows).toEqual([
      [6, "buy", 0.2, 2005.25, 2010, 94.2, "manual"],
      [7, "sell", 0.5, 2010, 2016.5, -327, "sl"],
      [8, "buy", 0.5, 2000.5, 2016, 773, "manual"],
      [9, "buy", 0.5, 2000.5, 2020, 948, "tp"],
    ]);
    expect(a.history[3]).toMatchObject({ openTime: at("2026-01-05T10:00:00Z"), closeTime: at("2026-01-08T11:00:00Z") });
    expect(a.balance).toBeCloseTo(11_488.2, 9);
    expect(a.nextId).toBe(10);
    const stats = a.stats();
    expect(stats).toMatchObject({ trades: 4, wins: 3, winRate: 75 });
    expect(stats.net).toBeCloseTo(1488.2, 9);
    expect(changes()).toBeGreaterThanOrEqual(10);
  });

  it("stops out every position with a quote when equity reaches exactly 0", () => {
    const { a } = account(1000);
    a.setSpec(GOLD, spec({ ...xauusd, leverage: 1000 }));
    a.setSpec(EU, spec({ ...eurusd, leverage: 1000 }));
    a.setSpec("t1|XAGUSD", spec({ ...xauusd, leverage: 1000 }));
    a.onQuote(GOLD, 1, 2000, 2000.5);
    a.onQuote(EU, 1, 1.1, 1.1);
    a.place(buy(GOLD, "XAUUSD", 1));
    a.place(buy(EU, "EURUSD", 0.1));
    // a position on a symbol that has no quote yet (as after a restart) cannot be closed
    a.open(a.specOf("t1|XAGUSD")!, "t1|XAGUSD", "XAGUSD", "buy", 0.01, 30, null, null, 1);
    a.onQuote(GOLD, 2, 1990.5, 1991); // -1000 on gold, 0 on the euro: equity 0
    expect(a.history.map((t) => [t.symbol, t.exit, t.profit, t.reason])).toEqual([
      ["XAUUSD", 1990.5, -1000, "stopout"],
      ["EURUSD", 1.1, 0, "stopout"],
    ]);
    expect(a.positions.map((p) => p.symbol)).toEqual(["XAGUSD"]);
    expect(a.balance).toBe(0);
  });

  it("keeps positions open while equity is above 0", () => {
    const { a } = account(1000);
    a.setSpec(GOLD, spec({ ...xauusd, leverage: 1000 }));
    a.onQuote(GOLD, 1, 2000, 2000.5);
    a.place(buy(GOLD, "XAUUSD", 1));
    a.onQuote(GOLD, 2, 1990.75, 1991);
    expect(a.positions).toHaveLength(1);
    expect(a.equity).toBeCloseTo(25, 9);
  });
});

describe("fills and closes", () => {
  it("books the spread and commission on both sides for a round trip", () => {
    const { a } = account();
    a.commissionPerLot = 3;
    a.setSpec(EU, eurusd);
    a.onQuote(EU, 1, 1.1, 1.1001);
    a.place(buy(EU, "EURUSD", 0.1));
    expect(a.close(a.positions[0].id)).toEqual({ ok: true });
    expect(a.history[0].profit).toBeCloseTo(-1.6, 9);
    expect(a.balance).toBeCloseTo(9998.4, 9);
  });

  it("closes 0.02 of 0.03 lots when asked for half", () => {
    const { a } = account();
    a.setSpec(EU, eurusd);
    a.onQuote(EU, 1, 1.1, 1.1001);
    a.place(buy(EU, "EURUSD", 0.03));
    expect(a.close(a.positions[0].id, 0.015)).toEqual({ ok: true });
    expect(a.history[0].volume).toBe(0.02);
    expect(a.positions[0].volume).toBe(0.01);
  });

  it.each([
    // in bar, fill price of a sell stop at 1.0950 when the bid gaps to 1.0900
    [false, 1.09],
    [true, 1.095],
  ])("fills a sell stop (in bar: %s) at %f", (inBar, fill) => {
    const { a } = account();
    a.setSpec(EU, eurusd);
    a.onQuote(EU, 1, 1.1, 1.1001);
    a.place(sell(EU, "EURUSD", 0.1, { kind: "stop", price: 1.095 }));
    a.onQuote(EU, 2, 1.09, 1.0901, false, inBar);
    expect(a.positions[0].entry).toBe(fill);
  });

  it.each([
    // side, kind, order price, quotes that leave it waiting, the quote that fills it
    ["buy", "limit", 1.09, [[1.095, 1.0951]], [1.0899, 1.09]],
    ["buy", "stop", 1.11, [[1.1, 1.1001]], [1.1099, 1.11]],
    ["sell", "limit", 1.11, [[1.1099, 1.11]], [1.11, 1.1101]],
    ["sell", "stop", 1.09, [[1.0901, 1.0902]], [1.09, 1.0901]],
  ] as const)("triggers a %s %s at its price", (side, kind, price, waits, fills) => {
    const { a } = account();
    a.setSpec(EU, eurusd);
    a.onQuote(EU, 1, 1.1, 1.1001);
    expect(a.place({ key: EU, symbol: "EURUSD", side, kind, price, volume: 0.1 })).toEqual({ ok: true });
    for (const [bid, ask] of waits) a.onQuote(EU, 2, bid, ask, false, true);
    expect(a.orders).toHaveLength(1);
    a.onQuote(EU, 3, fills[0], fills[1], false, true);
    expect(a.orders).toHaveLength(0);
    expect(a.positions[0]).toMatchObject({ side, entry: price, openTime: 3 });
  });

  it("closes at the stop when one quote passes both stop and target", () => {
    const { a } = account();
    a.setSpec(EU, eurusd);
    a.open(eurusd, EU, "EURUSD", "buy", 0.1, 1.1, 1.12, 1.08, 1); // stops as a restored account might hold them
    a.onQuote(EU, 2, 1.1, 1.1001, false, true);
    expect(a.history[0]).toMatchObject({ exit: 1.12, reason: "sl" });
  });

  it("drops a triggered order silently when the margin is not there", () => {
    const { a } = account(100);
    a.setSpec(EU, eurusd);
    a.onQuote(EU, 1, 1.1, 1.1001);
    expect(a.place(buy(EU, "EURUSD", 0.05, { kind: "limit", price: 1.09 }))).toEqual({ ok: true });
    expect(a.place(buy(EU, "EURUSD", 0.05))).toEqual({ ok: true }); // 55 of margin
    expect(a.orders).toHaveLength(1);
    a.onQuote(EU, 2, 1.0899, 1.09);
    expect(a.orders).toHaveLength(0);
    expect(a.positions).toHaveLength(1);
  });

  it("settles a sell's stop at its own price in a bar and at the ask outside one", () => {
    for (const [inBar, exit] of [[true, 1.105], [false, 1.1061]] as const) {
      const { a } = account();
      a.setSpec(EU, eurusd);
      a.onQuote(EU, 1, 1.1, 1.1001);
      a.place(sell(EU, "EURUSD", 0.1, { sl: 1.105, tp: 1.09 }));
      a.onQuote(EU, 2, 1.106, 1.1061, false, inBar);
      expect(a.history[0]).toMatchObject({ exit, reason: "sl" });
    }
  });

  it("calls onChange for quotes only when not silent and something changed", () => {
    const { a, changes } = account();
    a.onQuote(EU, 1, 1.1, 1.1001); // no spec: stored, a change
    a.onQuote(EU, 2, 1.1, 1.1001); // same prices
    a.setSpec(EU, eurusd);
    a.onQuote(EU, 3, 1.2, 1.2001, true);
    expect(changes()).toBe(1);
    expect(a.quoteOf(EU)).toEqual({ time: 3, bid: 1.2, ask: 1.2001 });
  });
});

describe("margin", () => {
  it.each([
    ["margin per lot at the spec's ask", spec({ marginPerLot: 500, ask: 1.25 }), 1.5, 2, 1200],
    ["contract size over leverage", spec({ marginPerLot: 0, leverage: 50 }), 1.5, 2, 6000],
    ["no ask known", spec({ marginPerLot: 500, ask: null }), 1.5, 2, 3000],
    ["leverage 0 counts as 1", spec({ contractSize: 10, leverage: 0 }), 2, 1, 20],
  ])("%s", (_what, s, price, volume, margin) => {
    expect(new PracticeAccount().marginFor(s, price, volume)).toBeCloseTo(margin, 9);
  });
});

describe("swap", () => {
  function held(first: string, second: string, swap3day = 3) {
    const { a } = account();
    a.setSpec(EU, spec({ ...eurusd, swapLong: -2, swapShort: 1, swapMode: 2, swap3day }));
    a.onQuote(EU, at(first), 1.1, 1.1001);
    a.place(buy(EU, "EURUSD", 1));
    a.place(sell(EU, "EURUSD", 0.5));
    a.onQuote(EU, at(second), 1.1, 1.1001);
    return a.positions.map((p) => p.swap);
  }

  it.each([
    // from, to, days of swap booked
    ["Wednesday to Thursday with Wednesday triple", "2026-01-07T23:59:00Z", "2026-01-08T00:01:00Z", 3],
    ["Saturday to Sunday", "2026-01-10T12:00:00Z", "2026-01-11T12:00:00Z", 0],
    ["within one day", "2026-01-07T01:00:00Z", "2026-01-07T23:00:00Z", 0],
    ["Monday to Tuesday", "2026-01-05T12:00:00Z", "2026-01-06T12:00:00Z", 1],
    ["Friday evening to Monday: Friday counts, the weekend does not", "2026-01-09T20:00:00Z", "2026-01-12T00:00:00Z", 1],
    ["Thursday to Friday two days later", "2026-01-08T12:00:00Z", "2026-01-10T12:00:00Z", 2],
    ["a weekly bar: Monday to next Monday", "2026-01-05T00:00:00Z", "2026-01-12T00:00:00Z", 7],
    ["three weeks", "2026-01-05T00:00:00Z", "2026-01-26T00:00:00Z", 21],
    ["backwards in time", "2026-01-08T12:00:00Z", "2026-01-05T12:00:00Z", 0],
  ])("%s", (_what, from, to, days) => {
    const [long, short] = held(from, to);
    expect(long + 0).toBe(-2 * days + 0);
    expect(short).toBe(0.5 * days);
  });

  it("converts point rates by point and tick value and ignores unknown modes", () => {
    const { a } = account();
    a.setSpec(GOLD, spec({ ...xauusd, swapLong: -30, swapMode: 1 }));
    a.setSpec(EU, spec({ ...eurusd, swapLong: -30, swapMode: 7 }));
    for (const key of [GOLD, EU]) {
      a.onQuote(key, at("2026-01-05T12:00:00Z"), key === GOLD ? 2000 : 1.1, key === GOLD ? 2000.5 : 1.1001);
      a.place(buy(key, key === GOLD ? "XAUUSD" : "EURUSD", 0.1));
      a.onQuote(key, at("2026-01-06T12:00:00Z"), key === GOLD ? 2000 : 1.1, key === GOLD ? 2000.5 : 1.1001);
    }
    expect(a.positions.map((p) => p.swap)).toEqual([-30 * 0.01 * 1 / 0.01 * 0.1, 0]);
  });
});

describe("refusals", () => {
  function ready() {
    const { a, changes } = account();
    a.setSpec(EU, eurusd);
    a.onQuote(EU, 1, 1.1, 1.1001);
    return { a, changes };
  }

  it.each([
    ["a side that is neither buy nor sell", { side: "short" }, "Choose buy or sell."],
    ["an upper-case side", { side: "BUY" }, "Choose buy or sell."],
    ["an unknown order kind", { kind: "trailing", price: 1.2 }, "Choose a limit or a stop order."],
    ["no spec", { key: "t1|GBPUSD" }, "Contract details for this symbol are not loaded yet."],
    ["no tick value", { key: "t1|NOVAL" }, "The terminal has not said what a point is worth on this symbol yet. Try again in a moment."],
    ["no price", { key: "t1|NOQUOTE" }, "No price yet for this symbol."],
    ["no volume", { volume: 0.004 }, "Enter a volume."],
    ["a volume that is not a number", { volume: Number.NaN }, "Enter a volume."],
    ["below the minimum", { key: "t1|BIG", volume: 0.5 }, "The smallest volume for this symbol is 1 lots."],
    ["above the maximum", { volume: 101 }, "The largest volume for this symbol is 100 lots."],
    ["no order price", { kind: "limit" }, "Enter the order price."],
    ["a buy limit above the ask", { kind: "limit", price: 1.1002 }, "A buy limit must be below the current price."],
    ["a buy stop at the ask", { kind: "stop", price: 1.1001 }, "A buy stop must be above the current price."],
    ["a sell limit below the bid", { side: "sell", kind: "limit", price: 1.09 }, "A sell limit must be above the current price."],
    ["a sell stop above the bid", { side: "sell", kind: "stop", price: 1.2 }, "A sell stop must be below the current price."],
    ["a buy stop loss above the bid", { sl: 1.1 }, "For a buy, the stop loss must be below the price."],
    ["a buy take profit below the bid", { tp: 1.0999 }, "For a buy, the take profit must be above the price."],
    ["a sell stop loss below the ask", { side: "sell", sl: 1.1001 }, "For a sell, the stop loss must be above the price."],
    ["a sell take profit above the ask", { side: "sell", tp: 1.1002 }, "For a sell, the take profit must be below the price."],
    ["pending stops against the order price", { kind: "limit", price: 1.09, sl: 1.095 }, "For a buy, the stop loss must be below the price."],
    ["not enough margin", { volume: 9.1 }, "Not enough free margin for this volume."],
  ])("refuses %s", (_what, over, error) => {
    const { a, changes } = ready();
    a.setSpec("t1|NOVAL", spec({ tickValue: 0 }));
    a.onQuote("t1|NOVAL", 1, 1, 1.0001);
    a.setSpec("t1|NOQUOTE", eurusd);
    a.setSpec("t1|BIG", spec({ ...eurusd, volMin: 1 }));
    a.onQuote("t1|BIG", 1, 1.1, 1.1001);
    const before = a.save();
    const seen = changes();
    expect(a.place({ key: EU, symbol: "EURUSD", side: "buy", volume: 0.1, ...over } as OrderRequest)).toEqual({ ok: false, error });
    expect(a.save()).toBe(before);
    expect(changes()).toBe(seen);
  });

  it("closes, modifies and moves only what exists and has a price", () => {
    const { a } = ready();
    a.place(buy(EU, "EURUSD", 0.1));
    a.place(buy(EU, "EURUSD", 0.1, { kind: "limit", price: 1.09 }));
    const [pos] = a.positions;
    const [ord] = a.orders;
    expect(a.close(99)).toEqual({ ok: false, error: "That position is already closed." });
    expect(a.modify(99, null, null)).toEqual({ ok: false, error: "That position is already closed." });
    expect(a.modify(pos.id, 1.2, null)).toEqual({ ok: false, error: "For a buy, the stop loss must be below the price." });
    expect(a.modify(pos.id, 1.09, 1.2)).toEqual({ ok: true });
    expect(pos).toMatchObject({ sl: 1.09, tp: 1.2 });
    expect(a.modify(pos.id, null, undefined)).toEqual({ ok: true });
    expect(pos).toMatchObject({ sl: null, tp: null });
    expect(a.close(pos.id, 0.001)).toEqual({ ok: false, error: "Enter a volume." });
    expect(a.moveOrder(99, 1)).toEqual({ ok: false, error: "That order is no longer pending." });
    expect(a.moveOrder(ord.id, 1.2)).toEqual({ ok: false, error: "A buy limit must stay below the current price." });
    expect(a.moveOrder(ord.id, 0)).toEqual({ ok: false, error: "Enter the order price." });
    expect(a.moveOrder(ord.id, 1.08)).toEqual({ ok: true });
    expect(ord.price).toBe(1.08);
    a.cancel(ord.id);
    a.cancel(ord.id);
    expect(a.orders).toEqual([]);
  });
});

describe("closeAll and close report what they did", () => {
  const saved = JSON.stringify({
    balance: 5000,
    positions: [{ id: 1, key: EU, symbol: "EURUSD", side: "buy", volume: 0.1, entry: 1.1, sl: null, tp: null, openTime: 0, commission: 0, swap: 0, profit: 0 }],
    nextId: 2,
  });

  it("fails with no positions, without a price, and without contract details", () => {
    const { a, changes } = account();
    expect(a.closeAll()).toEqual({ ok: false, error: "There are no open positions to close." });
    a.load(saved);
    expect(a.closeAll()).toEqual({ ok: false, error: "No price yet for this symbol." });
    expect(a.close(1)).toEqual({ ok: false, error: "No price yet for this symbol." });
    a.onQuote(EU, 5, 1.2, 1.2001); // quote before the spec arrives
    expect(a.close(1)).toEqual({ ok: false, error: "Contract details for this symbol are not loaded yet." });
    expect(a.closeAll()).toEqual({ ok: false, error: "Contract details for this symbol are not loaded yet." });
    expect(a.positions).toHaveLength(1);
    expect(a.history).toHaveLength(0);
    const seen = changes();
    a.setSpec(EU, eurusd);
    expect(a.closeAll()).toEqual({ ok: true });
    expect(changes()).toBe(seen + 1);
    expect(a.balance).toBeCloseTo(6000, 9);
  });

  it("succeeds when some positions close and leaves those without a price", () => {
    const { a } = account();
    a.setSpec(EU, eurusd);
    a.setSpec(GOLD, xauusd);
    a.onQuote(EU, 1, 1.1, 1.1001);
    a.place(buy(EU, "EURUSD", 0.1));
    a.open(xauusd, GOLD, "XAUUSD", "sell", 0.1, 2000, null, null, 1);
    expect(a.closeAll()).toEqual({ ok: true });
    expect(a.positions.map((p) => p.key)).toEqual([GOLD]);
  });
});

describe("saving and loading", () => {
  it("round-trips the account", () => {
    const { a } = account(20_000);
    a.commissionPerLot = 4;
    a.setSpec(EU, eurusd);
    a.onQuote(EU, 1, 1.1, 1.1001);
    a.place(buy(EU, "EURUSD", 0.3, { sl: 1.09 }));
    a.place(sell(EU, "EURUSD", 0.2, { kind: "limit", price: 1.12 }));
    a.place(buy(EU, "EURUSD", 0.1));
    a.close(a.positions[1].id);
    const b = new PracticeAccount();
    b.load(a.save());
    expect(JSON.parse(b.save())).toEqual(JSON.parse(a.save()));
    expect([b.balance, b.startBalance, b.commissionPerLot, b.nextId]).toEqual([a.balance, 20_000, 4, a.nextId]);
    expect(b.positions).toEqual(a.positions);
    expect(b.orders).toEqual(a.orders);
    expect(b.history).toEqual(a.history);
  });

  it("keeps the last 500 closed trades", () => {
    const history = Array.from({ length: 700 }, (_, i) => ({
      id: i + 1, key: EU, symbol: "EURUSD", side: "buy", volume: 0.1, entry: 1, exit: 1, openTime: 0, closeTime: 0, profit: 0, reason: "manual",
    }));
    const a = new PracticeAccount();
    a.load(JSON.stringify({ balance: 1, history, nextId: 701 }));
    expect(a.history).toHaveLength(700);
    const b = new PracticeAccount();
    b.load(a.save());
    expect(b.history).toHaveLength(500);
    expect(b.history[0].id).toBe(201);
  });

  it.each([
    ["not JSON", "{"],
    ["no balance", JSON.stringify({ positions: [] })],
    ["a text balance", JSON.stringify({ balance: "5" })],
    ["null", "null"],
  ])("ignores %s", (_what, text) => {
    const a = new PracticeAccount(777);
    a.load(text);
    expect(JSON.parse(a.save())).toEqual(JSON.parse(new PracticeAccount(777).save()));
  });

  it("fills missing members with defaults and drops entries that are not trades", () => {
    const a = new PracticeAccount();
    a.nextId = 9;
    a.load(JSON.stringify({ balance: 250, positions: [null, 3, { side: "long", volume: 1 }], orders: "x" }));
    expect([a.balance, a.startBalance, a.commissionPerLot, a.nextId]).toEqual([250, 250, 0, 1]);
    expect([a.positions, a.orders, a.history]).toEqual([[], [], []]);
  });

  it("resets to the start balance unless given one, keeping the ids counting", () => {
    const { a } = account(5000);
    a.setSpec(EU, eurusd);
    a.onQuote(EU, 1, 1.1, 1.1001);
    a.place(buy(EU, "EURUSD", 0.1));
    a.close(a.positions[0].id);
    a.reset();
    expect([a.balance, a.startBalance, a.history.length, a.nextId]).toEqual([5000, 5000, 0, 3]);
    a.reset(1234);
    expect([a.balance, a.startBalance]).toEqual([1234, 1234]);
  });
});

describe("repair of trades booked before the contract details arrived", () => {
  it("adds the price profit to trades booked with commission only", () => {
    const { a, changes } = account(1000);
    a.load(JSON.stringify({
      balance: 1000,
      commissionPerLot: 3,
      history: [
        { id: 1, symbol: "EURUSD", side: "buy", volume: 1, entry: 1.1, exit: 1.1010, openTime: 0, closeTime: 1, profit: -6, reason: "manual" },
        { id: 2, key: EU, symbol: "EURUSD", side: "sell", volume: 0.5, entry: 1.1, exit: 1.1010, openTime: 0, closeTime: 1, profit: -3, reason: "sl" },
        { id: 3, key: EU, symbol: "EURUSD", side: "buy", volume: 1, entry: 1.1, exit: 1.1, openTime: 0, closeTime: 1, profit: -6, reason: "manual" },
        { id: 4, key: EU, symbol: "EURUSD", side: "buy", volume: 1, entry: 1.1, exit: 1.2, openTime: 0, closeTime: 1, profit: 50, reason: "tp" },
        { id: 5, key: "t2|EURUSD", symbol: "EURUSD", side: "buy", volume: 1, entry: 1.1, exit: 1.2, openTime: 0, closeTime: 1, profit: -6, reason: "tp" },
      ],
      nextId: 6,
    }));
    a.setSpec(EU, eurusd);
    expect(a.history.map((t) => Number(t.profit.toFixed(6)))).toEqual([94, -53, -6, 50, -6]);
    expect(a.history[0].key).toBe(EU);
    expect(a.balance).toBeCloseTo(1000 + 100 - 50, 6);
    expect(changes()).toBe(1);
  });
});
