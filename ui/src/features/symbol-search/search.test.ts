import { describe, expect, it } from "vitest";
import type { SymbolInfo, TerminalInfo } from "../../core/records";
import { countText, moveActive, prepareSymbolSearch, rankSymbols, startableTerminals, SymbolSearcher } from "./search";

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

  it("names the market kinds present in the usual order, counts them and reads the rows of one kind", () => {
    const symbols = [sym("BTCUSD"), sym("EURUSD"), sym("XAUUSD"), sym("ETHUSD"), sym("GBPUSD", "", true)];
    const ranking = new SymbolSearcher().rank([{ term: term("a"), symbols }], "");
    expect(ranking.kinds).toEqual(["Forex", "Metals", "Crypto"]);
    expect([ranking.total, ranking.count(null), ranking.count("Crypto"), ranking.count("Indices")]).toEqual([5, 5, 2, 0]);
    expect(names(ranking.rows("Crypto", 0, 10))).toEqual(["BTCUSD", "ETHUSD"]);
    expect(names(ranking.rows("Forex", 1, 2))).toEqual(["EURUSD"]);
    expect(names(ranking.rows(null, 1, 3))).toEqual(["BTCUSD", "ETHUSD"]);
  });

  it("ranks only the chosen terminal's symbols, and nothing for a terminal not among the lists", () => {
    const lists = [
      { term: term("a"), symbols: [sym("EURUSD"), sym("EURGBP")] },
      { term: term("b"), symbols: [sym("EURUSD")] },
    ];
    const searcher = new SymbolSearcher();
    const rows = (q: string, t: string | null) => {
      const r = searcher.rank(lists, q, t);
      return r.rows(null, 0, r.total).map((x) => `${x.term.id}:${x.symbol.name}`);
    };
    expect(rows("eur", "b")).toEqual(["b:EURUSD"]);
    // A longer query with another terminal does not narrow the other terminal's matches.
    expect(rows("eurusd", "a")).toEqual(["a:EURUSD"]);
    expect(rows("eurusd", null)).toEqual(["a:EURUSD", "b:EURUSD"]);
    expect(rows("eur", "gone")).toEqual([]);
  });
});

describe("symbol ranking while typing", () => {
  const many = Array.from({ length: 300 }, (_, i) => sym(`${["EUR", "GBP", "XAU"][i % 3]}${["USD", "JPY"][i % 2]}${i}`, `contract ${i}`));

  it("gives the same rows key by key as each query ranked on fresh lists", () => {
    const typed = ["e", "eu", "eur", "eurusd", "eurusd1", "eu", "", "x", "xau", "contract 1", "contract 12", "zz", "zzz", "c", "co"];
    const fresh = typed.map((q) => {
      const r = new SymbolSearcher().rank([{ term: term("a"), symbols: [...many] }], q);
      return names(r.rows(null, 0, r.total));
    });
    const lists = [{ term: term("a"), symbols: many }];
    const searcher = new SymbolSearcher();
    typed.forEach((q, i) => {
      const r = searcher.rank(lists, q);
      expect([r.total, names(r.rows(null, 0, r.total))], q).toEqual([fresh[i]!.length, fresh[i]]);
    });
  });

  it("keeps a row object while its symbol keeps its rank, and refuses to read a ranking after a newer one", () => {
    const lists = [{ term: term("a"), symbols: many }];
    const searcher = new SymbolSearcher();
    const before = searcher.rank(lists, "eu").rows(null, 0, 3);
    const later = searcher.rank(lists, "eur");
    const after = later.rows(null, 0, 3);
    expect(after.every((r, i) => r === before[i] && r.rank === 1)).toBe(true);
    // The same symbol at another rank is another row.
    const exact = searcher.rank(lists, after[0]!.symbol.name.toLowerCase()).rows(null, 0, 1)[0]!;
    expect([exact.symbol, exact.rank, exact === after[0]]).toEqual([after[0]!.symbol, 0, false]);
    expect(() => later.rows(null, 0, 1)).toThrow();
  });

  it("sees a list that grew in place", () => {
    const symbols = [sym("EURUSD")];
    const lists = [{ term: term("a"), symbols }];
    expect(names(rankSymbols(lists, "gbp"))).toEqual([]);
    symbols.push(sym("GBPUSD"));
    expect(names(rankSymbols(lists, "gbp"))).toEqual(["GBPUSD"]);
  });
});

