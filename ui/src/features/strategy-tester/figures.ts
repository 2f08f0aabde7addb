// The tester's and optimiser's texts, apart from the DOM.

import type { BacktestReport, BacktestStats } from "../../engine/scripts/types";
import type { ClosedTrade } from "../../engine/practice/account";

/** An amount in the user's locale with exactly two decimals. */
export function amount(v: number, locale?: string): string {
  return v.toLocaleString(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

/** "+" or "-" and the absolute amount. */
export function signed(v: number, locale?: string): string {
  return `${v >= 0 ? "+" : "-"}${amount(Math.abs(v), locale)}`;
}

/** The head's line: "EMA cross on EURUSD, 1 hour, 10,000 bars". */
export function reportLine(r: BacktestReport, locale?: string): string {
  return `${r.scriptName} on ${r.symbol}, ${r.timeframe}, ${r.result.bars.toLocaleString(locale)} bars`;
}

/** The figures of a report as label and text, with the sign that colours net profit and the average. */
export function reportFigures(r: BacktestReport, locale?: string): { label: string; text: string; sign?: "up" | "down" }[] {
  const s = r.result.stats;
  const tone = (v: number) => (v >= 0 ? "up" : "down") as "up" | "down";
  return [
    { label: "Net profit", text: `${signed(s.net, locale)} ${r.result.currency}`, sign: tone(s.net) },
    { label: "Trades", text: s.trades.toLocaleString(locale) },
    { label: "Won", text: `${s.winRate.toFixed(1)}%` },
    { label: "Profit factor", text: s.profitFactor === Infinity ? "No losses" : s.profitFactor.toFixed(2) },
    { label: "Largest drawdown", text: `${amount(s.maxDrawdown, locale)} (${s.maxDrawdownPct.toFixed(1)}%)` },
    { label: "Average trade", text: signed(s.average, locale), sign: tone(s.average) },
    { label: "Best / worst", text: `${signed(s.best, locale)} / ${signed(s.worst, locale)}` },
    { label: "Final balance", text: amount(r.result.endBalance, locale) },
  ];
}

const REASONS: Partial<Record<ClosedTrade["reason"], string>> = { sl: " (stop)", tp: " (target)", stopout: " (stopped out)" };

/** A trade's prices: "1.10512 to 1.10873 (target)". */
export function tradePrices(t: ClosedTrade, digits: number): string {
  return `${t.entry.toFixed(digits)} to ${t.exit.toFixed(digits)}${REASONS[t.reason] ?? ""}`;
}

/** The line under the trades when orders were refused; empty when none were. */
export function refusedText(stats: Pick<BacktestStats, "rejected">): string {
  const n = stats.rejected;
  if (n <= 0) return "";
  return `${n} ${n === 1 ? "order was" : "orders were"} refused (a stop on the wrong side, or not enough margin).`;
}

/** The optimiser's cells for a result: net, profit factor, drawdown and wins. */
export function resultCells(s: BacktestStats): { net: string; pf: string; dd: string; wins: string } {
  const none = s.trades === 0;
  return {
    net: `${s.net >= 0 ? "+" : "-"}${Math.abs(s.net).toFixed(2)}`,
    pf: none ? "-" : s.profitFactor === Infinity ? "no losses" : s.profitFactor.toFixed(2),
    dd: `${s.maxDrawdownPct.toFixed(1)}%`,
    wins: none ? "-" : `${s.winRate.toFixed(0)}%`,
  };
}

export interface EquityGeometry {
  /** Points of the curve as x, y pairs in CSS pixels. */
  points: [number, number][];
  /** y of the start balance's dashed line. */
  baseY: number;
  rising: boolean;
}

/**
 * Where the equity curve runs on a canvas of the given size: every k-th point (enough for two
 * a pixel) and always the last. Null with fewer than two points.
 */
export function equityGeometry(equity: ArrayLike<number>, start: number, width: number, height: number): EquityGeometry | null {
  const n = equity.length;
  if (n < 2 || width <= 0) return null;
  let lo = start;
  let hi = start;
  for (let i = 0; i < n; i++) {
    const v = equity[i]!;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  const range = hi - lo || 1;
  const y = (v: number) => 6 + ((hi - v) / range) * (height - 12);
  const x = (i: number) => (i / (n - 1)) * width;
  const k = Math.max(1, Math.floor(n / (2 * width)));
  const points: [number, number][] = [];
  for (let i = 0; i < n; i += k) points.push([x(i), y(equity[i]!)]);
  if ((n - 1) % k !== 0) points.push([x(n - 1), y(equity[n - 1]!)]);
  return { points, baseY: y(start), rising: equity[n - 1]! >= start };
}
