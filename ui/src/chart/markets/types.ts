// Records the terminal reports about its market, as the local endpoint sends them.
// Kept free of DOM and Solid so the script worker can bundle them.

/** One entry of a terminal's symbol list. */
export interface SymbolInfo {
  name: string;
  desc: string;
  path: string;
  digits: number;
  selected: boolean;
}

/** The trading specification of one symbol; every money figure needs tickSize and tickValue above 0. */
export interface SymbolSpec {
  digits: number;
  point: number;
  contractSize: number;
  tickSize: number;
  tickValue: number;
  volMin: number;
  volMax: number;
  volStep: number;
  marginPerLot: number;
  swapLong: number;
  swapShort: number;
  swapMode: number;
  swap3day: number;
  stopsLevel: number;
  spread: number;
  leverage: number;
  bid: number;
  ask: number;
  profitCurrency: string;
  accountCurrency: string;
}

/** Outcome of a trading operation: a refusal carries the sentence shown to the user. */
export type TradeResult = { ok: true } | { ok: false; error: string };
