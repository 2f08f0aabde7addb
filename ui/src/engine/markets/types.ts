// Market records and the trade result, free of DOM and Solid so the script worker can bundle them.

// The records themselves are the endpoint client's; re-exported so markets code and the worker
// name them from one place.
export type { SymbolInfo, SymbolSpec } from "../../core/records";

/** Outcome of a trading operation: a refusal carries the sentence shown to the user. */
export type TradeResult = { ok: true } | { ok: false; error: string };
