// The chart's typeface, on its own so the window's first script can ask for its files without
// loading the chart's code.

/** The family the chart draws its text in. */
export const CHART_FAMILY = '"IBM Plex Sans"';

/**
 * The same typeface's Latin faces alone, under a family of their own: a page that declares them
 * (`drawInLatinFaces`) has the chart draw in them first. The page's family carries six subsets a
 * weight, and a canvas resolving a font of that family walks all of them: the chart's first
 * measure and first text of each weight and size cost some milliseconds each where one face costs
 * a fraction of one. The faces are the page family's own Latin files (the same glyphs), and text
 * outside their range goes on to the page's family as before.
 */
export const CHART_LATIN_FAMILY = '"IBM Plex Sans Chart"';

const FALLBACKS = '"Segoe UI", system-ui, sans-serif';

/** The chart's font family list: its own face, then the fall-backs. */
export let CHART_FONT = `${CHART_FAMILY}, ${FALLBACKS}`;

/** The weights the chart draws with. */
export const CHART_FONT_WEIGHTS: readonly number[] = [400, 500, 600];

/** The faces of `CHART_LATIN_FAMILY` the page declared, one a weight; none before it declares them. */
let latinFaces: readonly FontFace[] = [];

/**
 * The chart draws in `CHART_LATIN_FAMILY` first, whose `faces` the page has declared. A page that
 * does not declare it keeps the plain list: an unknown family first costs each font a look-up of
 * its own.
 */
export function drawInLatinFaces(faces: readonly FontFace[] = []): void {
  CHART_FONT = `${CHART_LATIN_FAMILY}, ${CHART_FAMILY}, ${FALLBACKS}`;
  latinFaces = faces;
}

/**
 * Null when the faces the chart draws its text in are in (a canvas does not wait for a face, and
 * one drawn before its faces came must be painted again), else the load of those faces, asked for
 * here. Where the page declared the chart's own faces, their states say it at once; elsewhere the
 * page's font set is asked, which matches the whole family list against every face the page
 * declares, some milliseconds at each chart's making.
 */
export function chartFacesLoading(fonts: FontFaceSet | undefined): Promise<unknown> | null {
  if (latinFaces.length > 0) {
    if (latinFaces.every((f) => f.status === "loaded" || f.status === "error")) return null;
    return Promise.all(latinFaces.map((f) => f.loaded.catch(() => undefined)));
  }
  if (!fonts || CHART_FONT_WEIGHTS.every((w) => fonts.check(`${w} 11px ${CHART_FONT}`))) return null;
  return Promise.all(CHART_FONT_WEIGHTS.map((w) => fonts.load(`${w} 11px ${CHART_FONT}`).catch(() => [])));
}
