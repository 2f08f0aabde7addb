// Where a drawing may paint, so a frame can leave out the drawings that lie wholly beside the
// plot: on a chart scrolled back through a long history most drawings are far out of sight, and
// painting them costs the software canvas as much as painting those in sight.

import { lineExtension, type Drawing } from "../model";
import type { DrawingEnv, PaintArea, PixelPoint, ToolDef } from "../tools";
import { LABEL_OFF_PLOT, opt } from "./kit";

/** Tools whose drawings reach the plot's edges (or the newest bar) wherever their points lie. */
const REACHES_EDGES = new Set([
  // Lines running on to the plot's edges.
  "ray", "extended", "hline", "hray", "vline", "cross",
  // Fans, forks and spirals laid out to the plot's edges; time zones, arcs and circles whose reach
  // grows with levels the trader may set as high as he likes.
  "pitchfork", "schiff", "modschiff", "insidefork", "fibfan", "pitchfan", "gannfan", "fibspiral", "fibtime",
  "fibtrendtime", "fibcircles", "fibarcs", "fibwedge",
  // Repeating to the plot's right edge.
  "cyclic", "timecycles", "sine",
  // Reading (and painting) bars clamped to those the chart has, wherever its points lie.
  "vprofile",
]);

/**
 * Room beside a drawing's points for what it paints off its shape: statistics and price boxes,
 * level texts, position and pattern labels, note bubbles, the selection's handles. A label whose
 * place lies farther than `LABEL_OFF_PLOT` beside the plot is left out (`label`), so none of a
 * drawing this far beside it can reach in.
 */
const LABEL_REACH = 2 * LABEL_OFF_PLOT;

/** Widest a character of a drawing's own texts is taken to be, in multiples of its size. */
const CHAR_EMS = 2.5;

function longestLine(text: string): number {
  let most = 0;
  let run = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text.charCodeAt(i);
    if (ch === 10) {
      most = Math.max(most, run);
      run = 0;
    } else run++;
  }
  return Math.max(most, run);
}

/** How far the drawing's own texts (its text, caption, table cells, sticker) may reach from where they start. */
function textReach(d: Drawing): number {
  let chars = longestLine(d.style.text ?? "");
  const o = d.style.o;
  if (o) for (const k in o) if (typeof o[k] === "string") chars = Math.max(chars, longestLine(o[k] as string));
  if (chars === 0) return 0;
  const size = Math.max(16, 2 * (d.style.size || 14));
  return (chars + 4) * size * CHAR_EMS;
}

/** Whether the drawing runs on past its points: extended lines, their price tags at the plot's edge. */
function extended(d: Drawing): boolean {
  const [left, right] = lineExtension(d);
  return left || right || !!d.style.priceLabels || opt(d, "extendLines") === true;
}

/**
 * The plot x range a drawing may paint in (up and down it may paint anywhere), or "everywhere":
 * its points' span grown by twice their spread (circles and rotated boxes reach a radius past
 * their points), by a dozen and a half bars (level lines of a single bar's width), by the pen,
 * by what labels and texts may take beside it. Conservative by design: leaving out a drawing
 * that paints one pixel in sight is a fault, painting one that paints none costs only time.
 */
export function paintArea(tool: ToolDef, env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[]): PaintArea {
  if (REACHES_EDGES.has(tool.type) || tool.bars === "toNewest" || pts.length === 0 || extended(d)) return "everywhere";
  let left = Infinity;
  let right = -Infinity;
  let top = Infinity;
  let bottom = -Infinity;
  for (const p of pts) {
    if (!Number.isFinite(p.x) || !Number.isFinite(p.y)) return "everywhere";
    left = Math.min(left, p.x);
    right = Math.max(right, p.x);
    top = Math.min(top, p.y);
    bottom = Math.max(bottom, p.y);
  }
  const spread = Math.hypot(right - left, bottom - top);
  const bar = Math.abs(env.x(1) - env.x(0));
  const pad = 2 * spread + 18 * (Number.isFinite(bar) ? bar : 0) + 4 * Math.max(1, d.style.width || 1) + 16 + LABEL_REACH + textReach(d);
  return { left: left - pad, right: right + pad };
}

/** Whether a drawing reporting `area` may paint anything in a plot `w` px wide. */
export function mayPaintIn(area: PaintArea, w: number): boolean {
  return area === "everywhere" || (area.right >= 0 && area.left <= w);
}
