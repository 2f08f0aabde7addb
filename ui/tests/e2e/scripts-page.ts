// A page that drives the window's script runner, so tests run user scripts in the real worker.
import { ScriptRunner, createScriptRunner } from "../../src/features/scripts/runner";
import type { ScriptResult, ScriptSeries } from "../../src/engine/scripts/types";

const scriptRunner = createScriptRunner();

function series(n: number): ScriptSeries {
  const a = (f: (i: number) => number) => Float64Array.from({ length: n }, (_, i) => f(i));
  return {
    time: a((i) => 1_700_000_000 + i * 60),
    open: a((i) => 100 + Math.sin(i / 5)),
    high: a((i) => 101 + Math.sin(i / 5)),
    low: a((i) => 99 + Math.sin(i / 5)),
    close: a((i) => 100 + Math.sin((i + 1) / 5)),
    volume: a(() => 1),
  };
}

type Outcome = { ok: true; result: ScriptResult } | { ok: false; error: string; line: number | null; ms: number };

/** Runs a script on n bars; failures come back as values so the test can read them. */
async function run(code: string, timeoutMs?: number, n = 50): Promise<Outcome> {
  const t0 = performance.now();
  try {
    return { ok: true, result: await scriptRunner.runScript({ code, series: series(n), params: {}, backtest: null }, timeoutMs) };
  } catch (e) {
    const err = e as { message: string; line?: number | null };
    return { ok: false, error: err.message, line: err.line ?? null, ms: performance.now() - t0 };
  }
}

const probe = { run, scriptRunner, ScriptRunner };

declare global {
  interface Window {
    scripts: typeof probe;
  }
}

window.scripts = probe;
