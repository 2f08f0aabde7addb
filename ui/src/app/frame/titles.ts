// Texts of the tab bar and the rail.
import { timeframeInfo } from "../../engine/timeframes";
import type { TabModel } from "../../engine/workspace/types";
import type { TerminalInfo } from "../../core/records";

/** A tab's title: its active pane's symbol and timeframe, and how many further panes it holds. */
export function tabTitle(tab: TabModel): string {
  const charts = tab.charts();
  const chart = charts[Math.max(0, Math.min(tab.active(), charts.length - 1))];
  const sel = chart?.selection();
  if (!sel) return "New chart";
  const base = `${sel.symbol} ${timeframeInfo(sel.tf).label}`;
  return charts.length > 1 ? `${base} +${charts.length - 1}` : base;
}

/** Connected and ready terminals, counting only the ready ones. */
export function brokerCount(list: readonly TerminalInfo[]): { connected: number; ready: number } {
  const ready = list.filter((t) => t.ready);
  return { connected: ready.filter((t) => t.connected).length, ready: ready.length };
}
