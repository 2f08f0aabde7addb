// A simulated trading account: market positions and pending orders filled and closed on the
// quotes its owner feeds, with commission, daily swaps and stop-outs. Nothing reaches a broker.
// It has no timers or storage of its own and no DOM or Solid, so the script worker bundles the
// same class for backtests.

import { contractMath, hasTickValue, moveValue, round8, tradeError, type ContractMath } from "../markets/contract";
import type { SymbolSpec, TradeResult } from "../markets/types";

export type Side = "buy" | "sell";
export type OrderKind = "limit" | "stop";
export type CloseReason = "manual" | "sl" | "tp" | "stopout";

export interface Quote {
  /** ms, server clock */
  time: number;
  bid: number;
  ask: number;
}

export interface Position {
  id: number;
  key: string;
  symbol: string;
  side: Side;
  volume: number;
  entry: number;
  sl: number | null;
  tp: number | null;
  openTime: number;
  /** Booked at opening, taken from the balance only when the position closes. */
  commission: number;
  swap: number;
  /** Price profit at the last quote, before swap and commission. */
  profit: number;
}

export interface PendingOrder {
  id: number;
  key: string;
  symbol: string;
  side: Side;
  kind: OrderKind;
  volume: number;
  price: number;
  sl: number | null;
  tp: number | null;
  time: number;
}

export interface ClosedTrade {
  id: number;
  key: string;
  symbol: string;
  side: Side;
  volume: number;
  entry: number;
  exit: number;
  openTime: number;
  closeTime: number;
  /** Net: price profit plus swap less commission. */
  profit: number;
  reason: CloseReason;
}

export interface OrderRequest {
  key: string;
  symbol: string;
  side: string;
  volume: number;
  kind?: string | null;
  price?: number;
  sl?: number | null;
  tp?: number | null;
}

export interface AccountStats {
  trades: number;
  wins: number;
  net: number;
  winRate: number;
}

const SAVED_HISTORY = 500;
const DAY_MS = 86_400_000;

const NO_SPEC = "Contract details for this symbol are not loaded yet.";
const NO_TICK_VALUE = "The terminal has not said what a point is worth on this symbol yet. Try again in a moment.";
const NO_PRICE = "No price yet for this symbol.";
const GONE = "That position is already closed.";
const NOT_PENDING = "That order is no longer pending.";
const BAD_SIDE = "Choose buy or sell.";
const BAD_KIND = "Choose a limit or a stop order.";

const isSide = (s: unknown): s is Side => s === "buy" || s === "sell";
const stopOrNull = (v: number | null | undefined): number | null => (v === undefined || v === null ? null : v);
const stepOf = (spec: SymbolSpec): number => (spec.volStep > 0 ? spec.volStep : 0.01);

/** Rounds to the nearest step; the quotient is trimmed first so 0.015 / 0.01 counts as 1.5, not 1.4999…. */
function roundToStep(volume: number, step: number): number {
  return round8(Math.round(Number((volume / step).toFixed(8))) * step);
}

/** Swap days between two UTC days (day numbers), by the weekday each passed day started on. */
function swapDays(fromDay: number, toDay: number, tripleWeekday: number): number {
  const weight = (day: number) => {
    const weekday = (day + 4) % 7; // day 0 was a Thursday
    if (weekday === 0 || weekday === 6) return 0;
    return weekday === tripleWeekday ? 3 : 1;
  };
  const days = toDay - fromDay;
  if (!(days > 0)) return 0;
  const weeks = Math.floor(days / 7);
  let total = 0;
  if (weeks > 0) for (let d = 0; d < 7; d++) total += weight(fromDay + d) * weeks;
  for (let day = fromDay + weeks * 7; day < toDay; day++) total += weight(day);
  return total;
}

function moneyWith(math: ContractMath | null, spec: SymbolSpec, side: Side, entry: number, exit: number, volume: number): number {
  const perLot = math ? moveValue(math, entry, exit) : (exit - entry) * spec.contractSize;
  return side === "sell" ? -perLot * volume : perLot * volume;
}

export class PracticeAccount {
  balance: number;
  startBalance: number;
  commissionPerLot = 0;
  positions: Position[] = [];
  orders: PendingOrder[] = [];
  history: ClosedTrade[] = [];
  onChange: () => void = () => {};
  specs = new Map<string, SymbolSpec>();
  quotes = new Map<string, Quote>();
  nextId = 1;
  /** Contract maths per symbol, rebuilt when the spec it was made from is replaced. */
  private maths = new Map<string, { spec: SymbolSpec; math: ContractMath | null }>();

