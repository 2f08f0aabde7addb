import { describe, expect, it } from "vitest";
import { heldLoads } from "./held-loads";

/** A load that records its requests and answers `count` bars ending at the request's number. */
function recordingLoad(fail = false) {
  const asked: string[] = [];
  const load = async (term: string, symbol: string, tf: number, to: number, count: number) => {
    asked.push(`${term} ${symbol} ${tf} ${to} ${count}`);
    if (fail) throw new Error("no such symbol");
    return Float64Array.from({ length: count * 6 }, (_, i) => asked.length * 1e6 + i);
  };
  return { asked, load };
}

describe("held loads", () => {
  it("hands the prefetched answer to the first matching load only", async () => {
    const { asked, load } = recordingLoad();
    const held = heldLoads(load);
    held.prefetch("T", "XAUUSD", 16385, 3000);
    const first = await held.loadBars("T", "XAUUSD", 16385, 0, 3000);
    const second = await held.loadBars("T", "XAUUSD", 16385, 0, 3000);
    expect(asked).toEqual(["T XAUUSD 16385 0 3000", "T XAUUSD 16385 0 3000"]);
    expect(first[0]).toBe(1e6);
    expect(second[0]).toBe(2e6);
  });

  it.each([
    ["another symbol", "EURUSD", 16385, 0, 3000],
    ["another timeframe", "XAUUSD", 16388, 0, 3000],
    ["an older page", "XAUUSD", 16385, 1_700_000_000, 3000],
    ["more bars than held", "XAUUSD", 16385, 0, 5000],
  ])("asks afresh for %s", async (_name, symbol, tf, to, count) => {
    const { asked, load } = recordingLoad();
    const held = heldLoads(load);
    held.prefetch("T", "XAUUSD", 16385, 3000);
    await held.loadBars("T", symbol, tf, to, count);
    expect(asked).toEqual(["T XAUUSD 16385 0 3000", `T ${symbol} ${tf} ${to} ${count}`]);
  });

  it("trims a held answer to the bars asked for", async () => {
    const { load } = recordingLoad();
    const held = heldLoads(load);
    held.prefetch("T", "XAUUSD", 16385, 3000);
    const bars = await held.loadBars("T", "XAUUSD", 16385, 0, 1000);
    expect(bars.length).toBe(6000);
    expect(bars[bars.length - 1]).toBe(1e6 + 3000 * 6 - 1);
  });

  it("asks again after a failed guess, so the chart sees the load's own error", async () => {
    const { asked, load } = recordingLoad(true);
    const held = heldLoads(load);
    held.prefetch("T", "XAUUSD", 16385, 3000);
    await expect(held.loadBars("T", "XAUUSD", 16385, 0, 3000)).rejects.toThrow("no such symbol");
    expect(asked.length).toBe(2);
  });
});
