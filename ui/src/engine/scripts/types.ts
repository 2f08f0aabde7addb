// The messages between the page and the script worker, and what a run gives back. Nothing here
// touches the DOM, Solid or the endpoint client: the worker bundles it.

import type { ClosedTrade } from "../practice/account";
import type { SymbolSpec } from "../markets/types";

export interface ScriptSeries {
  time: Float64Array;
  open: Float64Array;
  high: Float64Array;
  low: Float64Array;
  close: Float64Array;
  volume: Float64Array;
}

export interface BacktestSetup {
  spec: SymbolSpec;
  symbol: string;
  startBalance: number;
  /** Account money per lot and side. */
  commissionPerLot: number;
  /** In price: the spec's spread in points times its point. */
  spread: number;
  /** Lots of an order that names none. */
  volume: number;
}

export interface ScriptRequest {
  code: string;
  series: ScriptSeries;
  params: Record<string, number>;
  backtest: BacktestSetup | null;
}

export interface WorkerRequest {
  id: number;
  req: ScriptRequest;
}

export interface ScriptInput {
  label: string;
  def: number;
  value: number;
  min?: number;
  max?: number;
  step?: number;
}

export interface ScriptPlot {
  title: string;
  color: string;
  kind: string;
  data: Float64Array;
}

export interface BacktestStats {
  net: number;
  grossProfit: number;
  grossLoss: number;
  profitFactor: number;
  trades: number;
  wins: number;
  /** Percent. */
  winRate: number;
  average: number;
  best: number;
  worst: number;
  /** Money. */
  maxDrawdown: number;
  maxDrawdownPct: number;
  rejected: number;
}

export interface BacktestResult {
  stats: BacktestStats;
  trades: ClosedTrade[];
  equity: Float64Array;
  equityTime: Float64Array;
  startBalance: number;
  endBalance: number;
  currency: string;
  bars: number;
}

export interface ScriptResult {
  name: string;
  overlay: boolean;
  inputs: ScriptInput[];
  plots: ScriptPlot[];
  levels: number[];
  isStrategy: boolean;
  backtest: BacktestResult | null;
  logs: string[];
}

export type WorkerReply =
  | { id: number; ok: true; result: ScriptResult }
  | { id: number; ok: false; error: string; line: number | null };

/**
 * Sent by the worker as it takes a request up, so the page starts that run's time limit then
 * and not while the run still waits behind another one.
 */
export interface WorkerStarted {
  id: number;
  started: true;
}

export type WorkerMessage = WorkerReply | WorkerStarted;

/** A script failure: the message and, where known, the line of the user's code. */
export class ScriptError extends Error {
  constructor(
    message: string,
    readonly line: number | null = null,
  ) {
    super(message);
    this.name = "ScriptError";
  }
}

/** The last backtest of a chart, which the strategy tester shows. */
export interface BacktestReport {
  scriptName: string;
  symbol: string;
  /** The timeframe's name, "1 hour". */
  timeframe: string;
  /** The symbol's price digits. */
  digits: number;
  result: BacktestResult;
}