describe("preparing the lists while idle", () => {
  // Two terminals sharing most names, more symbols than one slice handles.
  const listOf = (id: string, from: number) =>
    Array.from({ length: 1500 }, (_, i) => sym(`${["EUR", "gbp", "Xau"][i % 3]}${["USD", "JPY"][(i >> 1) % 2]}${from + i}`, `contract ${i}`, i % 4 === 0));
  const lists = () => [
    { term: term("zeta"), symbols: listOf("zeta", 0) },
    { term: term("alpha"), symbols: listOf("alpha", 500) },
  ];
  /** Slices run by hand, each stopping at its first chance. */
  const byHand = () => {
    const waiting: ((more: () => boolean) => void)[] = [];
    return {
      slices: (step: (more: () => boolean) => void) => void waiting.push(step),
      waiting,
      /** Runs slices until none is waiting; how many ran. */
      drain() {
        let ran = 0;
        while (waiting.length > 0) waiting.shift()!(() => false), ran++;
        return ran;
      },
    };
  };
  const ranked = (l: ReturnType<typeof lists>, q: string) => {
    const r = new SymbolSearcher().rank(l, q);
    return r.rows(null, 0, r.total).map((x) => `${x.term.id}:${x.symbol.name}:${x.rank}:${x.kind}`);
  };

  it("prepares in many short slices and ranks as lists prepared at once", async () => {
    const idle = lists();
    const hand = byHand();
    const ready = prepareSymbolSearch(idle, hand.slices);
    expect(hand.drain()).toBeGreaterThan(4);
    await ready;
    for (const q of ["", "eur", "usd1", "contract 14", "zz"]) expect(ranked(idle, q), q).toEqual(ranked(lists(), q));
    // Ready lists are not prepared again.
    const again = byHand();
    await prepareSymbolSearch(idle, again.slices);
    expect(again.waiting).toEqual([]);
  });

  it("puts the names of long lists in locale order, then the terminals by name", () => {
    const l = lists();
    const order = new Intl.Collator(undefined, { sensitivity: "variant" });
    const entries = l.flatMap((x) => x.symbols.map((s) => ({ s, term: x.term.id })));
    const want = [true, false].flatMap((selected) =>
      entries
        .filter((e) => !!e.s.selected === selected)
        .sort((a, b) => order.compare(a.s.name, b.s.name) || order.compare(a.term, b.term))
        .map((e) => `${e.term}:${e.s.name}`),
    );
    const r = new SymbolSearcher().rank(l, "");
    expect(r.rows(null, 0, r.total).map((x) => `${x.term.id}:${x.symbol.name}`)).toEqual(want);
  });

  it("lets a keystroke that comes first finish the work, and stops the idle slices then", async () => {
    const idle = lists();
    const hand = byHand();
    const ready = prepareSymbolSearch(idle, hand.slices);
    hand.waiting.shift()!(() => false);
    expect(ranked(idle, "gbpjpy")).toEqual(ranked(lists(), "gbpjpy"));
    expect(hand.drain()).toBe(1);
    await ready;
  });

  it("moves on to lists that arrive while others are being prepared", async () => {
    const first = lists();
    const second = [first[0]!];
    const hand = byHand();
    const dropped = prepareSymbolSearch(first, hand.slices);
    hand.waiting.shift()!(() => false);
    const ready = prepareSymbolSearch(second, hand.slices);
    hand.drain();
    await Promise.all([dropped, ready]);
    expect(ranked(second, "eurusd1")).toEqual(ranked([{ term: term("zeta"), symbols: listOf("zeta", 0) }], "eurusd1"));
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
