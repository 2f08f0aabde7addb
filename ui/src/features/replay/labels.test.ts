import { describe, expect, it } from "vitest";
import { replayKey, replayNote, speedHint, speedOptions } from "./labels";

describe("replay bar texts", () => {
  it("names each speed with its hint", () => {
    expect(speedOptions.map((o) => [o.label, o.hint])).toEqual([
      ["0.2x", "1 bar every 5 seconds"],
      ["0.5x", "1 bar every 2 seconds"],
      ["1x", "1 bar per second"],
      ["2x", "2 bars per second"],
      ["5x", "5 bars per second"],
      ["10x", "10 bars per second"],
    ]);
    expect(speedHint(1)).toBe("1 bar per second");
  });

  it.each([
    ["ended", false, "real ticks", "Reached the newest bar"],
    ["playing", true, "real ticks", "Loading finer bars"],
    ["paused", false, "1m bars", "Candles form from 1m bars"],
  ])("notes a %s replay (loading %s, %s)", (status, loading, source, note) => {
    expect(replayNote(status, loading, source)).toBe(note);
  });

  it.each([
    [" ", false, false, "toggle"],
    ["ArrowRight", true, false, "step"],
    ["ArrowLeft", true, false, "back"],
    ["ArrowRight", false, false, null],
    [" ", false, true, null],
  ] as const)("key %j shift %s ctrl %s does %s", (key, shiftKey, ctrlKey, action) => {
    expect(replayKey({ key, shiftKey, ctrlKey, altKey: false, metaKey: false })).toBe(action);
  });
});
