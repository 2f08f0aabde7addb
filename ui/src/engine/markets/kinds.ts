// Market kinds of symbols, decided from the terminal's folder path, description and name.

import type { SymbolInfo } from "./types";

export const marketKinds = ["Forex", "Metals", "Indices", "Crypto", "Stocks", "Energies", "Other"] as const;
export type MarketKind = (typeof marketKinds)[number];

export const currencyCodes: readonly string[] = Object.freeze([
  "USD", "EUR", "GBP", "JPY", "CHF", "AUD", "NZD", "CAD", "CNH", "CNY", "HKD", "SGD", "SEK", "NOK",
  "DKK", "PLN", "CZK", "HUF", "TRY", "ZAR", "MXN", "RUB", "THB", "ILS", "INR", "BRL", "KRW", "RON",
]);
const currencySet = new Set(currencyCodes);

export function isCurrency(code: string): boolean {
  return currencySet.has(code);
}

export function currencyPair(name: string): [string, string] | null {
  const letters = name.toUpperCase().replace(/[^A-Z]/g, "");
  const base = letters.slice(0, 3);
  const quote = letters.slice(3, 6);
  return currencySet.has(base) && currencySet.has(quote) ? [base, quote] : null;
}

const CRYPTO = ["BTC", "ETH", "LTC", "XRP", "ADA", "SOL", "DOGE", "BNB", "DOT", "BCH", "LINK", "AVAX", "TRX", "XLM"];
const METALS = ["XAU", "XAG", "XPT", "XPD", "GOLD", "SILVER", "COPPER"];
const ENERGIES = ["USOIL", "UKOIL", "USO", "UKO", "WTI", "BRENT", "XTI", "XBR", "NGAS", "XNG", "NATGAS"];
const INDICES = [
  "US30", "US500", "US100", "USTEC", "NAS100", "SPX500", "SP500", "DJ30", "DE30", "DE40", "GER30", "GER40",
  "UK100", "JP225", "HK50", "AUS200", "EU50", "FRA40", "ESP35", "CHINA50", "DAX", "FTSE", "NIKKEI", "STOXX",
];

const has = (text: string, parts: readonly string[]) => parts.some((p) => text.includes(p));
const startsWithAny = (text: string, prefixes: readonly string[]) => prefixes.some((p) => text.startsWith(p));

/** Rules run in order, so a metal filed under a "Forex" folder is still a metal. */
export function symbolClass(info: Pick<SymbolInfo, "path" | "desc" | "name">): MarketKind {
  const p = (info.path ?? "").toLowerCase();
  const d = (info.desc ?? "").toLowerCase();
  const n = (info.name ?? "").toUpperCase().replace(/^[^A-Z0-9]+/, "");
  if (has(p, ["crypto", "coin"]) || startsWithAny(n, CRYPTO)) return "Crypto";
  if (p.includes("metal") || startsWithAny(n, METALS)) return "Metals";
  if (has(p, ["energ", "oil"]) || startsWithAny(n, ENERGIES)) return "Energies";
  if (has(p, ["indic", "index", "cash"]) || d.includes("index") || startsWithAny(n, INDICES)) return "Indices";
  if (has(p, ["stock", "share", "equit"]) || has(d, ["stock", "share"])) return "Stocks";
  if (has(p, ["forex", "fx", "currenc", "major", "minor", "exotic"]) || currencyPair(n) !== null) return "Forex";
  return "Other";
}

/** Key of a symbol on one terminal: it keys drawings, specifications, quotes, positions and orders. */
export function symbolKey(terminal: string, symbol: string): string {
  return `${terminal}|${symbol}`;
}
