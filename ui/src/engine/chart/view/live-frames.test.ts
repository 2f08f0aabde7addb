import { describe, expect, it } from "vitest";
import { LiveFrames, SHARE_PIXELS, type LivePlace, type LiveWork } from "./live-frames";

describe("charts taking turns by frame with their live updates", () => {
  // Each step: frame time, owner, work, allowed.
  const CASES: { name: string; steps: [number, string, LiveWork, boolean][] }[] = [
    {
      name: "one chart paints, then copies in the next frame",
      steps: [
        [16, "a", "paint", true],
        [32, "a", "copy", true],
      ],
    },
    {
      name: "a second chart's paint waits for a frame of its own",
      steps: [
        [16, "a", "paint", true],
        [16, "b", "paint", false],
        [32, "a", "copy", true],
        [32, "b", "paint", false],
        [48, "b", "paint", true],
        [64, "b", "copy", true],
      ],
    },
    {
      name: "copies share a frame, and no paint joins them",
      steps: [
        [16, "a", "copy", true],
        [16, "b", "copy", true],
        [16, "c", "paint", false],
        [16, "a", "paint", false],
        [32, "c", "paint", true],
      ],
    },
    {
      name: "a copy with the price line's rows has a frame to itself",
      steps: [
        [16, "a", "line", true],
        [16, "b", "copy", false],
        [16, "b", "line", false],
        [16, "b", "paint", false],
        [32, "b", "copy", true],
        [32, "a", "line", false],
        [48, "a", "line", true],
      ],
    },
    {
      name: "a chart's paint and its quote go together, its own copies apart",
      steps: [
        [16, "a", "paint", true],
        [16, "a", "paint", true],
        [16, "a", "copy", false],
        [16, "b", "copy", false],
        [32, "a", "copy", true],
        [32, "a", "paint", false],
        [48, "a", "paint", true],
      ],
    },
  ];
  for (const c of CASES)
    it(c.name, () => {
      const frames = new LiveFrames();
      expect(c.steps.map(([now, who, work]) => frames.claim(who, now, work))).toEqual(c.steps.map((s) => s[3]));
    });

  // Two charts side by side, 668 px wide each, their tops at row 82 of the page.
  const legendA: LivePlace = { x: 58, y: 82, w: 668, h: 112 };
  const legendB: LivePlace = { x: 726, y: 82, w: 668, h: 112 };
  const lineA: LivePlace = { x: 58, y: 597, w: 668, h: 111 };
  const lineB: LivePlace = { x: 726, y: 137, w: 668, h: 84 };
  const volumeA: LivePlace = { x: 564, y: 802, w: 162, h: 39 };
  const volumeB: LivePlace = { x: 1232, y: 798, w: 162, h: 95 };
  // Each step: frame time, owner, work, its place, allowed.
  const PLACED: { name: string; steps: [number, string, LiveWork, LivePlace | undefined, boolean][] }[] = [
    {
      name: "two legends on the same rows share a frame, the quote's claim with its chart's",
      steps: [
        [16, "a", "paint", legendA, true],
        [16, "b", "paint", legendB, true],
        [16, "b", "paint", legendB, true],
        [16, "a", "paint", legendA, true],
      ],
    },
    {
      name: "price lines far apart take frames of their own; the volume bars at the foot share one",
      steps: [
        [32, "b", "line", lineB, true],
        [32, "a", "line", lineA, false],
        [48, "a", "line", lineA, true],
        [48, "b", "copy", volumeB, false],
        [64, "a", "copy", volumeA, true],
        [64, "b", "copy", volumeB, true],
      ],
    },
    {
      name: "a chart that shared a frame by its place does no other work in it",
      steps: [
        [16, "a", "paint", legendA, true],
        [16, "b", "paint", legendB, true],
        [16, "b", "copy", volumeB, false],
      ],
    },
    {
      name: "without a place, the turns of charts whose places are not known",
      steps: [
        [16, "a", "paint", legendA, true],
        [16, "b", "paint", undefined, false],
        [32, "a", "paint", undefined, true],
        [32, "b", "paint", legendB, false],
      ],
    },
  ];
  for (const c of PLACED)
    it(c.name, () => {
      const frames = new LiveFrames();
      expect(c.steps.map(([now, who, work, place]) => frames.claim(who, now, work, place))).toEqual(c.steps.map((s) => s[4]));
    });

  it("shares a frame up to the pixels a frame of its own costs, and no further", () => {
    // Two places 100 px wide on the same rows, `gap` px apart: the rectangle around them adds the gap's pixels.
    const share = (gap: number) => {
      const frames = new LiveFrames();
      frames.claim("a", 16, "copy", { x: 0, y: 0, w: 100, h: 100 });
      return frames.claim("b", 16, "copy", { x: 100 + gap, y: 0, w: 100, h: 100 });
    };
    expect(share(SHARE_PIXELS / 100)).toBe(true);
    expect(share(SHARE_PIXELS / 100 + 1)).toBe(false);
  });
});
