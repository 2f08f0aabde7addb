// Cycle tools: lines at a fixed spacing, half circles between them, and a sine curve through a
// crest and the next trough.

import type { PixelPoint, ToolDef } from "../tools";
import { fillOf, hitRecorded, paneLine, pen, recordLater, recordLine, recording, strokePoly } from "./kit";

export const cyclic: ToolDef = {
  type: "cyclic",
  name: "Cyclic lines",
  group: "patterns",
  clicks: 2,
  draw: recording(2, (env, d, pts, rec) => {
    const [A, B] = [pts[0]!, pts[1]!];
    const step = Math.abs(B.x - A.x);
    const xs: number[] = [];
    if (step < 3) xs.push(A.x);
    else for (let x = A.x - Math.floor(A.x / step) * step; x <= env.w; x += step) xs.push(x);
    pen(env, d);
    for (const x of xs) paneLine(env, x, rec);
  }),
  hit: hitRecorded,
};

export const timecycles: ToolDef = {
  type: "timecycles",
  name: "Time cycles",
  group: "patterns",
  clicks: 2,
  fillable: true,
  draw: recording(2, (env, d, pts, rec) => {
    const [A, B] = [pts[0]!, pts[1]!];
    const step = Math.abs(B.x - A.x);
    if (step < 6) return;
    const c = env.c;
    pen(env, d);
    if (d.style.fill) c.fillStyle = fillOf(d, 0.06);
    const from = Math.min(A.x, B.x);
    // Steps run from the leftmost point both ways; the first one kept ends right of the plot's left edge.
    let x = from - Math.floor((from - 0) / step) * step - step;
    const lefts: number[] = [];
    for (; x <= env.w; x += step) {
      if (x + step < 0) continue;
      c.beginPath();
      c.arc(x + step / 2, A.y, step / 2, Math.PI, 2 * Math.PI);
      if (d.style.fill) c.fill();
      c.stroke();
      lefts.push(x);
    }
    // The arcs' hit lines are worked out when a hit test first needs them.
    const y = A.y;
    recordLater(rec, () =>
      lefts.map((left) => {
        const arc: PixelPoint[] = [];
        for (let i = 0; i < 17; i++) {
          const a = Math.PI + (Math.PI * i) / 16;
          arc.push({ x: left + step / 2 + (step / 2) * Math.cos(a), y: y + (step / 2) * Math.sin(a) });
        }
        return arc;
      }),
    );
  }),
  hit: hitRecorded,
};

/** The sine curve's points over the plot, every 3 px: a crest at A and the next trough at B. */
export function sinePoints(A: PixelPoint, B: PixelPoint, w: number): PixelPoint[] {
  const s = B.x - A.x;
  if (Math.abs(s) < 3) return [];
  const out: PixelPoint[] = [];
  const at = (x: number) => ({ x, y: (A.y + B.y) / 2 + ((A.y - B.y) / 2) * Math.cos(((x - A.x) / s) * Math.PI) });
  for (let x = 0; x < w; x += 3) out.push(at(x));
  out.push(at(w));
  return out;
}

export const sine: ToolDef = {
  type: "sine",
  name: "Sine line",
  group: "patterns",
  clicks: 2,
  draw: recording(2, (env, d, pts, rec) => {
    const curve = sinePoints(pts[0]!, pts[1]!, env.w);
    pen(env, d);
    strokePoly(env.c, curve);
    recordLine(rec, curve);
  }),
  hit: hitRecorded,
};