  constructor(startBalance = 10_000) {
    this.balance = startBalance;
    this.startBalance = startBalance;
  }

  setSpec(key: string, spec: SymbolSpec): void {
    this.specs.set(key, spec);
    if (hasTickValue(spec)) this.repair(key);
  }

  specOf(key: string): SymbolSpec | undefined {
    return this.specs.get(key);
  }

  quoteOf(key: string): Quote | undefined {
    return this.quotes.get(key);
  }

  activeKeys(): string[] {
    const keys = new Set<string>();
    for (const p of this.positions) keys.add(p.key);
    for (const o of this.orders) keys.add(o.key);
    return [...keys];
  }

  reset(balance: number = this.startBalance): void {
    this.balance = balance;
    this.startBalance = balance;
    this.positions = [];
    this.orders = [];
    this.history = [];
    this.onChange();
  }

  // ---- money ----

  private mathFor(symbol: string, spec: SymbolSpec): ContractMath | null {
    const hit = this.maths.get(symbol);
    if (hit && hit.spec === spec) return hit.math;
    const math = contractMath(symbol, spec);
    this.maths.set(symbol, { spec, math });
    return math;
  }

  /** Price profit in account money of a move, negated for a sell. */
  money(symbol: string, spec: SymbolSpec, side: Side, entry: number, exit: number, volume: number): number {
    return moneyWith(this.mathFor(symbol, spec), spec, side, entry, exit, volume);
  }

  marginFor(spec: SymbolSpec, price: number, volume: number): number {
    const ask = spec.ask ?? 0;
    if (spec.marginPerLot > 0 && ask > 0) return (spec.marginPerLot * volume * price) / ask;
    return (spec.contractSize * price * volume) / Math.max(1, spec.leverage);
  }

  get floating(): number {
    let sum = 0;
    for (const p of this.positions) sum += p.profit + p.swap - p.commission;
    return sum;
  }

  get equity(): number {
    return this.balance + this.floating;
  }

  get margin(): number {
    let sum = 0;
    for (const p of this.positions) {
      const spec = this.specs.get(p.key);
      if (spec) sum += this.marginFor(spec, p.entry, p.volume);
    }
    return sum;
  }

  get freeMargin(): number {
    return this.equity - this.margin;
  }

  stats(): AccountStats {
    let wins = 0;
    let net = 0;
    for (const t of this.history) {
      if (t.profit > 0) wins++;
      net += t.profit;
    }
    const trades = this.history.length;
    return { trades, wins, net, winRate: trades > 0 ? (wins / trades) * 100 : 0 };
  }

  // ---- checks ----

  checkVolume(spec: SymbolSpec, volume: number): number | string {
    const v = roundToStep(volume, stepOf(spec));
    if (!(v > 0)) return "Enter a volume.";
    if (spec.volMin > 0 && v < spec.volMin) return `The smallest volume for this symbol is ${spec.volMin} lots.`;
    if (spec.volMax > 0 && v > spec.volMax) return `The largest volume for this symbol is ${spec.volMax} lots.`;
    return v;
  }

  checkStops(side: Side, price: number, sl: number | null | undefined, tp: number | null | undefined): string | null {
    const s = stopOrNull(sl);
    const t = stopOrNull(tp);
    if (side === "buy") {
      if (s !== null && s >= price) return "For a buy, the stop loss must be below the price.";
      if (t !== null && t <= price) return "For a buy, the take profit must be above the price.";
    } else {
      if (s !== null && s <= price) return "For a sell, the stop loss must be above the price.";
      if (t !== null && t >= price) return "For a sell, the take profit must be below the price.";
    }
    return null;
  }

  // ---- operations ----

