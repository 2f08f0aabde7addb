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

  /** Puts the taken settings back on `c`. */
  putBack(c: CanvasRenderingContext2D): void {
    c.font = this.font;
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

// Kept settings of the parts a tool paints apart, innermost last; the objects are reused.
const kept: CanvasSettings[] = [];
let depth = 0;

/** Keeps `c`'s settings until the matching `putSettingsBack`: a save and restore of everything but the transform and the clip. */
export function keepSettings(c: CanvasRenderingContext2D): void {
  let k = kept[depth];
  if (!k) kept.push((k = new CanvasSettings()));
  k.take(c);
  depth++;
}

/** Puts back the settings of the last `keepSettings`. */
export function putSettingsBack(c: CanvasRenderingContext2D): void {
  if (depth === 0) return;
  kept[--depth]!.putBack(c);
}

/** How many `keepSettings` are waiting for their `putSettingsBack`. */
export function settingsKept(): number {
  return depth;
}
