// The drawing environment the catalogue's unit tests paint with: a plot of 900 x 400 px, bars a
// minute apart from the time 1,000,000 at 7 px a bar, prices at 12 px a unit around 100 at 200 px,
// and the dark theme's colours. Tests give their own context and change what they need.

import type { DrawingEnv } from "../tools";

export const T0 = 1_000_000;

export function testEnv(c: CanvasRenderingContext2D, s: DrawingEnv["s"], over: Partial<DrawingEnv> = {}): DrawingEnv {
  return {
    c,
    w: 900,
    h: 400,
    fmt: (p) => p.toFixed(2),
    y: (p) => 200 - (p - 100) * 12,
    idx: (t) => (t - T0) / 60,
    x: (i) => i * 7 + 0.5,
    s,
    pip: 0.01,
    when: (t) => String(t),
    contract: null,
    bg: "#0c1724",
    text: "#dce6ee",
    up: "#4fc3a1",
    down: "#f06a6a",
    selected: false,
    ...over,
  };
}

/** `n` bars a minute apart from `T0`, their closes on a gentle wave around 100, volumes rising. */
export function waveBars(n: number): DrawingEnv["s"] {
  const s = { time: new Float64Array(n), open: new Float64Array(n), high: new Float64Array(n), low: new Float64Array(n), close: new Float64Array(n), volume: new Float64Array(n), length: n };
  for (let i = 0; i < n; i++) {
    const p = 100 + 5 * Math.sin(i / 7);
    s.time[i] = T0 + i * 60;
    s.open[i] = p - 0.5;
    s.close[i] = p + 0.5;
    s.high[i] = p + 1;
    s.low[i] = p - 1;
    s.volume[i] = 100 + i;
  }
  return s;
}
