// Series comparison for the indicator tests: equal within a relative tolerance, NaN where the
// reference has NaN, from a chosen bar on. Values smaller than `scale` are compared relative to
// `scale` (a deviation of 0.0003 on prices near 100 is judged against the price).

import { expect } from "vitest";

export function expectSeries(
  ours: ArrayLike<number>,
  ref: ArrayLike<number>,
  { from = 0, to = ref.length, tol = 1e-9, scale = 1, label = "" }: { from?: number; to?: number; tol?: number; scale?: number; label?: string } = {},
): void {
  expect(ours.length, `${label} length`).toBe(ref.length);
  let compared = 0;
  for (let t = from; t < to; t++) {
    const a = ours[t];
    const b = ref[t];
    if (Number.isNaN(b) || Number.isNaN(a)) {
      if (Number.isNaN(a) !== Number.isNaN(b)) expect.fail(`${label} bar ${t}: ours ${a}, reference ${b}`);
      continue;
    }
    if (a === b) {
      compared++;
      continue;
    }
    const err = Math.abs(a - b) / Math.max(scale, Math.abs(b));
    if (!(err <= tol)) expect.fail(`${label} bar ${t}: ours ${a}, reference ${b} (relative error ${err})`);
    compared++;
  }
  // A comparison that only ever met NaN on both sides proves nothing.
  expect(compared, `${label} values compared`).toBeGreaterThan(0);
}
