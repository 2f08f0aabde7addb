// Test-only bridges to two independent indicator libraries, TA-Lib (C, through the `talib`
// addon) and Tulip Indicators (C, through `tulind`), returning full-length series padded with
// NaN where the library has no value yet, so they line up bar for bar with ours.

import { createRequire } from "node:module";

const require = createRequire(import.meta.url);

interface TalibResult {
  begIndex: number;
  nbElement: number;
  result: Record<string, number[]>;
  error?: string;
}
interface Talib {
  execute(args: Record<string, unknown>): TalibResult;
}
interface TulipIndicator {
  indicator(inputs: number[][], options: number[], cb: (err: unknown, out: number[][]) => void): void;
}

export const talib: Talib = require("talib");
const tulind: { indicators: Record<string, TulipIndicator> } = require("tulind");

const plain = (s: ArrayLike<number>) => Array.from(s);

/** Every output of a TA-Lib function, by its output name, as full-length series. */
export function ta(name: string, inputs: Record<string, ArrayLike<number>>, opts: Record<string, number> = {}): Record<string, Float64Array> {
  const len = Object.values(inputs)[0].length;
  const args: Record<string, unknown> = { name, startIdx: 0, endIdx: len - 1, ...opts };
  for (const [k, v] of Object.entries(inputs)) args[k] = plain(v);
  const r = talib.execute(args);
  if (r.error) throw new Error(`TA-Lib ${name}: ${r.error}`);
  const out: Record<string, Float64Array> = {};
  for (const [k, values] of Object.entries(r.result)) {
    const s = new Float64Array(len).fill(NaN);
    for (let i = 0; i < r.nbElement; i++) s[r.begIndex + i] = values[i];
    out[k] = s;
  }
  return out;
}

/** The single output of a TA-Lib function. */
export function ta1(name: string, inputs: Record<string, ArrayLike<number>>, opts: Record<string, number> = {}): Float64Array {
  const all = ta(name, inputs, opts);
  return Object.values(all)[0];
}

/** Every output of a Tulip indicator, right-aligned to the input's length. */
export function tu(name: string, inputs: ArrayLike<number>[], options: number[] = []): Float64Array[] {
  const ind = tulind.indicators[name];
  if (!ind) throw new Error(`Tulip has no ${name}`);
  const len = inputs[0].length;
  let result: Float64Array[] = [];
  let failure: unknown = null;
  ind.indicator(inputs.map(plain), options, (err, out) => {
    failure = err;
    result = out.map((values) => {
      const s = new Float64Array(len).fill(NaN);
      s.set(values, len - values.length);
      return s;
    });
  });
  if (failure) throw new Error(`Tulip ${name}: ${String(failure)}`);
  return result;
}

/**
 * Bars after which a seed difference has faded below 1e-13 for an exponential average of
 * factor `keep` (the weight the previous value keeps each bar).
 */
export function fadeBars(keep: number): number {
  return Math.ceil(Math.log(1e-13) / Math.log(keep));
}
