import { describe, expect, it } from "vitest";
import { applyRangePreset, useTypedTimeframe } from "./actions";
import { rangePresets } from "./choices";
import { parseTimeframe } from "../../engine/timeframes";
import type { ChartSelectionLike as ChartSelection } from "./state";

function fakeState(tf: number) {
  const calls: string[] = [];
  let selection: ChartSelection | null = { term: "t1", symbol: "EURUSD", tf };
  const s = {
    activeSelection: () => selection,
    activeChart: () => ({ setSpan: (v: number) => calls.push(`span ${v}`) }),
    activeController: () => ({ showSpan: (v: number) => calls.push(`show ${v}`) }),
    openSelection: (sel: ChartSelection) => {
      selection = sel;
      calls.push(`open ${sel.tf}`);
    },
    rememberTimeframe: (code: number) => calls.push(`remember ${code}`),
  };
  return { s: s as unknown as Parameters<typeof applyRangePreset>[0], calls };
}

describe("range presets on the active chart", () => {
  const now = Date.UTC(2026, 5, 1) / 1000;
  it("only changes the span when the chart already shows the preset's timeframe", () => {
    const { s, calls } = fakeState(16385);
    applyRangePreset(s, rangePresets[3]!, now);
    expect(calls).toEqual([`show ${91 * 86_400}`]);
  });

  it("opens the preset's timeframe with the span pending otherwise", () => {
    const { s, calls } = fakeState(1);
    applyRangePreset(s, rangePresets[3]!, now);
    expect(calls).toEqual([`span ${91 * 86_400}`, "open 16385"]);
  });
});

describe("a typed timeframe", () => {
  it.each([
    ["45", ["remember 1000045", "open 1000045"]],
    ["30s", ["open 2000030"]],
    ["4h", ["open 16388"]],
  ])("%s on a one-hour chart", (text, want) => {
    const { s, calls } = fakeState(16385);
    useTypedTimeframe(s, parseTimeframe(text)!);
    expect(calls).toEqual(want);
  });
});
