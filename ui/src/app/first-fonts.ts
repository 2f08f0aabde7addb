// The page's typeface in the weights the first frame draws with (the chart's axis, tags and
// legend, the frame's labels). The browser fetches a face only once laid-out text needs it, which
// is while the first frame is being built, so the files would arrive after that frame: every
// chart's canvases would then paint again in the next one, and handing a canvas's new picture to
// the compositor costs far more than drawing it. Asked for with the first requests, the faces
// travel beside the rest of the page's files and are there when the first frame lays out text.
// (Only the faces covering the text asked about are fetched: the Latin ones, as the chart's own.)

import { CHART_FAMILY, CHART_FONT_WEIGHTS } from "../engine/chart/view/typeface";

export function loadFirstFonts(fonts: FontFaceSet | undefined = globalThis.document?.fonts): void {
  if (!fonts) return;
  for (const weight of CHART_FONT_WEIGHTS) void fonts.load(`${weight} 11px ${CHART_FAMILY}`).catch(() => []);
}
