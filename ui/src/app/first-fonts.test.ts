import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { CHART_FONT } from "../engine/chart/view/kernels";
import { loadFirstFonts } from "./first-fonts";

describe("the typeface asked for with the first requests", () => {
  it("is the chart's own family, in weights the page's sheets declare", () => {
    const asked: string[] = [];
    loadFirstFonts({ load: (font: string) => (asked.push(font), Promise.resolve([])) } as unknown as FontFaceSet);
    const chartFamily = CHART_FONT.split(",")[0]!.trim();
    const sheets = readFileSync(new URL("../kit/fonts.ts", import.meta.url), "utf8");
    expect(asked.length).toBeGreaterThan(0);
    for (const font of asked) {
      const [, weight, family] = /^(\d+) \S+ (.+)$/.exec(font)!;
      expect(family).toBe(chartFamily);
      expect(sheets).toContain(`@fontsource/ibm-plex-sans/${weight}.css`);
    }
  });

  it("asks nothing where the page has no font set, and a failed load is not thrown", async () => {
    expect(() => loadFirstFonts(undefined)).not.toThrow();
    loadFirstFonts({ load: () => Promise.reject(new Error("offline")) } as unknown as FontFaceSet);
    await Promise.resolve();
  });
});
