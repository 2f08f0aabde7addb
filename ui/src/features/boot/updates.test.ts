import { describe, expect, it } from "vitest";
import { INITIAL_UPDATE_STATE, readUpdateState } from "./updates";

describe("update state", () => {
  it("takes each field of the right kind and keeps the rest", () => {
    const prev = { ...INITIAL_UPDATE_STATE, version: "1.0.2" };
    expect(readUpdateState({ phase: "available", notes: "<b>x</b>", progress: "0.5", auto: false, extra: 1 }, prev)).toEqual({
      ...prev,
      phase: "available",
      notes: "<b>x</b>",
      auto: false,
    });
    expect(readUpdateState({ phase: "exploded" }, prev).phase).toBe("idle");
    expect(readUpdateState(null, prev)).toBe(prev);
  });
});
