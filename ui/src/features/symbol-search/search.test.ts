import { describe, expect, it } from "vitest";
import type { SymbolInfo, TerminalInfo } from "../../core/records";
import { countText, kindsPresent, moveActive, rankSymbols, startableTerminals } from "./search";

const sym = (name: string, desc = "", selected = false, path = ""): SymbolInfo => ({ name, desc, path, digits: 5, selected });
const term = (id: string, over: Partial<TerminalInfo> = {}): TerminalInfo =>
  ({
    id, name: id, installPath: "", servers: [], ready: true, bridgeInstalled: false, connected: true, online: true,
    cached: false, server: "", company: "", gmtOffset: 0, demo: false, synthetic: false, proto: 3, ticks: true,
    legacyBridge: false, running: false, hidden: false, managed: false, serviceListed: false, bridgeCurrent: true,
    ...over,
  }) as TerminalInfo;

const names = (rows: { symbol: SymbolInfo }[]) => rows.map((r) => r.symbol.name);

describe("symbol ranking", () => {
  it("puts an equal name before one that starts with the query, before a description match", () => {
    const symbols = [sym("XEURUSD", "Euro index"), sym("AUDCAD", "Quotes like eurusd"), sym("EURUSDm"), sym("EURUSD")];
    expect(names(rankSymbols([{ term: term("a"), symbols }], "  EurUsd "))).toEqual(["EURUSD", "EURUSDm", "XEURUSD", "AUDCAD"]);
  });

  it("without a query lists Market Watch symbols first, each group by name", () => {
    const symbols = [sym("ZAR", "", true), sym("AUD"), sym("GBP", "", true), sym("BTC")];
    expect(names(rankSymbols([{ term: term("a"), symbols }], ""))).toEqual(["GBP", "ZAR", "AUD", "BTC"]);
  });

  it("orders the same symbol of two terminals by terminal name, and leaves out non-matches", () => {
    const rows = rankSymbols(
      [
        { term: term("zeta"), symbols: [sym("EURUSD"), sym("USDJPY")] },
        { term: term("alpha"), symbols: [sym("EURUSD")] },
      ],
      "eur",
    );
    expect(rows.map((r) => `${r.term.id}:${r.symbol.name}`)).toEqual(["alpha:EURUSD", "zeta:EURUSD"]);
  });

  it("names the market kinds present in the usual order", () => {
    const rows = rankSymbols([{ term: term("a"), symbols: [sym("BTCUSD"), sym("EURUSD"), sym("XAUUSD")] }], "");
    expect(kindsPresent(rows)).toEqual(["Forex", "Metals", "Crypto"]);
  });
});

describe("symbol search helpers", () => {
  it("offers installed terminals that are not running but could send symbols", () => {
    const list = [
      term("live"),
      term("feed", { connected: false, synthetic: true, cached: true }),
      term("cold", { connected: false, cached: true }),
      term("bridge", { connected: false, bridgeInstalled: true }),
      term("bare", { connected: false }),
      term("unready", { connected: false, ready: false, cached: true }),
    ];
    expect(startableTerminals(list).map((t) => t.id)).toEqual(["cold", "bridge"]);
  });

  it.each([
    ["ArrowDown", 0, 5, 1],
    ["ArrowUp", 0, 5, 0],
    ["PageDown", 1, 5, 4],
    ["PageUp", 9, 20, 1],
    ["ArrowDown", 0, 0, null],
    ["Enter", 2, 5, null],
  ])("%s from row %i of %i goes to %s", (key, at, count, want) => {
    expect(moveActive(key, at, count)).toBe(want);
  });

  it.each([
    [1, "1 symbol. "],
    [3, "3 symbols. "],
    [201, "Showing the first 200 of 201 matches. Type more to narrow them down."],
  ])("counts %i matches", (n, want) => {
    expect(countText(n)).toBe(want);
  });
});
