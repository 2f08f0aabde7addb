import { describe, expect, it } from "vitest";
import type { SymbolInfo, TerminalInfo } from "../../core/records";
import type { ScreenerRow } from "./metrics";
import { runScan, SCAN_LOADERS, type ScanDeps, type ScanProgress } from "./scan";

const term = (id: string) => ({ id, name: id, synthetic: false }) as TerminalInfo;
const sym = (name: string, selected: boolean): SymbolInfo => ({ name, desc: "", path: "", digits: 2, selected });
const bars = (last: number) => new Float64Array([0, 1, 2, 0.5, 1, 1, 60, last, last + 1, last - 1, last, 1]);

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("runScan", () => {
  it("scans Market Watch and watchlist symbols with at most five loads at a time, skipping failures", async () => {
    let inFlight = 0;
    let most = 0;
    const loaded: string[] = [];
    const deps: ScanDeps = {
      connectedTerminals: () => [term("a"), term("b")],
      symbolsOf: async (id) => {
        if (id === "b") throw new Error("no list");
        return Array.from({ length: 12 }, (_, i) => sym(`S${i}`, i < 10)).concat([sym("W", false), sym("BAD", true)]);
      },
      watchItems: () => [{ term: "a", symbol: "W" }],
      loadBars: async (_t, s) => {
        inFlight++;
        most = Math.max(most, inFlight);
        await new Promise((r) => setTimeout(r, 1));
        inFlight--;
        loaded.push(s);
        if (s === "BAD") throw new Error("no bars");
        return bars(10);
      },
      yieldToPage: async () => {},
    };
    const published: { rows: ScreenerRow[]; progress: ScanProgress }[] = [];
    await runScan(deps, 16408, { current: 0 }, { publish: (rows, progress) => published.push({ rows, progress }) });
    expect(most).toBe(SCAN_LOADERS);
    expect(loaded.sort()).toEqual(["BAD", "S0", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9", "W"].sort());
    const last = published.at(-1)!;
    expect(last.progress).toEqual({ done: 12, total: 12, running: false });
    expect(last.rows.map((r) => r.symbol.name).sort()).toEqual(["S0", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9", "W"].sort());
  });

  it("an older scan stops publishing once a newer one starts", async () => {
    const gate = deferred<void>();
    const deps = (tag: string): ScanDeps => ({
      connectedTerminals: () => [term("a")],
      symbolsOf: async () => [sym(tag, true)],
      watchItems: () => [],
      loadBars: async () => {
        if (tag === "OLD") await gate.promise;
        return bars(5);
      },
      yieldToPage: async () => {},
    });
    const counter = { current: 0 };
    const seen: string[][] = [];
    const sink = { publish: (rows: ScreenerRow[]) => seen.push(rows.map((r) => r.symbol.name)) };
    const old = runScan(deps("OLD"), 16408, counter, sink);
    await new Promise((r) => setTimeout(r, 0));
    const fresh = runScan(deps("NEW"), 15, counter, sink);
    await fresh;
    gate.resolve();
    await old;
    expect(seen.flat()).not.toContain("OLD");
    expect(seen.at(-1)).toEqual(["NEW"]);
  });
});
