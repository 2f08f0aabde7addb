// The `ta` maths offered to user scripts. Averages, deviation, true range and the running extremes
// come from the indicators' series kit, so a script's sma is the built-in indicator's sma; only
// what scripts define differently (a NaN in an extreme's window, NaN changes in rsi) is done here.

import { mathsKit } from "../engine/indicators/kit";

export type Operand = Float64Array | number;

function need(fn: string, s: unknown, bars: number): Float64Array {
  if (s instanceof Float64Array && s.length === bars) return s;
  throw new Error(`ta.${fn}() needs a series with one value per bar, such as close or the result of ta.sma(close, 20).`);
}

function len(fn: string, n: unknown): number {
  const v = typeof n === "number" ? Math.floor(n) : NaN;
  if (!(v >= 1)) throw new Error(`ta.${fn}() needs a length of at least 1.`);
  return v;
}

function operand(fn: string, a: unknown, bars: number): Float64Array | number {
  if (typeof a === "number") return a;
  return need(fn, a, bars);
}

/** Marks every window of n bars that holds a NaN as NaN. */
function nanWindows(s: Float64Array, n: number, out: Float64Array): Float64Array {
  let lastNaN = -Infinity;
  for (let i = 0; i < s.length; i++) {
    if (s[i] !== s[i]) lastNaN = i;
    if (lastNaN > i - n) out[i] = NaN;
  }
  return out;
}

export function makeTa(bars: number) {
  const binary = (fn: string, op: (x: number, y: number) => number) => (a: Operand, b: Operand): Float64Array => {
    const x = operand(fn, a, bars);
    const y = operand(fn, b, bars);
    const out = new Float64Array(bars);
    const xs = typeof x === "number" ? null : x;
    const ys = typeof y === "number" ? null : y;
    const xv = typeof x === "number" ? x : 0;
    const yv = typeof y === "number" ? y : 0;
    for (let i = 0; i < bars; i++) out[i] = op(xs ? xs[i] : xv, ys ? ys[i] : yv);
    return out;
  };
  const at = (s: Float64Array | number, i: number) => (typeof s === "number" ? s : s[i]);

  return Object.freeze({
    calc(f: (i: number) => number): Float64Array {
      if (typeof f !== "function") throw new Error("ta.calc() needs a function of the bar index.");
      const out = new Float64Array(bars);
      for (let i = 0; i < bars; i++) out[i] = Number(f(i));
      return out;
    },
    add: binary("add", (x, y) => x + y),
    sub: binary("sub", (x, y) => x - y),
    mul: binary("mul", (x, y) => x * y),
    div: binary("div", (x, y) => x / y),
    sma: (s: Float64Array, n: number) => mathsKit.sma(need("sma", s, bars), len("sma", n)),
    ema: (s: Float64Array, n: number) => mathsKit.ema(need("ema", s, bars), len("ema", n)),
    rma: (s: Float64Array, n: number) => mathsKit.rma(need("rma", s, bars), len("rma", n)),
    wma: (s: Float64Array, n: number) => mathsKit.wma(need("wma", s, bars), len("wma", n)),
    stdev(s: Float64Array, n: number): Float64Array {
      const x = need("stdev", s, bars);
      const k = len("stdev", n);
      return mathsKit.stdev(x, k, mathsKit.sma(x, k));
    },
    highest(s: Float64Array, n: number): Float64Array {
      const x = need("highest", s, bars);
      const k = len("highest", n);
      return nanWindows(x, k, mathsKit.highest(x, k));
    },
    lowest(s: Float64Array, n: number): Float64Array {
      const x = need("lowest", s, bars);
      const k = len("lowest", n);
      return nanWindows(x, k, mathsKit.lowest(x, k));
    },
    change(s: Float64Array, n = 1): Float64Array {
      const x = need("change", s, bars);
      const k = len("change", n);
      const out = new Float64Array(bars);
      for (let i = 0; i < bars; i++) out[i] = i < k ? NaN : x[i] - x[i - k];
      return out;
    },
    rsi(s: Float64Array, n: number): Float64Array {
      const x = need("rsi", s, bars);
      const k = len("rsi", n);
      const gains = new Float64Array(bars);
      const losses = new Float64Array(bars);
      for (let i = 0; i < bars; i++) {
        const c = i === 0 ? NaN : x[i] - x[i - 1];
        gains[i] = c !== c ? NaN : c > 0 ? c : 0;
        losses[i] = c !== c ? NaN : c < 0 ? -c : 0;
      }
      const g = mathsKit.rma(gains, k);
      const l = mathsKit.rma(losses, k);
      const out = new Float64Array(bars);
      for (let i = 0; i < bars; i++) out[i] = l[i] === 0 ? 100 : 100 - 100 / (1 + g[i] / l[i]);
      return out;
    },
    atr(high: Float64Array, low: Float64Array, close: Float64Array, n: number): Float64Array {
      const set = {
        length: bars,
        high: need("atr", high, bars),
        low: need("atr", low, bars),
        close: need("atr", close, bars),
      };
      return mathsKit.rma(mathsKit.trueRange(set as Parameters<typeof mathsKit.trueRange>[0]), len("atr", n));
    },
    crossover: (a: Operand, b: Operand, i: number): boolean => i > 0 && at(a, i - 1) <= at(b, i - 1) && at(a, i) > at(b, i),
    crossunder: (a: Operand, b: Operand, i: number): boolean => i > 0 && at(a, i - 1) >= at(b, i - 1) && at(a, i) < at(b, i),
  });
}

export type Ta = ReturnType<typeof makeTa>;
