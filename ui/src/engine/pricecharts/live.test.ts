import { describe, expect, it } from "vitest";
import { BAR_FIELDS, BarBuffer } from "../bars";
import { buildRange, buildRenko } from "./builders";
import { LivePriceBars, type LiveKind } from "./live";

const flatOf = (b: BarBuffer) => {
  const out = new Float64Array(b.length * BAR_FIELDS);
  for (let i = 0; i < b.length; i++) out.set([b.time[i]!, b.open[i]!, b.high[i]!, b.low[i]!, b.close[i]!, b.volume[i]!], i * BAR_FIELDS);
  return out;
};
const bar = (t: number, c: number, v: number) => Float64Array.of(t, c, c, c, c, v);

/** A repeatable walk of closes: a few ticks move each forming bar before the next one opens. */
function* walk(seed: number, bars: number, step: number): Generator<{ t: number; close: number; volume: number }> {
  let x = 100;
  let r = seed;
  const rand = () => ((r = (r * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648);
  for (let i = 0; i < bars; i++) {
    let v = 0;
    for (let k = 0; k < 4; k++) {
      x += (rand() - 0.5) * step;
      v += 1 + Math.floor(rand() * 5);
      yield { t: 60 * i, close: x, volume: v };
    }
  }
}

const full = (kind: LiveKind, src: BarBuffer, size: number, cap: number) => (kind === "renko" ? buildRenko(src, size, cap) : buildRange(src, size, cap));

describe("live renko and range bars", () => {
  it.each([
    ["renko", 1, 100_000],
    ["range", 1, 100_000],
    ["renko", 0.25, 100_000],
    ["range", 0.25, 100_000],
    // A cap far below what the walk builds: the newest bars are kept as a full build keeps them.
    ["renko", 0.25, 40],
    ["range", 0.25, 40],
  ] as const)("%s with box %d (cap %d) equals a full build after every live update", (kind, size, cap) => {
    const src = new BarBuffer();
    const chart = new BarBuffer();
    const live = new LivePriceBars(kind, size, cap);
    let kinds = { none: 0, update: 0, replace: 0 };
    let first = true;
    for (const p of walk(7, 300, 3)) {
      const flat = bar(p.t, p.close, p.volume);
      if (first) {
        src.set(flat);
        chart.set(live.build(src));
        first = false;
        continue;
      }
      src.update(flat);
      const change = live.extend(src, src.indexAtOrBefore(p.t));
      kinds[change.kind]++;
      if (change.kind === "update") chart.update(change.bars);
      else if (change.kind === "replace") chart.set(change.bars);
      const want = full(kind, src, size, cap);
      if (flatOf(chart).length !== want.length || !flatOf(chart).every((v, i) => v === want[i])) throw new Error(`differs at ${p.t} ${p.close}: ${change.kind} ${flatOf(chart).length} vs ${want.length}`);
    }
    // Live updates never build from the first source bar again, and most leave the chart's
    // older bars alone.
    expect(live.builds).toBe(1);
    if (cap > 1000) expect(kinds.replace).toBeLessThan(kinds.none + kinds.update);
    expect(live.capped).toBe(full(kind, src, size, Infinity).length / BAR_FIELDS > cap);
  });

  it("starts again from the first bar when an older bar changes", () => {
    const src = new BarBuffer();
    src.set(Float64Array.from([0, 100, 100, 100, 100, 1, 60, 112, 112, 112, 112, 1, 120, 125, 125, 125, 125, 1]));
    const live = new LivePriceBars("renko", 10);
    expect(live.build(src).length / BAR_FIELDS).toBe(2);
    src.update(Float64Array.of(60, 95, 95, 95, 95, 1));
    const change = live.extend(src, 1);
    expect(change.kind).toBe("replace");
    expect(change.kind === "replace" && [...change.bars]).toEqual([...buildRenko(src, 10)]);
  });

  it("builds nothing for a box that is not positive", () => {
    const src = new BarBuffer();
    src.set(bar(0, 100, 1));
    expect(new LivePriceBars("range", 0).build(src).length).toBe(0);
    expect(new LivePriceBars("renko", Number.NaN).build(src).length).toBe(0);
  });
});