  place(req: OrderRequest): TradeResult {
    // A side that is neither buy nor sell must not quietly become a buy.
    if (!isSide(req.side)) return tradeError(BAD_SIDE);
    const side = req.side;
    const kind = req.kind ?? null;
    if (kind !== null && kind !== "limit" && kind !== "stop") return tradeError(BAD_KIND);
    const spec = this.specs.get(req.key);
    if (!spec) return tradeError(NO_SPEC);
    if (!hasTickValue(spec)) return tradeError(NO_TICK_VALUE);
    const quote = this.quotes.get(req.key);
    if (!quote) return tradeError(NO_PRICE);
    const volume = this.checkVolume(spec, req.volume);
    if (typeof volume === "string") return tradeError(volume);
    const sl = stopOrNull(req.sl);
    const tp = stopOrNull(req.tp);

    if (kind !== null) {
      const price = req.price ?? 0;
      if (!(price > 0)) return tradeError("Enter the order price.");
      const sideRule = this.pendingSideRule(side, kind, price, quote, "be");
      if (sideRule) return tradeError(sideRule);
      const stops = this.checkStops(side, price, sl, tp);
      if (stops) return tradeError(stops);
      this.orders.push({ id: this.nextId++, key: req.key, symbol: req.symbol, side, kind, volume, price, sl, tp, time: quote.time });
      this.onChange();
      return { ok: true };
    }

    const stops = this.checkStops(side, side === "buy" ? quote.bid : quote.ask, sl, tp);
    if (stops) return tradeError(stops);
    const result = this.open(spec, req.key, req.symbol, side, volume, side === "buy" ? quote.ask : quote.bid, sl, tp, quote.time);
    if (result.ok) this.onChange();
    return result;
  }

  private pendingSideRule(side: Side, kind: OrderKind, price: number, quote: Quote, verb: "be" | "stay"): string | null {
    const market = side === "buy" ? quote.ask : quote.bid;
    const mustBeBelow = (side === "buy" && kind === "limit") || (side === "sell" && kind === "stop");
    if (mustBeBelow && !(price < market)) return `A ${side} ${kind} must ${verb} below the current price.`;
    if (!mustBeBelow && !(price > market)) return `A ${side} ${kind} must ${verb} above the current price.`;
    return null;
  }

  open(
    spec: SymbolSpec,
    key: string,
    symbol: string,
    side: Side,
    volume: number,
    price: number,
    sl: number | null | undefined,
    tp: number | null | undefined,
    time: number,
  ): TradeResult {
    if (!isSide(side)) return tradeError(BAD_SIDE);
    const commission = this.commissionPerLot * volume;
    if (this.marginFor(spec, price, volume) + commission > this.freeMargin) {
      return tradeError("Not enough free margin for this volume.");
    }
    const quote = this.quotes.get(key);
    const closing = quote ? (side === "buy" ? quote.bid : quote.ask) : price;
    this.positions.push({
      id: this.nextId++,
      key,
      symbol,
      side,
      volume,
      entry: price,
      sl: stopOrNull(sl),
      tp: stopOrNull(tp),
      openTime: time,
      commission,
      swap: 0,
      profit: this.money(symbol, spec, side, price, closing, volume),
    });
    return { ok: true };
  }

  /** Books the closing of all or part of a position; false when nothing could be closed. */
  settle(position: Position, price: number, time: number, reason: CloseReason, volume?: number): boolean {
    const spec = this.specs.get(position.key);
    if (!spec) return false;
    const step = stepOf(spec);
    const v = volume === undefined ? position.volume : round8(Math.min(position.volume, roundToStep(volume, step)));
    if (!(v > 0)) return false;
    const share = v / position.volume;
    const ownCommission = position.commission * share;
    const commissionPart = ownCommission + this.commissionPerLot * v;
    const swapPart = position.swap * share;
    const result = this.money(position.symbol, spec, position.side, position.entry, price, v) + swapPart - commissionPart;
    this.balance += result;
    this.history.push({
      id: this.nextId++,
      key: position.key,
      symbol: position.symbol,
      side: position.side,
      volume: v,
      entry: position.entry,
      exit: price,
      openTime: position.openTime,
      closeTime: time,
      profit: result,
      reason,
    });
    const rest = round8(position.volume - v);
    if (rest < step / 2) {
      const i = this.positions.indexOf(position);
      if (i >= 0) this.positions.splice(i, 1);
    } else {
      position.volume = rest;
      position.commission -= ownCommission;
      position.swap -= swapPart;
      position.profit = this.money(position.symbol, spec, position.side, position.entry, price, rest);
    }
    return true;
  }

