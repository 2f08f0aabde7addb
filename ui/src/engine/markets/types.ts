// Market records and the trade result, free of DOM and Solid so the script worker can bundle them.

// The records themselves are the endpoint client's; re-exported so markets code and the worker
// name them from one place.
export type { SymbolInfo, SymbolSpec } from "../../core/records";

/** Outcome of a trading operation: a refusal carries the sentence shown to the user. */
export type TradeResult = { ok: true } | { ok: false; error: string };

/** An economic release as the calendar lists it: UTC time, importance 0 to 3, formatted figures. */
export interface CalendarRow {
  id: string;
  utc: number;
  currency: string;
  country: string;
  importance: number;
  name: string;
  actual: string;
  forecast: string;
  previous: string;
  /** Actual against forecast: 1 above, -1 below, 0 neither or not known. */
  surprise: -1 | 0 | 1;
}
