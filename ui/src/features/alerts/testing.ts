// A stored alert for the feature's tests: a waiting EURUSD crossing at 1.1 unless told otherwise.
import type { Alert } from "./model";

export function alertOf(over: Partial<Alert> = {}): Alert {
  return {
    id: "a",
    term: "t1",
    symbol: "EURUSD",
    condition: "cross",
    price: 1.1,
    note: "",
    digits: 5,
    active: true,
    created: 0,
    triggered: null,
    ...over,
  };
}