  close(id: number, volume?: number): TradeResult {
    const position = this.positions.find((p) => p.id === id);
    if (!position) return tradeError(GONE);
    const quote = this.quotes.get(position.key);
    if (!quote) return tradeError(NO_PRICE);
    if (!this.specs.has(position.key)) return tradeError(NO_SPEC);
    const price = position.side === "buy" ? quote.bid : quote.ask;
    if (!this.settle(position, price, quote.time, "manual", volume)) return tradeError("Enter a volume.");
    this.onChange();
    return { ok: true };
  }

  /** Succeeds when at least one position was closed; positions without a price or spec stay open. */
  closeAll(): TradeResult {
    if (this.positions.length === 0) return tradeError("There are no open positions to close.");
    let closed = 0;
    let missingSpec = false;
    for (const position of [...this.positions]) {
      const quote = this.quotes.get(position.key);
      if (!quote) continue;
      if (!this.specs.has(position.key)) {
        missingSpec = true;
        continue;
      }
      if (this.settle(position, position.side === "buy" ? quote.bid : quote.ask, quote.time, "manual")) closed++;
    }
    if (closed === 0) return tradeError(missingSpec ? NO_SPEC : NO_PRICE);
    this.onChange();
    return { ok: true };
  }

  modify(id: number, sl: number | null | undefined, tp: number | null | undefined): TradeResult {
    const position = this.positions.find((p) => p.id === id);
    if (!position) return tradeError(GONE);
    const quote = this.quotes.get(position.key);
    if (!quote) return tradeError(NO_PRICE);
    const stops = this.checkStops(position.side, position.side === "buy" ? quote.bid : quote.ask, sl, tp);
    if (stops) return tradeError(stops);
    position.sl = stopOrNull(sl);
    position.tp = stopOrNull(tp);
    this.onChange();
    return { ok: true };
  }

  moveOrder(id: number, price: number): TradeResult {
    const order = this.orders.find((o) => o.id === id);
    if (!order) return tradeError(NOT_PENDING);
    const quote = this.quotes.get(order.key);
    if (!quote) return tradeError(NO_PRICE);
    if (!(price > 0)) return tradeError("Enter the order price.");
    const sideRule = this.pendingSideRule(order.side, order.kind, price, quote, "stay");
    if (sideRule) return tradeError(sideRule);
    const stops = this.checkStops(order.side, price, order.sl, order.tp);
    if (stops) return tradeError(stops);
    order.price = price;
    this.onChange();
    return { ok: true };
  }

  cancel(id: number): void {
    const i = this.orders.findIndex((o) => o.id === id);
    if (i >= 0) this.orders.splice(i, 1);
    this.onChange();
  }

  // ---- quotes ----

  onQuote(key: string, time: number, bid: number, ask: number, silent = false, inBar = false): void {
    const prev = this.quotes.get(key);
    let changed = !prev || prev.bid !== bid || prev.ask !== ask;
    this.quotes.set(key, { time, bid, ask });
    const spec = this.specs.get(key);
    if (!spec) {
      if (changed && !silent) this.onChange();
      return;
    }

    if (prev && this.positions.length > 0) {
      const days = swapDays(Math.floor(prev.time / DAY_MS), Math.floor(time / DAY_MS), spec.swap3day);
      if (days > 0 && this.bookSwap(key, spec, days)) changed = true;
    }

    if (this.orders.length > 0 && this.triggerOrders(key, spec, time, bid, ask, inBar)) changed = true;

    let hits: Position[] | null = null;
    // Every position of a key has the key's symbol, so its contract maths is looked up once.
    let math: ContractMath | null | undefined;
    for (const p of this.positions) {
      if (p.key !== key) continue;
      if (math === undefined) math = this.mathFor(p.symbol, spec);
      const c = p.side === "buy" ? bid : ask;
      const buy = p.side === "buy";
      if (p.sl !== null && (buy ? c <= p.sl : c >= p.sl)) (hits ??= []).push(p);
      else if (p.tp !== null && (buy ? c >= p.tp : c <= p.tp)) (hits ??= []).push(p);
      else p.profit = moneyWith(math, spec, p.side, p.entry, c, p.volume);
    }
    if (hits) {
      for (const p of hits) {
        const buy = p.side === "buy";
        const c = buy ? bid : ask;
        if (p.sl !== null && (buy ? c <= p.sl : c >= p.sl)) this.settle(p, inBar ? p.sl : c, time, "sl");
        else this.settle(p, p.tp!, time, "tp");
      }
      changed = true;
    }

    if (this.positions.length > 0 && this.equity <= 0) {
      for (const p of [...this.positions]) {
        const q = this.quotes.get(p.key);
        if (q && this.settle(p, p.side === "buy" ? q.bid : q.ask, time, "stopout")) changed = true;
      }
    }

    if (changed && !silent) this.onChange();
  }

