// Whether a drawing may paint in the plot, from its reach or its area: what a frame asks of every
// drawing before painting it (the tools' own code works the reach and area out).

import type { DrawingEnv, PaintArea, PaintReach, PixelBox } from "../tools";

const INF = Infinity;

/**
 * The box in CSS px a drawing of reach `r` may paint in as `env` shows the chart, running on to
 * infinity where the reach does; NaN where it cannot be placed.
 */
export function reachBox(r: PaintReach, env: DrawingEnv, out: PixelBox): PixelBox {
  const x0 = env.x(r.from);
  const x1 = env.x(r.to);
  const y0 = env.y(r.high);
  const y1 = env.y(r.low);
  const pad = r.pad + r.perBar * Math.abs(env.x(1) - env.x(0)) + r.perSpread * (Math.abs(x1 - x0) + Math.abs(y1 - y0)) + r.perPlot * (env.w + env.h);
  const b0 = r.barFrom === r.from ? x0 : env.x(r.barFrom);
  const b1 = r.barTo === r.to ? x1 : env.x(r.barTo);
  out.left = r.left ? -INF : Math.min(x0, x1, b0, b1) - pad;
  out.right = r.right ? INF : Math.max(x0, x1, b0, b1) + pad;
  out.top = r.up ? -INF : Math.min(y0, y1) - pad;
  out.bottom = r.down ? INF : Math.max(y0, y1) + pad;
  return out;
}

const reachScratch: PixelBox = { left: 0, top: 0, right: 0, bottom: 0 };

/** Whether a drawing of reach `r` may paint in the plot as `env` shows it; true when that cannot be told. */
export function reachMeetsPlot(r: PaintReach, env: DrawingEnv): boolean {
  const w = env.w;
  const h = env.h;
  const b = reachBox(r, env, reachScratch);
  // Each comparison fails on a NaN, so a box that cannot be placed meets the plot.
  return !(b.right < 0 || b.left > w || b.bottom < 0 || b.top > h) || !(w > 0 && h > 0);
}

/** Whether a drawing reporting `area` may paint anything in a plot `w` by `h` px. */
export function mayPaintIn(area: PaintArea, w: number, h: number): boolean {
  return area === "everywhere" || (area.left <= area.right && area.top <= area.bottom && area.right >= 0 && area.left <= w && area.bottom >= 0 && area.top <= h);
}
