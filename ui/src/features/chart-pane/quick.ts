// The chart pane's quick actions: the menu at a price (pending orders, an alert, a horizontal
// line, a replay, the watchlist, the picture, the view and the drawings), the Sell and Buy
// buttons of the legend, and the name of a saved chart picture.

import type { MenuAction } from "../../kit";
import { formatPrice } from "../../engine/chart/view/kernels";
import type { OrderRequest, Quote } from "../../engine/practice/account";
import type { TradeResult } from "../../engine/markets/types";

/** The volume typed in the order ticket as a number; 0.1 when it is no positive number. */
export function quickVolume(text: string): number {
  const v = Number(text.replace(",", ".").trim());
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
  addAlert(price: number): void;
  drawHorizontalLine(time: number, price: number): void;
  startReplay(time: number): void;
  addToWatchlist(): void;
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
  out.push({
    label: `Add an alert at ${p}`,
    divider: out.length > 0,
    run: () => {
      m.addAlert(price);
      m.toast(`Alert set at ${p}`);
    },
  });
  out.push({ label: `Draw a horizontal line at ${p}`, run: () => m.drawHorizontalLine(m.time, price) });
  if (!m.replaying && !m.priceBased) out.push({ label: "Start a replay from this bar", run: () => m.startReplay(m.time) });
  if (!m.inWatchlist) out.push({ label: `Add ${m.symbol} to the watchlist`, run: () => m.addToWatchlist() });
  out.push({ label: "Save the chart as an image", divider: true, run: () => m.saveImage() });
  out.push({ label: "Reset the chart view", run: () => m.resetView() });
  out.push({ label: "Remove all drawings", danger: true, disabled: !m.hasDrawings, run: () => m.removeAllDrawings() });
  return out;
}

/** A market order from the legend's Sell and Buy buttons, with the sentence to show for it. */
export function quickOrder(
  side: "buy" | "sell",
  m: Pick<QuickMenuContext, "key" | "symbol" | "specLoaded" | "volumeText" | "replaying" | "place">,
): string {
  if (!m.specLoaded) return "This symbol's contract details have not loaded yet, so it cannot be traded.";
  const v = quickVolume(m.volumeText);
  const r = m.place({ key: m.key, symbol: m.symbol, side, volume: v });
  if (!r.ok) return r.error;
  return `${side === "buy" ? "Bought" : "Sold"} ${v} ${m.symbol} on the ${accountName(m.replaying)} account`;
}

/** The chart picture's file name: the symbol made safe, the timeframe and today's date (UTC). */
export function snapshotName(symbol: string, timeframeLabel: string, nowMs: number): string {
  const safe = symbol.replace(/[^A-Za-z0-9_.+-]/g, "_");
  const d = new Date(nowMs);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${safe}_${timeframeLabel}_${d.getUTCFullYear()}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())}.png`;
}
