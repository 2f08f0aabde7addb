// Contract maths: what a price move, a pip and a lot are worth in account money.
// Shared by the chart, the practice account and the script worker, so no DOM or Solid here.

import type { SymbolSpec, TradeResult } from "./types";

export interface ContractMath {
  /** Account money for a price move of 1.0 with one lot. */
  unitValue: number;
  /** The contract size when the symbol is quoted inversely to the account currency, else 0. */
  inverseUnits: number;
  pip: number;
  lotStep: number;
  lotMin: number;
  /** 0 means no maximum. */
  lotMax: number;
  currency: string;
}

const THREE_LETTERS = /^[A-Za-z]{3}$/;

export function hasTickValue(spec: SymbolSpec | null | undefined): boolean {
  return !!spec && spec.tickSize > 0 && spec.tickValue > 0;
}

export function tradeError(message: string): TradeResult {
  return { ok: false, error: message };
}

/**
 * A pair like USDJPY on a USD account: the terminal's tick value then follows 1 / price, so a
 * fixed unit value would misprice every move away from the price the spec was read at.
 */
export function isInverseQuote(symbol: string, spec: SymbolSpec, unitValue: number): boolean {
  const account = spec.accountCurrency ?? "";
  const profit = spec.profitCurrency ?? "";
  if (!THREE_LETTERS.test(account) || !THREE_LETTERS.test(profit)) return false;
  const acc = account.toUpperCase();
  const prof = profit.toUpperCase();
  if (acc === prof || !(spec.contractSize > 0)) return false;
  const name = symbol.toUpperCase();
  if (!name.startsWith(acc) || name.slice(3, 6) !== prof) return false;
  const bid = spec.bid ?? 0;
  const ask = spec.ask ?? 0;
  const price = bid > 0 && ask > 0 ? (bid + ask) / 2 : bid > 0 ? bid : ask > 0 ? ask : 0;
  if (!(price > 0)) return true;
  return Math.abs((unitValue * price) / spec.contractSize - 1) < 0.02;
}

export function contractMath(symbol: string, spec: SymbolSpec | null | undefined): ContractMath | null {
  if (!spec || !hasTickValue(spec)) return null;
  const unitValue = spec.tickValue / spec.tickSize;
  const point = spec.point > 0 ? spec.point : Math.pow(10, -spec.digits);
  return {
    unitValue,
    inverseUnits: isInverseQuote(symbol, spec, unitValue) ? spec.contractSize : 0,
    pip: spec.digits === 5 || spec.digits === 3 ? point * 10 : point,
    lotStep: spec.volStep > 0 ? spec.volStep : 0.01,
    lotMin: spec.volMin > 0 ? spec.volMin : 0.01,
    lotMax: spec.volMax > 0 ? spec.volMax : 0,
    currency: spec.accountCurrency,
  };
}

/** Money of a move from one price to another for one lot. */
export function moveValue(math: ContractMath, from: number, to: number): number {
  if (math.inverseUnits > 0 && to > 0) return ((to - from) * math.inverseUnits) / to;
  return (to - from) * math.unitValue;
}

/** Money of one pip for one lot at a price. */
export function pipValue(math: ContractMath, price: number): number {
  if (math.inverseUnits > 0 && price > 0) return (math.pip * math.inverseUnits) / price;
  return math.pip * math.unitValue;
}

export function round8(x: number): number {
  return Math.round(x * 1e8) / 1e8;
}

/** Lots rounded down to the step (never up: a size must not exceed what the user asked to risk). */
export function roundLots(math: ContractMath, lots: number): number {
  if (!(lots > 0)) return 0;
  const v = round8(Math.floor(lots / math.lotStep + 1e-9) * math.lotStep);
  return math.lotMax > 0 ? Math.min(v, math.lotMax) : v;
}

/** Money per lot of a move; without tick values the contract size stands in for the unit value. */
export function moveMoney(symbol: string, spec: SymbolSpec, from: number, to: number): number {
  const math = contractMath(symbol, spec);
  return math ? moveValue(math, from, to) : (to - from) * spec.contractSize;
}

// Made when first used: a page's first formatter sets up the browser's locale data, tens of
// milliseconds that the first chart should not wait for.
let money: Intl.NumberFormat | null = null;

export function formatMoney(amount: number, currency?: string): string {
  money ??= new Intl.NumberFormat("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2, useGrouping: true });
  const text = (amount < 0 ? "-" : "+") + money.format(Math.abs(amount));
  return currency ? `${text} ${currency}` : text;
}
