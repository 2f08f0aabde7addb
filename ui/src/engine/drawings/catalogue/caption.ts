// Captions: a drawing's text written along its line or inside its shape after the tool painted it.

import { restoreCanvas, setFont } from "./canvas-settings";
import type { Drawing } from "../model";
import type { DrawingEnv, PixelPoint } from "../tools";
import { fontOf, inkOf, opt } from "./kit";

const TURNING = new Set(["trend", "ray", "extended", "arrow", "infoline", "channel", "flattop", "disjoint"]);
const BOXED = new Set(["rect", "ellipse", "circle"]);

type Baseline = "bottom" | "top" | "middle";

function writeLines(c: CanvasRenderingContext2D, lines: readonly string[], x: number, y: number, base: Baseline, lineH: number): void {
  c.textBaseline = base === "bottom" ? "bottom" : base === "top" ? "top" : "middle";
  // Several lines grow away from the anchor: upwards from a bottom baseline, centred on a middle one.
  const start = base === "bottom" ? y - (lines.length - 1) * lineH : base === "middle" ? y - ((lines.length - 1) * lineH) / 2 : y;
  for (let i = 0; i < lines.length; i++) c.fillText(lines[i]!, x, start + i * lineH);
}

export function captionText(env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[]): void {
  const text = d.style.text;
  if (!text || pts.length === 0) return;
  const c = env.c;
  const a = pts[0]!;
  const b = pts[1] ?? a;
  const size = d.style.size || 12;
  const lineH = size + 4;
  const lines = text.split("\n");
  const H = d.style.alignH ?? "center";
  const V = d.style.alignV ?? (BOXED.has(d.type) ? "middle" : "top");
  // No save and restore around the whole caption (each costs the software canvas as much as a
  // simple drawing): the chart puts the settings back after the drawing, and the selection's
  // handles painted after the caption keep the drawing's own dash.
  const dash = c.getLineDash();
  setFont(c, fontOf(d, size));
  c.fillStyle = inkOf(d);
  if (dash.length) c.setLineDash(NO_DASH);
  const offset = V === "top" ? -5 : V === "bottom" ? 5 : 0;
  const base: Baseline = V === "top" ? "bottom" : V === "bottom" ? "top" : "middle";
  if (BOXED.has(d.type)) {
    let l: number, t: number, r: number, bt: number;
    if (d.type === "circle") {
      const rad = Math.hypot(b.x - a.x, b.y - a.y);
      [l, t, r, bt] = [a.x - rad, a.y - rad, a.x + rad, a.y + rad];
    } else [l, t, r, bt] = [Math.min(a.x, b.x), Math.min(a.y, b.y), Math.max(a.x, b.x), Math.max(a.y, b.y)];
    c.textAlign = H;
    const x = H === "left" ? l + 6 : H === "right" ? r - 6 : (l + r) / 2;
    if (V === "top") writeLines(c, lines, x, t + 5, "top", lineH);
    else if (V === "bottom") writeLines(c, lines, x, bt - 5, "bottom", lineH);
    else writeLines(c, lines, x, (t + bt) / 2, "middle", lineH);
  } else if (d.type === "hline" || d.type === "hray") {
    const start = d.type === "hray" ? a.x : 0;
    c.textAlign = H;
    const x = H === "left" ? start + 8 : H === "right" ? env.w - 8 : (start + env.w) / 2;
    writeLines(c, lines, x, a.y + offset, base, lineH);
  } else if (d.type === "vline") {
    const yAt = V === "top" ? 0.08 : V === "bottom" ? 0.92 : 0.5;
    const y = env.h * yAt;
    if (opt(d, "upright") === true) {
      // Turned a quarter anticlockwise: the text runs up the line, lines stacking away from it.
      c.save();
      c.translate(H === "right" ? a.x + 4 : a.x - 4, y);
      c.rotate(-Math.PI / 2);
      c.textAlign = "center";
      const away = H === "right" ? 1 : -1;
      c.textBaseline = H === "right" ? "top" : "bottom";
      for (let i = 0; i < lines.length; i++) c.fillText(lines[i]!, 0, away * i * lineH);
      restoreCanvas(c);
    } else {
      c.textAlign = H === "left" ? "right" : H === "right" ? "left" : "center";
      const x = H === "left" ? a.x - 6 : H === "right" ? a.x + 6 : a.x;
      writeLines(c, lines, x, y, V === "top" ? "bottom" : V === "bottom" ? "top" : "middle", lineH);
    }
  } else {
    let [p, q] = [a, b];
    const turn = TURNING.has(d.type) && (b.x !== a.x || b.y !== a.y);
    let frac = H === "left" ? 0.06 : H === "right" ? 0.94 : 0.5;
    if (turn && q.x < p.x) {
      // Flipped half a turn so it never reads upside down; left/right keep their end of the line.
      [p, q] = [q, p];
      frac = 1 - frac;
    }
    const ax = p.x + (q.x - p.x) * frac;
    const ay = p.y + (q.y - p.y) * frac;
    if (turn) {
      c.save();
      c.translate(ax, ay);
      c.rotate(Math.atan2(q.y - p.y, q.x - p.x));
      c.textAlign = "center";
      writeLines(c, lines, 0, offset, base, lineH);
      restoreCanvas(c);
    } else {
      c.textAlign = "center";
      writeLines(c, lines, ax, ay + offset, base, lineH);
    }
  }
  if (dash.length) c.setLineDash(dash);
}

const NO_DASH: number[] = [];
