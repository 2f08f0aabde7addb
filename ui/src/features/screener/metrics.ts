// The screener's figures of one bar array, its columns, presets and the order of its rows.
import type { SymbolInfo, TerminalInfo } from "../../core/records";
import type { MarketKind } from "../../engine/markets/kinds";

export interface ScanMetrics {
  last: number;
  change: number;
  change5: number | null;
  change20: number | null;
  rsi: number | null;
  atr: number | null;
  sma50: number | null;
  sma200: number | null;
  range: number;
}

export interface ScreenerRow extends ScanMetrics {
  term: TerminalInfo;
  symbol: SymbolInfo;
  kind: MarketKind;
}

export type FigureKey = keyof ScanMetrics;
export type SortColumn = FigureKey | "symbol";

/** The figures of bars (6 values a bar, oldest first), or null when there is nothing to measure. */
export function scanMetrics(bars: Float64Array): ScanMetrics | null {
  const n = Math.floor(bars.length / 6);
  const close = (i: number) => bars[i * 6 + 4]!;
  const high = (i: number) => bars[i * 6 + 2]!;
  const low = (i: number) => bars[i * 6 + 3]!;
  if (n < 2) return null;
  const last = close(n - 1);
  if (!(last > 0)) return null;
  const pct = (x: number) => (x > 0 ? (last / x - 1) * 100 : 0);
  const change = pct(close(n - 2));
  const change5 = n > 5 ? pct(close(n - 1 - 5)) : null;
  const change20 = n > 20 ? pct(close(n - 1 - 20)) : null;
  let rsi: number | null = null;
  let atr: number | null = null;
  if (n > 15) {
    let gain = 0;
    let loss = 0;
    let range = 0;
    for (let i = 1; i < n; i++) {
      const d = close(i) - close(i - 1);
      const tr = Math.max(high(i) - low(i), Math.abs(high(i) - close(i - 1)), Math.abs(low(i) - close(i - 1)));
      if (i <= 14) {
        gain += Math.max(d, 0) / 14;
        loss += Math.max(-d, 0) / 14;
        range += tr / 14;
      } else {
        gain = (gain * 13 + Math.max(d, 0)) / 14;
        loss = (loss * 13 + Math.max(-d, 0)) / 14;
        range = (range * 13 + tr) / 14;
      }
    }
    rsi = loss === 0 ? 100 : 100 - 100 / (1 + gain / loss);
    atr = (range / last) * 100;
  }
  const sma = (k: number) => {
    if (n < k) return null;
    let sum = 0;
    for (let i = n - k; i < n; i++) sum += close(i);
    return pct(sum / k);
  };
  let hi = -Infinity;
  let lo = Infinity;
  for (let i = 0; i < n; i++) {
    hi = Math.max(hi, high(i));
    lo = Math.min(lo, low(i));
  }
  const range = hi > lo ? ((last - lo) / (hi - lo)) * 100 : 50;
  return { last, change, change5, change20, rsi, atr, sma50: sma(50), sma200: sma(200), range };
}

export const screenerColumns: readonly { key: FigureKey; header: string; tooltip: string }[] = Object.freeze([
  { key: "last", header: "Last", tooltip: "The latest price" },
  { key: "change", header: "Change", tooltip: "This bar's close against the bar before" },
  { key: "change5", header: "5 bars", tooltip: "Change over the last 5 bars" },
  { key: "change20", header: "20 bars", tooltip: "Change over the last 20 bars" },
  { key: "rsi", header: "RSI 14", tooltip: "Relative strength index over 14 bars" },
  { key: "atr", header: "ATR", tooltip: "Average true range over 14 bars, as a share of the price" },
  { key: "sma50", header: "vs SMA 50", tooltip: "Distance from the 50-bar average" },
  { key: "sma200", header: "vs SMA 200", tooltip: "Distance from the 200-bar average" },
  { key: "range", header: "In range", tooltip: "Where the price sits between the low (0) and high (100) of the bars scanned" },
]);

export interface ScreenerSort {
  col: SortColumn;
  desc: boolean;
}

export interface ScreenerPreset {
  label: string;
  passes(row: ScanMetrics): boolean;
  sort: ScreenerSort | null;
}

export const screenerPresets: readonly ScreenerPreset[] = Object.freeze([
  { label: "Everything", passes: () => true, sort: null },
  { label: "Rising", passes: (r) => r.change > 0, sort: { col: "change", desc: true } },
  { label: "Falling", passes: (r) => r.change < 0, sort: { col: "change", desc: false } },
  { label: "RSI above 70", passes: (r) => r.rsi !== null && r.rsi >= 70, sort: { col: "rsi", desc: true } },
  { label: "RSI below 30", passes: (r) => r.rsi !== null && r.rsi <= 30, sort: { col: "rsi", desc: false } },
  { label: "Above SMA 200", passes: (r) => r.sma200 !== null && r.sma200 > 0, sort: { col: "sma200", desc: true } },
  { label: "Below SMA 200", passes: (r) => r.sma200 !== null && r.sma200 < 0, sort: { col: "sma200", desc: false } },
  { label: "Near the high", passes: (r) => r.range >= 90, sort: { col: "range", desc: true } },
  { label: "Near the low", passes: (r) => r.range <= 10, sort: { col: "range", desc: false } },
  { label: "Most volatile", passes: (r) => r.atr !== null, sort: { col: "atr", desc: true } },
] satisfies ScreenerPreset[]);

const collator = new Intl.Collator();

/** Rows ordered by a column; a figure that is null goes last whichever way the sort runs. */
export function sortScreenerRows<T extends ScreenerRow>(rows: readonly T[], sort: ScreenerSort): T[] {
  const out = [...rows];
  if (sort.col === "symbol") {
    out.sort((a, b) => (sort.desc ? -1 : 1) * collator.compare(a.symbol.name, b.symbol.name));
    return out;
  }
  const col = sort.col;
  out.sort((a, b) => {
    const x = a[col];
    const y = b[col];
    if (x === null || y === null) return (x === null ? 1 : 0) - (y === null ? 1 : 0);
    return sort.desc ? y - x : x - y;
  });
  return out;
}

/** A header click: the sorted column flips; another starts largest first, "Symbol" A to Z. */
export function clickSort(sort: ScreenerSort, col: SortColumn): ScreenerSort {
  if (sort.col === col) return { col, desc: !sort.desc };
  return { col, desc: col !== "symbol" };
}

/** A signed percentage: "-" for none, "+" above 0, two decimals. */
export function pctText(v: number | null): string {
  if (v === null) return "-";
  return `${v > 0 ? "+" : ""}${v.toFixed(2)}%`;
}
