import { describe, expect, it } from "vitest";
import { LiveFrames, type LiveWork } from "./live-frames";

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
});
