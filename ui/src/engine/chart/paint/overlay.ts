// The overlay canvas above the picture: indicator-pane headers, the crosshair with its price and
// time tags, the ghost time of another chart, pick-mode shading and the calendar-event tip. It
// repaints alone while the pointer moves, so it must stay cheap: no fitting, no bars.

import { formatDate } from "../../../base/format";
import { CHART_FONT, DASHES, formatPrice } from "../view/kernels";
import type { PaintFrame } from "../model/frame";
import type { LegendInfo } from "../view/types";
import { rgba, type ChartTheme } from "../theme";

const tagFont = () => `600 11px ${CHART_FONT}`;

/** Whether the pointer `m` of `v` is over the plot. */
function overPlot(m: PaintFrame["mouse"], v: PaintFrame): m is NonNullable<PaintFrame["mouse"]> {
  return !!m && m.x >= 0 && m.x < v.plotW && m.y >= 0 && m.y < v.plotBottom;
}

/**
 * Whether the overlay of `v` has anything to show (the pointer over the plot, an indicator pane's
 * header, another chart's time); with nothing, an overlay that holds nothing need not be touched.
 */
export function overlayShows(v: PaintFrame, legend: LegendInfo | null): boolean {
  if (v.bars.length === 0) return false;
  return overPlot(v.mouse, v) || v.ghostTime !== null || !!(legend && v.panes.length > 1);
}

/**
 * Paints the overlay of `v`; false when it left the canvas untouched. `blank` says the canvas
 * holds nothing yet (it was just sized, which clears it): then, with nothing to show (no pointer
 * over the plot, no indicator pane, no other chart's time), the canvas is not touched at all, as
 * a canvas's first operation sets up its backing store, some tens of milliseconds that a chart's
 * first frame need not spend on a canvas that stays empty.
 */