  private bookSwap(key: string, spec: SymbolSpec, days: number): boolean {
    const perUnit =
      spec.swapMode === 1 ? (spec.point * spec.tickValue) / spec.tickSize : spec.swapMode >= 2 && spec.swapMode <= 4 ? 1 : 0;
    let booked = false;
    for (const p of this.positions) {
      if (p.key !== key) continue;
      const amount = (p.side === "buy" ? spec.swapLong : spec.swapShort) * perUnit * p.volume * days;
      if (amount !== 0 && Number.isFinite(amount)) {
        p.swap += amount;
        booked = true;
      }
    }
    return booked;
  }

  private triggerOrders(key: string, spec: SymbolSpec, time: number, bid: number, ask: number, inBar: boolean): boolean {
    let triggered = false;
    for (const o of [...this.orders]) {
      if (o.key !== key || !this.orders.includes(o)) continue;
      const hit =
        o.side === "buy"
          ? o.kind === "limit" ? ask <= o.price : ask >= o.price
          : o.kind === "limit" ? bid >= o.price : bid <= o.price;
      if (!hit) continue;
      this.orders.splice(this.orders.indexOf(o), 1);
      // A stop hit by a gap fills at the market, not at a price that never traded.
      const price = o.kind === "stop" && !inBar ? (o.side === "buy" ? ask : bid) : o.price;
      this.open(spec, key, o.symbol, o.side, o.volume, price, o.sl, o.tp, time);
      triggered = true;
    }
    return triggered;
  }

  // ---- repair of trades booked before the spec was known ----

  repair(key: string): void {
    const spec = this.specs.get(key);
    if (!spec || !hasTickValue(spec)) return;
    const bar = key.indexOf("|");
    const symbolPart = bar >= 0 ? key.slice(bar + 1) : key;
    let added = 0;
    for (const t of this.history) {
      const matches = t.key ? t.key === key : t.symbol === symbolPart;
      if (!matches || t.exit === t.entry) continue;
      const commission = 2 * this.commissionPerLot * t.volume;
      if (Math.abs(t.profit + commission) > 1e-9) continue;
      const money = this.money(t.symbol, spec, t.side, t.entry, t.exit, t.volume);
      t.profit += money;
      t.key = key;
      added += money;
    }
    if (added !== 0) {
      this.balance += added;
      this.onChange();
    }
  }

  // ---- saved form ----

  save(): string {
    return JSON.stringify({
      balance: this.balance,
      startBalance: this.startBalance,
      commissionPerLot: this.commissionPerLot,
      positions: this.positions,
      orders: this.orders,
      history: this.history.slice(-SAVED_HISTORY),
      nextId: this.nextId,
    });
  }

  /** Takes a saved text; anything that does not read as one leaves the account as it is. */
  load(text: string): void {
    let raw: unknown;
    try {
      raw = JSON.parse(text);
    } catch {
      return;
    }
    if (!raw || typeof raw !== "object") return;
    const o = raw as Record<string, unknown>;
    if (typeof o.balance !== "number" || !Number.isFinite(o.balance)) return;
    const num = (v: unknown, dflt: number) => (typeof v === "number" && Number.isFinite(v) ? v : dflt);
    const list = <T>(v: unknown, ok: (e: Record<string, unknown>) => boolean): T[] =>
      Array.isArray(v) ? (v.filter((e) => e && typeof e === "object" && ok(e as Record<string, unknown>)) as T[]) : [];
    const traded = (e: Record<string, unknown>) => isSide(e.side) && typeof e.volume === "number" && e.volume > 0;
    this.balance = o.balance;
    this.startBalance = num(o.startBalance, o.balance);
    this.commissionPerLot = num(o.commissionPerLot, 0);
    this.positions = list<Position>(o.positions, traded);
    this.orders = list<PendingOrder>(o.orders, (e) => traded(e) && (e.kind === "limit" || e.kind === "stop"));
    this.history = list<ClosedTrade>(o.history, traded);
    this.nextId = num(o.nextId, 1);
  }
}
