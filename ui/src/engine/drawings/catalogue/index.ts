// The drawing tool catalogue and the kit its tools paint with.

import { captionText } from "./caption";
import * as kit from "./kit";
import { defaultLevels, extensionPrice, levelsOf, retracementPrice } from "./levels";

export * from "./catalogue";
export { captionText } from "./caption";
export { defaultLevels, extensionPrice, levelLabelText, levelsOf, retracementPrice } from "./levels";
export { NO_TICK_VALUE, positionFigures, positionLabels, ratioText, sizeMode, type PositionFigures, type SizeMode } from "./position";
export { formatDuration, statNames, FIB_COLORS, FONT, TOL } from "./kit";

/** The kit handed to the builders of the further tools; its key names are fixed. */
export const drawingKit = Object.freeze({
  pen: kit.pen,
  line: kit.line,
  label: kit.label,
  alpha: kit.alpha,
  fillOf: kit.fillOf,
  levelsOf,
  segDist: kit.segDist,
  far: kit.far,
  arrowHead: kit.arrowHead,
  signed: kit.signed,
  pct: kit.pct,
  formatDuration: kit.formatDuration,
  TOL: kit.TOL,
  FONT: kit.FONT,
  FIB_COLORS: kit.FIB_COLORS,
  opt: kit.opt,
  inkOf: kit.inkOf,
  fontOf: kit.fontOf,
  drawLine: kit.drawLine,
  hitLine: kit.hitLine,
  lineEnds: kit.lineEnds,
  statText: kit.statText,
  statsOf: kit.statsOf,
  statsShown: kit.statsShown,
  wrapLines: kit.wrapLines,
  LINE_FEAT: kit.LINE_FEAT,
  LINE_STATS: kit.LINE_STATS,
});

export type DrawingKit = typeof drawingKit;

// The shared functions beside the kit, for the further tools' builders.
export const catalogueHelpers = Object.freeze({ defaultLevels, retracementPrice, extensionPrice, captionText });
