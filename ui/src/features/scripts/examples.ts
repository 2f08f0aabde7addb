// The three example scripts and the text of a new script.

export interface Script {
  id: string;
  name: string;
  code: string;
  /** True only for the examples. */
  example: boolean;
}

export const newScriptTemplate = `// A new script. Everything is plain JavaScript.
// The bars are the series open, high, low, close, volume and time (one value per bar; bars is their count).
// ta holds the maths: ta.sma, ta.ema, ta.rma, ta.wma, ta.stdev, ta.highest, ta.lowest, ta.change, ta.rsi, ta.atr, ta.crossover, ta.crossunder.
// input(label, default, { min, max, step }) adds a setting; plot(series, { title, color }) draws a line.
// A strategy calls strategy.onBar(i => ...) and places orders with strategy.buy() and strategy.sell().
indicator({ name: "My indicator", overlay: true });
const length = input("Length", 20, { min: 1, max: 500 });
plot(ta.sma(close, length), { title: "Average" });
`;

const emaCross = `strategy({ name: "EMA cross", overlay: true });
const fastLen = input("Fast length", 20, { min: 2, max: 500 });
const slowLen = input("Slow length", 50, { min: 2, max: 500 });
const atrLen = input("ATR length", 14, { min: 1, max: 200 });
const stopAtr = input("Stop (ATR)", 2, { min: 0.1, max: 20, step: 0.1 });
const targetAtr = input("Target (ATR)", 4, { min: 0.1, max: 40, step: 0.1 });
const fast = ta.ema(close, fastLen);
const slow = ta.ema(close, slowLen);
const atr = ta.atr(high, low, close, atrLen);
plot(fast, { title: "Fast", color: "#5aa9e6" });
plot(slow, { title: "Slow", color: "#e8b24a" });
strategy.onBar((i) => {
  if (Number.isNaN(slow[i]) || Number.isNaN(atr[i])) return;
  if (ta.crossover(fast, slow, i)) {
    strategy.closeAll();
    strategy.buy({ sl: close[i] - stopAtr * atr[i], tp: close[i] + targetAtr * atr[i] });
  } else if (ta.crossunder(fast, slow, i)) {
    strategy.closeAll();
    strategy.sell({ sl: close[i] + stopAtr * atr[i], tp: close[i] - targetAtr * atr[i] });
  }
});
`;

const rsiBands = `indicator({ name: "RSI + average", overlay: false });
const rsiLen = input("RSI length", 14, { min: 2, max: 200 });
const avgLen = input("Average length", 9, { min: 1, max: 200 });
const rsi = ta.rsi(close, rsiLen);
plot(rsi, { title: "RSI", color: "#b388ff" });
plot(ta.sma(rsi, avgLen), { title: "Average", color: "#e8b24a" });
hline(70);
hline(30);
`;

const donchian = `strategy({ name: "Channel breakout", overlay: true });
const len = input("Channel length", 40, { min: 5, max: 500 });
const hi = ta.highest(high, len);
const lo = ta.lowest(low, len);
// The channel of the bars before the current one.
const upper = ta.calc((i) => (i > 0 ? hi[i - 1] : NaN));
const lower = ta.calc((i) => (i > 0 ? lo[i - 1] : NaN));
const middle = ta.div(ta.add(upper, lower), 2);
plot(upper, { title: "Upper", color: "#4dd0e1" });
plot(lower, { title: "Lower", color: "#4dd0e1" });
plot(middle, { title: "Middle", color: "#7e93a6" });
strategy.onBar((i) => {
  if (Number.isNaN(upper[i])) return;
  const pos = strategy.position;
  if (pos === 0) {
    if (close[i] > upper[i]) strategy.buy();
    else if (close[i] < lower[i]) strategy.sell();
  } else if (pos > 0 && close[i] < middle[i]) {
    strategy.closeAll();
  } else if (pos < 0 && close[i] > middle[i]) {
    strategy.closeAll();
  }
});
`;

export const exampleScripts: readonly Script[] = Object.freeze([
  { id: "example-ema-cross", name: "EMA cross strategy", code: emaCross, example: true },
  { id: "example-rsi-bands", name: "RSI with average", code: rsiBands, example: true },
  { id: "example-donchian", name: "Channel breakout strategy", code: donchian, example: true },
]);
