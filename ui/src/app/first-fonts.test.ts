import { readFileSync } from "node:fs";
import { describe, expect, it, vi } from "vitest";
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

describe("the chart's own declaration of the Latin faces", () => {
  const sheet = (weight: number) => readFileSync(new URL(`../../node_modules/@fontsource/ibm-plex-sans/${weight}.css`, import.meta.url), "utf8");

  it("declares, for each weight the chart draws with, the page family's Latin file over the same range", async () => {
    const { CHART_FONT_WEIGHTS } = await import("../engine/chart/view/typeface");
    const { LATIN_FILES, LATIN_RANGE } = await import("./first-fonts");
    for (const weight of CHART_FONT_WEIGHTS) {
      const latin = /\/\* ibm-plex-sans-latin-\d+-normal \*\/\s*@font-face \{([^}]*)\}/.exec(sheet(weight));
      expect(latin, `the Latin block of weight ${weight}`).not.toBeNull();
      const body = latin![1]!;
      expect(/unicode-range: ([^;]+);/.exec(body)![1]).toBe(LATIN_RANGE);
      const file = /url\(\.\/files\/([^)]+\.woff2)\)/.exec(body)![1]!;
      expect(LATIN_FILES[weight]).toContain(file.replace(/\.woff2$/, ""));
    }
  });

  it.each([
    { label: "with faces to make", faces: true },
    { label: "where the page cannot make faces", faces: false },
  ])("sets the chart's font list $label", async ({ faces }) => {
    vi.resetModules();
    const typeface = await import("../engine/chart/view/typeface");
    const { loadFirstFonts, LATIN_FILES, LATIN_RANGE } = await import("./first-fonts");
    const plain = typeface.CHART_FONT;
    const made: { family: string; source: string; descriptors: FontFaceDescriptors; loaded: boolean }[] = [];
    const added: unknown[] = [];
    const set = { load: () => Promise.resolve([]), add: (f: unknown) => added.push(f) } as unknown as FontFaceSet;
    const maker = (family: string, source: string, descriptors: FontFaceDescriptors) => {
      const face = { family, source, descriptors, loaded: false };
      made.push(face);
      return { load: () => ((face.loaded = true), Promise.resolve()) } as unknown as FontFace;
    };
    loadFirstFonts(set, faces ? maker : undefined);
    if (!faces) {
      expect(made).toEqual([]);
      expect(typeface.CHART_FONT).toBe(plain);
      return;
    }
    expect(made.map((f) => Number(f.descriptors.weight))).toEqual([...typeface.CHART_FONT_WEIGHTS]);
    for (const f of made) {
      expect(`"${f.family}"`).toBe(typeface.CHART_LATIN_FAMILY);
      expect(f.source).toBe(`url(${LATIN_FILES[Number(f.descriptors.weight)]}) format("woff2")`);
      expect(f.descriptors).toMatchObject({ style: "normal", unicodeRange: LATIN_RANGE });
      expect(f.loaded).toBe(true);
    }
    expect(added).toHaveLength(made.length);
    // The Latin faces first, then the plain list: text outside their range is drawn as before.
    expect(typeface.CHART_FONT).toBe(`${typeface.CHART_LATIN_FAMILY}, ${plain}`);
  });
});

describe("whether a chart paints again for its faces", () => {
  type Face = { status: FontFaceLoadStatus; loaded: Promise<unknown>; arrive: () => void };
  const face = (status: FontFaceLoadStatus): Face => {
    let arrive = () => {};
    const loaded = new Promise<void>((resolve) => (arrive = resolve));
    return { status, loaded, arrive };
  };
  /** A font set that counts its look-ups; `inAlready` is what its check answers. */
  const fontSet = (inAlready: boolean) => {
    const seen = { checks: 0, loads: [] as string[] };
    const set = {
      check: () => (seen.checks++, inAlready),
      load: (font: string) => (seen.loads.push(font), Promise.resolve([])),
    } as unknown as FontFaceSet;
    return { set, seen };
  };

  it.each([
    { label: "all in", states: ["loaded", "loaded", "loaded"], waits: false },
    { label: "one that failed for good", states: ["loaded", "error", "loaded"], waits: false },
    { label: "one still on its way", states: ["loaded", "loading", "loaded"], waits: true },
  ] as const)("goes by the declared faces' states with $label, never asking the font set", async ({ states, waits }) => {
    vi.resetModules();
    const typeface = await import("../engine/chart/view/typeface");
    const faces = states.map(face);
    typeface.drawInLatinFaces(faces as unknown as FontFace[]);
    const { set, seen } = fontSet(false);
    const loading = typeface.chartFacesLoading(set);
    expect(seen).toEqual({ checks: 0, loads: [] });
    expect(loading !== null).toBe(waits);
    if (!loading) return;
    let done = false;
    void loading.then(() => (done = true));
    await Promise.resolve();
    expect(done).toBe(false);
    faces.forEach((f) => f.arrive());
    await loading;
    expect(done).toBe(true);
  });

  it.each([
    { label: "in already", inAlready: true },
    { label: "not in yet", inAlready: false },
  ])("asks the font set where the page declared no faces of the chart's own: $label", async ({ inAlready }) => {
    vi.resetModules();
    const typeface = await import("../engine/chart/view/typeface");
    const { set, seen } = fontSet(inAlready);
    const loading = typeface.chartFacesLoading(set);
    expect(seen.checks).toBeGreaterThan(0);
    if (inAlready) {
      expect(loading).toBeNull();
      expect(seen.loads).toEqual([]);
      return;
    }
    await loading;
    expect(seen.loads.map((f) => Number(f.split(" ")[0]))).toEqual([...typeface.CHART_FONT_WEIGHTS]);
    expect(typeface.chartFacesLoading(undefined)).toBeNull();
  });

  it("knows the faces the first requests declare", async () => {
    vi.resetModules();
    const typeface = await import("../engine/chart/view/typeface");
    const { loadFirstFonts } = await import("./first-fonts");
    const made: Face[] = [];
    const set = { load: () => Promise.resolve([]), add: () => {} } as unknown as FontFaceSet;
    loadFirstFonts(set, () => {
      const f = face("loading");
      made.push(f);
      return { ...f, load: () => f.loaded } as unknown as FontFace;
    });
    const { set: asked, seen } = fontSet(false);
    const loading = typeface.chartFacesLoading(asked);
    expect(seen.checks).toBe(0);
    expect(loading).not.toBeNull();
    made.forEach((f) => f.arrive());
    await loading;
  });
});
