import { describe, expect, it } from "vitest";
import { keptSize } from "./picture";

describe("a chosen picture's stored size", () => {
  it.each([
    [1280, 720, 640, 360],
    [720, 1280, 360, 640],
    [640, 480, 640, 480],
    [300, 200, 300, 200],
    [6400, 1, 640, 1],
    [10_000, 3, 640, 1],
  ])("%dx%d is kept at %dx%d", (w, h, sw, sh) => {
    expect(keptSize(w, h)).toEqual({ w: sw, h: sh });
  });
});
