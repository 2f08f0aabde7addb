// Alerts that come from the chart: the dashed lines of waiting price alerts, a dragged alert
// line moving its alert, and alerts made from a selected drawing (a sloped line gives one line
// alert, a price or a level tool one price alert per level).

import { alertLine, drawingLevels, levelTools, toolInfo, type Drawing } from "../../engine/drawings";
import type { TradeLine } from "../../engine/chart/view/types";
import { timeframeInfo } from "../../engine/timeframes";
import { conditionShape, type Alert } from "./model";

/** The line id of an alert's own price, and of a channel's second price. */
export const ALERT_LINE = "alert:";
const ALERT_LINE2 = "alert2:";
/** Digits of a symbol whose specification is not known yet. */
const UNKNOWN_DIGITS = 5;

/** The lines of the waiting alerts that watch this symbol's price itself, move alerts excepted. */
export function alertPriceLines(list: readonly Alert[], term: string, symbol: string, color: string): TradeLine[] {
  const out: TradeLine[] = [];
  for (const a of list) {
    if (!a.active || a.term !== term || a.symbol !== symbol || a.source || a.line) continue;
    const shape = conditionShape(a.condition);
    if (shape === "move") continue;
    const said = a.name || a.message || a.note;
    out.push({ id: ALERT_LINE + a.id, draggable: true, price: a.price, color, label: said ? `Alert: ${said}` : "Alert", dashed: true });
    if (shape === "channel" && typeof a.price2 === "number" && a.price2 !== a.price)
      out.push({ id: ALERT_LINE2 + a.id, draggable: false, price: a.price2, color, label: "Alert", dashed: true });
  }
  return out;
}

/** The alert a dragged line belongs to, and what the drop changes: one write, waiting afresh. */
export function droppedAlertLine(lineId: string, price: number): { id: string; changes: Partial<Alert> } | null {
  if (!lineId.startsWith(ALERT_LINE) || !Number.isFinite(price) || price <= 0) return null;
  return { id: lineId.slice(ALERT_LINE.length), changes: { price, active: true, triggered: null } };
}

/** What a selected drawing offers to alerts: its line, or the prices of its levels. */
export function drawingAlertOffer(d: Drawing): { line: boolean; levels: number } | null {
  if (alertLine(d)) return { line: true, levels: 0 };
  const n = drawingLevels(d, levelTools).length;
  return n > 0 ? { line: false, levels: n } : null;
}

/** The alert button's title for a drawing it can alert on. */
export function drawingAlertTitle(offer: { line: boolean; levels: number }): string {
  if (offer.line) return "Add an alert for the price crossing this line";
  return offer.levels === 1 ? "Add an alert on this price" : `Add an alert on each of its ${offer.levels} prices`;
}

type NewAlert = Omit<Alert, "id" | "active" | "created" | "triggered">;

/** The alerts a drawing on a chart of this terminal, symbol and timeframe makes. */
export function drawingAlerts(d: Drawing, chart: { term: string; symbol: string; tf: number; digits: number | undefined }): NewAlert[] {
  const digits = chart.digits ?? UNKNOWN_DIGITS;
  const base = { term: chart.term, symbol: chart.symbol, condition: "cross" as const, note: "", digits };
  const line = alertLine(d);
  if (line) {
    const name = toolInfo(d.type)?.name ?? d.type;
    const label = `${name}, ${timeframeInfo(chart.tf).label}`;
    const text = d.style.text?.trim();
    return [{ ...base, price: 0, ...(text ? { name: text } : {}), line: { ...line, tf: chart.tf, label } }];
  }
  return drawingLevels(d, levelTools).map((l) => ({ ...base, price: l.price, name: l.label }));
}
