import { describe, expect, it } from "vitest";
import type { SymbolInfo, TerminalInfo } from "../../core/records";
import { symbolMarks } from "../../engine/markets/icons";
import { PictureSamples } from "./pictures";

const sym = (name: string): SymbolInfo => ({ name, desc: "", path: "", digits: 5, selected: false });
const term = (id: string) => ({ id, name: id }) as TerminalInfo;
const found = (s: PictureSamples) => s.found.map((x) => `${x.term.id}:${x.symbol.name}`);

describe("one symbol for each picture", () => {
  it.each([
    // A pair's two flags; a second pair adds only its new flag; the same lead adds nothing.
    ["pairs", ["EURUSD", "USDJPY", "EURJPY", "EURUSD.r", "EURUSDm"], ["a:EURUSD", "a:USDJPY"]],
    // Lettered discs (metals, shares) are drawn, not pictures: each kind once (a share's disc
    // alone, gold's beside its flag), then only a new flag or a new kind of disc counts.
    ["discs and shares", ["AAPL", "XAUUSD", "XAGUSD", "MSFT", "XAGJPY"], ["a:AAPL", "a:XAUUSD", "a:XAGJPY"]],
    // Three letters are drawn smaller than two, alone or beside a flag.
    ["three letters", ["WTI", "USOIL", "BRENT", "WTIUSD", "XNGUSD"], ["a:WTI", "a:WTIUSD"]],
    // Coins, with the stable coin as the second picture.
    ["coins", ["BTCUSD", "BTCUSDT", "ETHUSDT", "ETHBTC"], ["a:BTCUSD", "a:BTCUSDT", "a:ETHUSDT"]],
    // Index names show their country's flag.
    ["indices", ["US500", "US30", "GER40", "DE40"], ["a:US500", "a:GER40"]],
    ["nothing", [], []],
  ])("%s", (_, names, want) => {
    const s = new PictureSamples([{ term: term("a"), symbols: names.map(sym) }]);
    expect(s.step(() => true)).toBe(true);
    expect(found(s)).toEqual(want);
  });

  it("lists each picture's address once, in the order found", () => {
    const s = new PictureSamples([{ term: term("a"), symbols: ["EURUSD", "USDJPY", "EURJPY", "XAUUSD"].map(sym) }]);
    s.step(() => true);
    const src = (name: string, at: number) => (symbolMarks(name)[at] as { src: string }).src;
    expect([...s.seen]).toEqual([src("EURUSD", 0), src("EURUSD", 1), src("USDJPY", 1)]);
  });

  it("keeps the first symbol found for a picture across groups, in the order given", () => {
    const s = new PictureSamples([
      { term: term("b"), symbols: [sym("GBPUSD")] },
      { term: term("a"), symbols: [sym("EURUSD"), sym("GBPJPY")] },
    ]);
    s.step(() => true);
    expect(found(s)).toEqual(["b:GBPUSD", "a:EURUSD", "a:GBPJPY"]);
  });

  it("stops when told there is no time left and goes on from there, ending with the same samples", () => {
    const symbols = Array.from({ length: 2000 }, (_, i) => sym(i === 1500 ? "EURUSD" : `S${i}`));
    const whole = new PictureSamples([{ term: term("a"), symbols }]);
    whole.step(() => true);
    const sliced = new PictureSamples([{ term: term("a"), symbols }]);
    let steps = 0;
    while (!sliced.step(() => false)) steps++;
    expect(steps).toBeGreaterThan(1);
    expect(found(sliced)).toEqual(found(whole));
    expect(found(sliced)).toEqual(["a:S0", "a:EURUSD"]);
  });
});
