// Symbol search per keystroke over 10,000 symbols (the dialog typed into, and the ranking alone),
// and a screener scan of 300 symbols, each beside a bare loop over the same data.
import type { SymbolInfo, TerminalInfo } from "../../../ui/src/core/records";
import { MAX_ROWS, SymbolSearcher, prepareSymbolSearch } from "../../../ui/src/features/symbol-search/search";
import { runScan, scanMetrics } from "../../../ui/src/features/screener";
import { focusBareField, keystrokes, mountSearch, settled } from "./keystrokes";

declare global {
  interface Window {
    bench: typeof bench;
  }
}

const term = (id: string) => ({ id, name: id, synthetic: false, connected: true }) as TerminalInfo;

function symbols(n: number): SymbolInfo[] {
  const ccy = ["EUR", "USD", "GBP", "JPY", "CHF", "AUD", "NZD", "CAD", "SEK", "NOK", "XAU", "BTC", "ETH", "US5", "DE4"];
  const out: SymbolInfo[] = [];
  for (let i = 0; i < n; i++) {
    const a = ccy[i % ccy.length]!;
    const b = ccy[Math.floor(i / ccy.length) % ccy.length]!;
    const name = `${a}${b}${i >= 225 ? `.${(i / 225) | 0}` : ""}`;
    out.push({ name, desc: `${a} against ${b}, contract ${i}`, path: `Forex\\${a}\\${name}`, digits: 5, selected: i % 3 === 0 });
  }
  return out;
}

function bars(n: number, seed: number): Float64Array {
  const out = new Float64Array(n * 6);
  let p = 100 + seed;
  for (let i = 0; i < n; i++) {
    const o = p;
    p = Math.max(1, p + Math.sin(i * 0.37 + seed) * 0.8 + ((i * 7919 + seed) % 13) / 13 - 0.5);
    out.set([i * 86400, o, Math.max(o, p) + 0.3, Math.min(o, p) - 0.3, p, 100], i * 6);
  }
  return out;
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2]! : (s[s.length / 2 - 1]! + s[s.length / 2]!) / 2;
};

function longTasks(): { stop(): number } {
  let longest = 0;
  const obs = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longest = Math.max(longest, e.duration);
  });
  obs.observe({ type: "longtask", buffered: false });
  return {
    stop() {
      for (const e of obs.takeRecords()) longest = Math.max(longest, e.duration);
      obs.disconnect();
      return longest;
    },
  };
}

const searchSymbols = symbols(10_000);
const queries = ["e", "eu", "eur", "eurusd", "g", "gb", "gbpj", "x", "xa", "xau", "contract 9", "zz"];

const bench = {
  queries,
  mountSearch: () => mountSearch(searchSymbols),
  settled,
  keystrokes,
  focusBareField,

  /**
   * The ranking alone (and the rows the dialog shows), query by query, beside a bare loop that only
   * tests the same texts. The lists are prepared first and timed apart, as the window prepares them
   * in idle slices when they arrive: a query's time is then the work a keystroke does. Reported for
   * the preparing: the work done at once (as a keystroke finding the lists unprepared would do it),
   * and in the idle slices the window uses, their number, the longest and the time to ready.
   */
  async ranking() {
    const t0 = performance.now();
    new SymbolSearcher().rank([{ term: term("at once"), symbols: searchSymbols }], "");
    const prepareMs = performance.now() - t0;
    const list = [{ term: term("a"), symbols: searchSymbols }];
    const slices: number[] = [];
    const idle = window.requestIdleCallback;
    window.requestIdleCallback = (step, options) =>
      idle((deadline) => {
        const start = performance.now();
        step(deadline);
        slices.push(performance.now() - start);
      }, options);
    const t1 = performance.now();
    try {
      await prepareSymbolSearch(list);
    } finally {
      window.requestIdleCallback = idle;
    }
    const slicedMs = performance.now() - t1;
    const searcher = new SymbolSearcher();
    const rankTimes: number[] = [];
    const bareTimes: number[] = [];
    for (let round = 0; round < 5; round++) {
      for (const q of queries) {
        let t = performance.now();
        const ranked = searcher.rank(list, q);
        ranked.rows(null, 0, Math.min(MAX_ROWS, ranked.total));
        rankTimes.push(performance.now() - t);
        t = performance.now();
        const lq = q.toLowerCase();
        let hits = 0;
        for (const s of searchSymbols) if (s.name.toLowerCase().includes(lq) || s.desc.toLowerCase().includes(lq)) hits++;
        bareTimes.push(performance.now() - t);
        if (hits < 0) throw new Error("unreachable");
      }
    }
    return { prepareMs, slices: slices.length, longestSliceMs: Math.max(...slices), slicedMs, median: median(rankTimes), max: Math.max(...rankTimes), bareMedian: median(bareTimes), bareMax: Math.max(...bareTimes) };
  },

  /** Screener: 300 symbols of 260 bars, each answered after a macrotask as a socket would. */
  async scan() {
    const scanSymbols = symbols(300).map((s) => ({ ...s, selected: true }));
    const barSets = new Map(scanSymbols.map((s, i) => [s.name, bars(260, i)]));
    const watch = longTasks();
    let t0 = performance.now();
    await runScan(
      {
        connectedTerminals: () => [term("a")],
        symbolsOf: async () => scanSymbols,
        watchItems: () => [],
        loadBars: (_t, symbol) => new Promise((resolve) => setTimeout(() => resolve(barSets.get(symbol)!.slice()), 0)),
      },
      16408,
      { current: 0 },
      { publish: () => {} },
    );
    const scanMs = performance.now() - t0;
    const scanLongest = watch.stop();
    const bare = longTasks();
    t0 = performance.now();
    let sum = 0;
    for (const s of scanSymbols) {
      const b = await new Promise<Float64Array>((resolve) => setTimeout(() => resolve(barSets.get(s.name)!.slice()), 0));
      sum += scanMetrics(b)?.change ?? 0;
    }
    const bareScanMs = performance.now() - t0;
    const bareLongest = bare.stop();
    return { totalMs: scanMs, longestTaskMs: scanLongest, bareTotalMs: bareScanMs, bareLongestTaskMs: bareLongest, check: sum !== 0 };
  },
};

window.bench = bench;
