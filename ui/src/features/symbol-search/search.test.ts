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

describe("symbol ranking while typing", () => {
  const many = Array.from({ length: 300 }, (_, i) => sym(`${["EUR", "GBP", "XAU"][i % 3]}${["USD", "JPY"][i % 2]}${i}`, `contract ${i}`));

  it("gives the same rows key by key as each query ranked on fresh lists", () => {
    const typed = ["e", "eu", "eur", "eurusd", "eurusd1", "eu", "", "x", "xau", "contract 1", "contract 12", "zz", "zzz"];
    const lists = [{ term: term("a"), symbols: many }];
    for (const q of typed) {
      const fresh = rankSymbols([{ term: term("a"), symbols: [...many] }], q);
      expect(names(rankSymbols(lists, q)), q).toEqual(names(fresh));
    }
  });

  it("sees a list that grew in place", () => {
    const symbols = [sym("EURUSD")];
    const lists = [{ term: term("a"), symbols }];
    expect(names(rankSymbols(lists, "gbp"))).toEqual([]);
    symbols.push(sym("GBPUSD"));
    expect(names(rankSymbols(lists, "gbp"))).toEqual(["GBPUSD"]);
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
