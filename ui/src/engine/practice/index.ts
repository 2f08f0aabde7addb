// The practice account: simulated orders and positions on live, replayed or backtest quotes.
export * from "./account";
export * from "./storage";
