// The page's typeface in the weights the first frame draws with (the chart's axis, tags and
// legend, the frame's labels). The browser fetches a face only once laid-out text needs it, which
// is while the first frame is being built, so the files would arrive after that frame: every
// chart's canvases would then paint again in the next one, and handing a canvas's new picture to
// the compositor costs far more than drawing it. Asked for with the first requests, the faces
// travel beside the rest of the page's files and are there when the first frame lays out text.
// (Only the faces covering the text asked about are fetched: the Latin ones, as the chart's own.)
//
// The charts draw in the same Latin files declared once more under a family of their own (see
// `CHART_LATIN_FAMILY`): the same addresses, so each file is fetched once for both families.

import latin400 from "@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-400-normal.woff2?url";
import latin500 from "@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-500-normal.woff2?url";
import latin600 from "@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-600-normal.woff2?url";
import { CHART_FAMILY, CHART_FONT_WEIGHTS, CHART_LATIN_FAMILY, drawInLatinFaces } from "../engine/chart/view/typeface";

/** The Latin subset's range, as the page family's sheets give it for each weight. */
export const LATIN_RANGE =
  "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD";

/** The Latin file of each weight the chart draws with. */
export const LATIN_FILES: Readonly<Record<number, string>> = { 400: latin400, 500: latin500, 600: latin600 };

type FaceMaker = (family: string, source: string, descriptors: FontFaceDescriptors) => FontFace;

export function loadFirstFonts(
  fonts: FontFaceSet | undefined = globalThis.document?.fonts,
  makeFace: FaceMaker | undefined = typeof FontFace === "function" ? (f, s, d) => new FontFace(f, s, d) : undefined,
): void {
  if (!fonts) return;
  if (makeFace) {
    const family = CHART_LATIN_FAMILY.slice(1, -1);
    const faces: FontFace[] = [];
    for (const weight of CHART_FONT_WEIGHTS) {
      const face = makeFace(family, `url(${LATIN_FILES[weight]}) format("woff2")`, {
        weight: String(weight),
        style: "normal",
        display: "swap",
        unicodeRange: LATIN_RANGE,
      });
      fonts.add(face);
      void face.load().catch(() => {});
      faces.push(face);
    }
    drawInLatinFaces(faces);
  }
  for (const weight of CHART_FONT_WEIGHTS) void fonts.load(`${weight} 11px ${CHART_FAMILY}`).catch(() => []);
}
