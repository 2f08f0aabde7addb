// The canvas settings drawings change, kept and put back without a save and restore. On the
// software canvas a restore (like any change of the transform) costs about as much as painting a
// simple drawing, so a chart of a few hundred drawings spent most of a repainted frame on them.
// The chart puts these settings back after each drawing, so each starts from the state its paint
// began with; the tools keep and put them back around parts that change them for a while. The
// transform and the clip are changed only inside a real save and restore (a unit test paints
// every tool to hold the tools to that).

/** The canvas settings the drawings may change and leave changed (and the line dash). */
export const CANVAS_SETTINGS = [
  "font",
  "fillStyle",
  "strokeStyle",
  "lineWidth",
  "lineCap",
  "lineJoin",
  "miterLimit",
  "lineDashOffset",
  "globalAlpha",
  "textAlign",
  "textBaseline",
] as const;

/** A canvas's settings, taken and put back. */
export class CanvasSettings {
  private font = "";
  private fillStyle: string | CanvasGradient | CanvasPattern = "";
  private strokeStyle: string | CanvasGradient | CanvasPattern = "";
  private lineWidth = 1;
  private lineCap: CanvasLineCap = "butt";
  private lineJoin: CanvasLineJoin = "miter";
  private miterLimit = 10;
  private dash: number[] = [];
  private lineDashOffset = 0;
  private globalAlpha = 1;
  private textAlign: CanvasTextAlign = "start";
  private textBaseline: CanvasTextBaseline = "alphabetic";

  /** Takes the settings of `c` as they are now. */
  take(c: CanvasRenderingContext2D): void {
    this.font = c.font;
    knowFont(c, this.font);
    this.takeAllButFont(c);
  }

  /** Takes every setting of `c` but the font. */
  takeAllButFont(c: CanvasRenderingContext2D): void {
    this.fillStyle = c.fillStyle;
    this.strokeStyle = c.strokeStyle;
    this.lineWidth = c.lineWidth;
    this.lineCap = c.lineCap;
    this.lineJoin = c.lineJoin;
    this.miterLimit = c.miterLimit;
    this.dash = c.getLineDash();
    this.lineDashOffset = c.lineDashOffset;
    this.globalAlpha = c.globalAlpha;
    this.textAlign = c.textAlign;
    this.textBaseline = c.textBaseline;
  }

  /** Puts the taken settings back on `c` (the font only when a drawing changed it). */
  putBack(c: CanvasRenderingContext2D): void {
    applyFont(c, this.font);
    this.putBackAllButFont(c);
  }

  /** Puts back every taken setting but the font. */
  putBackAllButFont(c: CanvasRenderingContext2D): void {
    c.fillStyle = this.fillStyle;
    c.strokeStyle = this.strokeStyle;
    c.lineWidth = this.lineWidth;
    c.lineCap = this.lineCap;
    c.lineJoin = this.lineJoin;
    c.miterLimit = this.miterLimit;
    c.setLineDash(this.dash);
    c.lineDashOffset = this.lineDashOffset;
    c.globalAlpha = this.globalAlpha;
    c.textAlign = this.textAlign;
    c.textBaseline = this.textBaseline;
  }
}

// The font of the canvas the chart is painting drawings on, as the drawings see it. Reading a
// canvas's font costs several microseconds (the canvas writes it out afresh) and setting one a
// few more when it differs, while a repainted chart's labels set the same few fonts hundreds of
// times a frame: a font the canvas already has is not set again, and a kept part takes the font
// it began with from here. Known only for the canvas whose settings were last taken (the chart
// takes them before painting its drawings, after painting its own texts): other canvases (the
// overlay a hit test measures on, where the chart writes its own texts too) are read and set as
// asked. Drawings change the font only through `setFont` (and put settings back through this
// file); a restore of a tool's own save may bring another font back, so it goes through
// `restoreCanvas`, which forgets the font.
let fontCtx: CanvasRenderingContext2D | null = null;
let fontNow = "";

function knowFont(c: CanvasRenderingContext2D, font: string): void {
  fontCtx = c;
  fontNow = font;
}

/** Sets `c`'s font, unless it is the font `c` is known to have already. */
function applyFont(c: CanvasRenderingContext2D, font: string): void {
  if (fontCtx !== c) c.font = font;
  else if (fontNow !== font) c.font = fontNow = font;
}

/** Restores a tool's own save of `c`; the font the save brings back is read when next needed. */
export function restoreCanvas(c: CanvasRenderingContext2D): void {
  c.restore();
  if (fontCtx === c) fontCtx = null;
}

/** The font the drawings take `c` to have now, or null when it would be read from the canvas. */
export function knownFont(c: CanvasRenderingContext2D): string | null {
  return fontCtx === c ? fontNow : null;
}

// Kept settings of the parts a tool paints apart, innermost last; the objects are reused. Reading
// the font is the dear part of keeping (the canvas writes it out afresh, several microseconds, as
// long as all the other settings together), and most kept parts never change it: a kept part
// reads the font only when `setFont` is about to change it, and puts it back only then.
const kept: CanvasSettings[] = [];
/** The font each kept part began with, or null while nothing in it has changed the font. */
const keptFont: (string | null)[] = [];
let depth = 0;
/** How many of the innermost kept parts have no font read yet (the outer ones all have one). */
let fontless = 0;

/** Keeps `c`'s settings until the matching `putSettingsBack`: a save and restore of everything but the transform and the clip. */
export function keepSettings(c: CanvasRenderingContext2D): void {
  let k = kept[depth];
  if (!k) kept.push((k = new CanvasSettings()));
  k.takeAllButFont(c);
  keptFont[depth] = null;
  depth++;
  fontless++;
}

/** Puts back the settings of the last `keepSettings`. */
export function putSettingsBack(c: CanvasRenderingContext2D): void {
  if (depth === 0) return;
  depth--;
  const font = keptFont[depth];
  kept[depth]!.putBackAllButFont(c);
  if (font === null || font === undefined) fontless--;
  else {
    applyFont(c, font);
    keptFont[depth] = null;
  }
}

/**
 * Sets the font. Drawings change the font only through this, so a kept part that changes it has
 * read the font it began with first and puts it back.
 */
export function setFont(c: CanvasRenderingContext2D, font: string): void {
  const known = fontCtx === c;
  if (fontless > 0) {
    const now = known ? fontNow : c.font;
    for (let i = depth - fontless; i < depth; i++) keptFont[i] = now;
    fontless = 0;
  }
  applyFont(c, font);
}

/** How many `keepSettings` are waiting for their `putSettingsBack`. */
export function settingsKept(): number {
  return depth;
}

/** Whether every waiting `keepSettings` has read its font, as a font set other than through `setFont` needs. */
export function fontsKept(): boolean {
  return fontless === 0;
}