export function drawOverlay(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme, legend: LegendInfo | null, blank = false): boolean {
  const r = v.dpr;
  if (!blank) {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  }
  if (v.bars.length === 0) return !blank;
  const m = v.mouse;
  const over = overPlot(m, v);
  if (blank && !overlayShows(v, legend)) return false;
  ctx.setTransform(r, 0, 0, r, 0, 0);
  const plotW = v.plotW;
  const plotBottom = v.plotBottom;

  // Indicator-pane headers.
  if (legend) {
    ctx.textBaseline = "middle";
    ctx.textAlign = "left";
    for (let p = 1; p < v.panes.length; p++) {
      const pane = v.panes[p]!;
      const entry = legend.indicators.find((e) => e.uid === pane.run!.inst.uid);
      if (!entry) continue;
      let x = 10;
      const y = pane.top + 13;
      ctx.font = `500 11.5px ${CHART_FONT}`;
      ctx.fillStyle = theme.textStrong;
      ctx.fillText(entry.title, x, y);
      x += ctx.measureText(entry.title).width + 8;
      ctx.font = `11.5px ${CHART_FONT}`;
      for (const val of entry.values) {
        ctx.fillStyle = val.color;
        ctx.fillText(val.text, x, y);
        x += ctx.measureText(val.text).width + 8;
      }
    }
  }

  if (!over) {
    if (v.ghostTime !== null) {
      const x = v.xOf(v.indexOfTime(v.ghostTime));
      if (x >= 0 && x <= plotW) {
        ctx.beginPath();
        ctx.setLineDash([4, 4]);
        ctx.lineWidth = 1;
        ctx.moveTo(Math.round(x) + 0.5, 0);
        ctx.lineTo(Math.round(x) + 0.5, plotBottom);
        ctx.strokeStyle = rgba(theme.textStrong, 0.4);
        ctx.stroke();
        ctx.setLineDash([]);
      }
    }
    return true;
  }
  const idx = Math.round(v.indexAt(m.x));
  const bx = v.xOf(idx);

  if (v.pickMode) {
    ctx.fillStyle = rgba(theme.bg, 0.6);
    const left = Math.max(0, bx + v.spacing / 2);
    ctx.fillRect(left, 0, plotW - left, plotBottom);
    ctx.fillStyle = theme.accent;
    ctx.fillRect(left - 1, 0, 2, plotBottom);
  } else {
    const color = v.opts.crossColor ?? theme.cross;
    ctx.beginPath();
    ctx.lineWidth = v.opts.crossDash === 2 ? 1.5 : 1;
    ctx.setLineDash(v.opts.crossDash === 1 ? [4, 4] : v.opts.crossDash === 2 ? (DASHES[2] as number[]) : []);
    ctx.moveTo(Math.round(bx) + 0.5, 0);
    ctx.lineTo(Math.round(bx) + 0.5, plotBottom);
    ctx.moveTo(0, Math.round(m.y) + 0.5);
    ctx.lineTo(plotW, Math.round(m.y) + 0.5);
    ctx.strokeStyle = rgba(color, 0.7);
    ctx.stroke();
    ctx.setLineDash([]);
    drawEventTip(ctx, v, theme, idx, bx, m.y);
  }

  if (!v.pickMode) {
    const pane = v.paneAt(m.y);
    if (pane) {
      ctx.fillStyle = theme.crossTag;
      ctx.fillRect(plotW, m.y - 10, v.w - plotW, 20);
      ctx.fillStyle = theme.crossText;
      ctx.font = tagFont();
      ctx.textAlign = "left";
      ctx.textBaseline = "middle";
      ctx.fillText(formatPrice(v.priceIn(pane, m.y), pane.digits), plotW + 9, m.y);
      // The plus at the plot's edge: a click there opens the quick menu.
      const sx = plotW - 18;
      const sy = m.y - 9;
      ctx.fillStyle = theme.crossTag;
      ctx.fillRect(sx, sy, 18, 18);
      ctx.fillStyle = theme.crossText;
      ctx.fillRect(sx + 4.5, sy + 8.25, 9, 1.5);
      ctx.fillRect(sx + 8.25, sy + 4.5, 1.5, 9);
    }
  }

  // Time tag, extrapolated by whole timeframes past the newest bar.
  const t = v.timeOfIndex(idx);
  const text = formatDate(t + v.meta.shift(t), v.meta.tfSeconds, v.dateLook);
  ctx.font = tagFont();
  const w = ctx.measureText(text).width + 16;
  const x = Math.max(0, Math.min(plotW - w, bx - w / 2));
  ctx.fillStyle = theme.crossTag;
  ctx.fillRect(x, plotBottom, w, 22);
  ctx.fillStyle = theme.crossText;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText(text, x + w / 2, plotBottom + 11);
  return true;
}

function drawEventTip(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme, idx: number, bx: number, y: number): void {
  const pane = v.panes[0]!;
  const bottom = pane.top + pane.h;
  if (v.events.length === 0 || y < bottom - 34 || y > bottom) return;
  const labels: string[] = [];
  for (const ev of v.events) if (v.bars.indexAtOrBefore(ev.time) === idx) labels.push(ev.label);
  if (labels.length === 0) return;
  const lines = labels.length > 6 ? [...labels.slice(0, 6), `and ${labels.length - 6} more`] : labels;
  ctx.font = `11.5px ${CHART_FONT}`;
  let w = 0;
  for (const l of lines) w = Math.max(w, ctx.measureText(l).width);
  w = Math.min(v.plotW, w + 16);
  const h = lines.length * 18 + 16;
  const x = Math.max(0, Math.min(v.plotW - w, bx - w / 2));
  const top = bottom - 20 - h;
  ctx.beginPath();
  ctx.roundRect(x, top, w, h, 6);
  ctx.fillStyle = theme.pop;
  ctx.fill();
  ctx.lineWidth = 1;
  ctx.strokeStyle = theme.border;
  ctx.stroke();
  ctx.fillStyle = theme.textStrong;
  ctx.textAlign = "left";
  ctx.textBaseline = "middle";
  lines.forEach((l, k) => ctx.fillText(l, x + 8, top + 8 + 9 + k * 18));
}
