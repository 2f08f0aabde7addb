// Times every built-in indicator on 1,000,000 bars beside TA-Lib's C implementation of the same
// indicator (run by the compiled harness in the same run, on the same bars), then all 59 together
// on 100,000 bars. Bundled by the `run` script and executed by node.

import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { builtinIndicators, baseParams } from "../../ui/src/engine/indicators/index";
import { randomBars } from "../../ui/tests/fixtures/fixture-bars";
import type { BarSet } from "../../ui/src/engine/indicators/types";

const [harness, work] = process.argv.slice(2);
const BIG = Number(process.env.BENCH_BARS ?? 1_000_000);
const SMALL = 100_000;
const RUNS = 7;

const collect: () => void = (globalThis as { gc?: () => void }).gc ?? (() => {});

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

interface Timing {
  median: number;
  best: number;
}

function timeIt(fn: () => unknown, runs: number, warm?: () => unknown): Timing {
  // The page computes an indicator again on every bar change, so the figure that matters is the
  // optimised code's: give the JIT its feedback on a smaller set first.
  if (warm) for (let i = 0; i < 20; i++) warm();
  fn();
  const t: number[] = [];
  for (let r = 0; r < runs; r++) {
    // The C side frees its results after every run; collecting here hands ours back to the
    // allocator likewise, so neither side's timing is the first touch of fresh pages.
    collect();
    const t0 = performance.now();
    fn();
    t.push(performance.now() - t0);
  }
  return { median: median(t), best: Math.min(...t) };
}

const big: BarSet = randomBars(BIG, { seed: 42 });

// TA-Lib reads the same bars: open, high, low, close, volume as consecutive columns.
const file = `${work}/bars.f64`;
const cols = new Float64Array(BIG * 5);
["open", "high", "low", "close", "volume"].forEach((c, i) => cols.set((big as any)[c].subarray(0, BIG), i * BIG));
writeFileSync(file, new Uint8Array(cols.buffer));

const warmBars: BarSet = randomBars(20_000, { seed: 41 });
const ours = new Map<string, Timing>();
const c = new Map<string, Timing>();
for (const def of builtinIndicators) {
  const p = baseParams(def);
  ours.set(def.id, timeIt(() => def.compute(big, p), RUNS, () => def.compute(warmBars, p)));
  // TA-Lib right after ours, so that both see the same load on a shared machine.
  if (harness) {
    const text = execFileSync(harness, [file, def.id], { encoding: "utf8" }).trim();
    if (text) {
      const [, med, best] = text.split(" ");
      c.set(def.id, { median: Number(med), best: Number(best) });
    }
  }
}

const f2 = (x: number | undefined) => (x === undefined ? "-" : x.toFixed(2));
console.log(`indicators on ${BIG.toLocaleString("en-GB")} bars, ${RUNS} runs each (ms); "best" is the fastest run, the steadier figure on a busy machine`);
console.log(
  `${"id".padEnd(11)}${"ours".padStart(9)}${"TA-Lib C".padStart(10)}${"ratio".padStart(8)}   ${"best ours".padStart(10)}${"best C".padStart(9)}${"ratio".padStart(8)}`,
);
let worst = 0;
let worstBest = 0;
for (const def of builtinIndicators) {
  const o = ours.get(def.id)!;
  const r = c.get(def.id);
  const ratio = r ? o.median / r.median : undefined;
  const ratioBest = r ? o.best / r.best : undefined;
  if (ratio !== undefined) worst = Math.max(worst, ratio);
  if (ratioBest !== undefined) worstBest = Math.max(worstBest, ratioBest);
  console.log(
    `${def.id.padEnd(11)}${f2(o.median).padStart(9)}${f2(r?.median).padStart(10)}${(ratio === undefined ? "" : ratio.toFixed(2)).padStart(8)}   ` +
      `${f2(o.best).padStart(10)}${f2(r?.best).padStart(9)}${(ratioBest === undefined ? "" : ratioBest.toFixed(2)).padStart(8)}`,
  );
}
console.log(`worst ratio to TA-Lib C: ${worst.toFixed(2)} by medians, ${worstBest.toFixed(2)} by best runs (goal: at most 2)`);

const small: BarSet = randomBars(SMALL, { seed: 43 });
const params = builtinIndicators.map((d) => baseParams(d));
const all = timeIt(() => {
  for (let i = 0; i < builtinIndicators.length; i++) builtinIndicators[i].compute(small, params[i]);
}, 15);
console.log(
  `all ${builtinIndicators.length} on ${SMALL.toLocaleString("en-GB")} bars: ${all.median.toFixed(1)} ms median of 15, best ${all.best.toFixed(1)} ms (goal: under 150 ms)`,
);
