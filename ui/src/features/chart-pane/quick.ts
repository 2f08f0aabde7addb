// The chart pane's quick actions: the menu at a price (pending orders, an alert, a horizontal
// line, a replay, the watchlist, the picture, the view and the drawings) and the spread and
// titles of the legend's Sell and Buy buttons.

import type { MenuAction } from "../../kit";
import { formatPrice } from "../../engine/chart/view/kernels";
import type { OrderRequest, Quote } from "../../engine/practice/account";
import type { TradeResult } from "../../engine/markets/types";

/** The order ticket's volume text as a number (a comma counts as the point); 0.1 when it gives none. */
export function quickVolume(text: string): number {
  const v = Number(text.replace(",", "."));
  return Number.isFinite(v) && v > 0 ? v : 0.1;
}

/**
 * The spread in points. Points are the symbol's own price steps, so this takes the symbol's
 * digits: with the user's chart precision (say 2 on a 5-digit pair) a 1.2-pip spread would round
 * to 0 points.
 */
export function spreadPoints(quote: Pick<Quote, "bid" | "ask">, symbolDigits: number): number {
  return Math.round((quote.ask - quote.bid) * Math.pow(10, symbolDigits));
}

export function accountName(replay: boolean): string {
  return replay ? "replay" : "practice";
}

export function quickTradeTitle(side: "buy" | "sell", volumeText: string, replay: boolean): string {
  return `${side === "buy" ? "Buy" : "Sell"} ${volumeText} at the market on the ${accountName(replay)} account`;
}

/** What the quick menu can act on; the pane fills it in from its chart and the app state. */
export interface QuickMenuContext {
  key: string;
  symbol: string;
  /** The price at the pointer. */
  price: number;
  /** The chart digits. */
  digits: number;
  /** The bar's time at the pointer. */
  time: number;
  quote: Quote | null;
  specLoaded: boolean;
  volumeText: string;
  replaying: boolean;
  priceBased: boolean;
  inWatchlist: boolean;
  hasDrawings: boolean;
  place(req: OrderRequest): TradeResult;
  /** Absent where the page keeps no alerts: no entry is offered. */
  addAlert?(price: number): void;
  drawHorizontalLine(time: number, price: number): void;
  /** Starts a replay from the bar at the pointer. */
  startReplay?(time: number): void;
  /** Absent where the page keeps no watchlists. */
  addToWatchlist?(): void;
  saveImage(): void;
  resetView(): void;
  removeAllDrawings(): void;
  toast(text: string): void;
}

type Pending = { side: "buy" | "sell"; kind: "limit" | "stop" };

/** The pending orders a price offers: below the bid buy limits and sell stops, above the ask the opposite. */
export function pendingAt(price: number, quote: Pick<Quote, "bid" | "ask">): Pending[] {
  if (price < quote.bid)
    return [
      { side: "buy", kind: "limit" },
      { side: "sell", kind: "stop" },
    ];
  if (price > quote.ask)
    return [
      { side: "sell", kind: "limit" },
      { side: "buy", kind: "stop" },
    ];
  return [];
}

const cap = (s: string) => s[0]!.toUpperCase() + s.slice(1);

export function quickMenu(m: QuickMenuContext): MenuAction[] {
  const price = Number(formatPrice(m.price, m.digits));
  const p = formatPrice(price, m.digits);
  const v = quickVolume(m.volumeText);
  const out: MenuAction[] = [];
  if (m.quote && m.specLoaded) {
    for (const o of pendingAt(price, m.quote)) {
      out.push({
        label: `${cap(o.side)} ${o.kind} ${v} at ${p}`,
        run: () => {
          const r = m.place({ key: m.key, symbol: m.symbol, side: o.side, kind: o.kind, price, volume: v });
          m.toast(r.ok ? `${cap(o.side)} ${o.kind} placed at ${p}` : r.error);
        },
      });
    }
  }
  const orders = out.length > 0;
  const addAlert = m.addAlert;
  if (addAlert)
    out.push({
      label: `Add an alert at ${p}`,
      run: () => {
        addAlert(price);
        m.toast(`Alert set at ${p}`);
      },
    });
  out.push({ label: `Draw a horizontal line at ${p}`, run: () => m.drawHorizontalLine(m.time, price) });
  if (orders) out[out.length - (addAlert ? 2 : 1)]!.divider = true;
  const startReplay = m.startReplay;
  if (startReplay && !m.replaying && !m.priceBased) out.push({ label: "Start a replay from this bar", run: () => startReplay(m.time) });
  const addToWatchlist = m.addToWatchlist;
  if (addToWatchlist && !m.inWatchlist) out.push({ label: `Add ${m.symbol} to the watchlist`, run: () => addToWatchlist() });
  out.push({ label: "Save the chart as an image", divider: true, run: () => m.saveImage() });
  out.push({ label: "Reset the chart view", run: () => m.resetView() });
  out.push({ label: "Remove all drawings", danger: true, disabled: !m.hasDrawings, run: () => m.removeAllDrawings() });
  return out;
}
