// Renderers of the price pane's bars: candles and their kin in two passes (rising, then falling,
// one path and one fill each), dense bars merged per device-pixel column, volume, the line-like
// types, Kagi lines and point-and-figure columns. They paint in device pixels on an identity
// transform and only read the view.

import { barGeometry, DenseColumns, type BarGeometry } from "../view/kernels";
import type { PaintFrame } from "../model/frame";
import { paintsNoCandles, type ViewPane } from "../view/types";
import { rgba, type ChartTheme } from "../theme";

/** Scratch kept across frames so painting allocates nothing. */
export class BarScratch {
  geom: BarGeometry = { d: 0, f: 0, p: 0, m: 0, dense: false };
  dense = new DenseColumns();
}

/** Device y of a price in a pane, rounded to whole pixels. */
const Y = (v: PaintFrame, pane: ViewPane, price: number) => Math.round(v.yIn(pane, price) * v.dpr);

/** Device x of bar 0's centre; bar i is at x0 + i × d. */
const x0Of = (v: PaintFrame) => (v.plotW - v.right * v.spacing) * v.dpr;

function risingAt(v: PaintFrame, o: Float64Array, c: Float64Array, i: number): boolean {
  if (v.opts.byPrevClose) return i > 0 ? c[i]! >= c[i - 1]! : c[i]! >= o[i]!;
  return c[i]! >= o[i]!;
}

/** Share of the price pane's height the tallest volume bar in view takes, at the pane's foot. */
export const VOLUME_SHARE = 0.16;

function maxVolume(v: PaintFrame): number {
  let m = 0;
  const vol = v.bars.volume;
  for (let i = v.from; i <= v.to; i++) if (vol[i]! > m) m = vol[i]!;
  return m;
}

export function drawBars(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme, s: BarScratch): void {
  if (v.type === "kagi") return drawKagi(ctx, v, theme);
  if (v.type === "pnf") return drawPointAndFigure(ctx, v, theme);
  if (v.from > v.to) return;
  const pane = v.panes[0]!;
  const r = v.dpr;
  const g = barGeometry(v.spacing, r, s.geom);
  const { d, f, p, m, dense } = g;
  const x0 = x0Of(v);
  const half = f >> 1;
  const cols = v.cols;
  const { open: o, high: hi, low: lo, close: c } = cols;
  const raw = v.bars;
  const vmax = maxVolume(v);
  const showVolume = v.opts.volume && vmax > 0 && !dense;
  const noCandles = paintsNoCandles(v.type);
  const bottom = Math.round((pane.top + pane.h) * r);

  for (let pass = 0; pass < 2; pass++) {
    const up = pass === 0;
    const color = up ? theme.up : theme.down;
    if (showVolume) {
      ctx.beginPath();
      const scale = (VOLUME_SHARE * pane.h * r) / vmax;
      for (let i = v.from; i <= v.to; i++) {
        if (raw.close[i]! >= raw.open[i]! !== up) continue;
        const hgt = Math.max(1, Math.round(raw.volume[i]! * scale));
        ctx.rect(Math.round(x0 + i * d) - half - m, bottom - hgt, p, hgt);
      }
      ctx.fillStyle = rgba(color, 0.22);
      ctx.fill();
    }
    if (noCandles) continue;
    ctx.beginPath();
    if (dense) {
      const dc = s.dense;
      const n = dc.merge(o, hi, lo, c, v.from, v.to, x0, d);
      for (let k = 0; k < n; k++) {
        if (dc.close[k]! >= dc.open[k]! !== up) continue;
        const yh = Y(v, pane, dc.high[k]!);
        const yl = Y(v, pane, dc.low[k]!);
        ctx.rect(dc.col[k]! - half, yh, f, Math.max(1, yl - yh));
      }
    } else {
      for (let i = v.from; i <= v.to; i++) {
        if (risingAt(v, o, c, i) !== up) continue;
        const xc = Math.round(x0 + i * d);
        const wl = xc - half;
        const bl = wl - m;
        const yh = Y(v, pane, hi[i]!);
        const yl = Y(v, pane, lo[i]!);
        const yo = Y(v, pane, o[i]!);
        const yc = Y(v, pane, c[i]!);
        const top = Math.min(yo, yc);
        const bh = Math.abs(yo - yc);
        if (v.type === "bars") {
          ctx.rect(wl, yh, f, Math.max(1, yl - yh));
          if (m > 0) {
            ctx.rect(bl, yo - half, m, f);
            ctx.rect(wl + f, yc - half, m, f);
          }
        } else if (v.type === "hollow" && up && p >= 3 * f && bh >= 3 * f) {
          if (top > yh) ctx.rect(wl, yh, f, top - yh);
          if (yl > top + bh) ctx.rect(wl, top + bh, f, yl - top - bh);
          ctx.rect(bl, top, p, f);
          ctx.rect(bl, top + bh - f, p, f);
          ctx.rect(bl, top + f, f, bh - 2 * f);
          ctx.rect(bl + p - f, top + f, f, bh - 2 * f);
        } else if (v.type === "volcandles") {
          let pw = Math.max(f, Math.round(p * (0.18 + (0.82 * raw.volume[i]!) / (vmax || 1))));
          if ((pw - f) % 2 !== 0) pw -= 1;
          ctx.rect(wl, yh, f, Math.max(1, yl - yh));
          ctx.rect(wl - (pw - f) / 2, top, pw, Math.max(1, bh));
        } else {
          ctx.rect(wl, yh, f, Math.max(1, yl - yh));
          if (p > f) ctx.rect(bl, top, p, Math.max(1, bh));
        }
      }
    }
    ctx.fillStyle = color;
    ctx.fill();
    if (!dense && v.type !== "bars" && v.type !== "volcandles") paintWicksAndBorders(ctx, v, pane, g, x0, up);
  }

  if (v.type === "svp" || v.type === "footprint" || !noCandles) return;
  drawLineTypes(ctx, v, theme, pane, g, x0);
}

/** Wick and border colours of the preferences, painted over the body colour. */
function paintWicksAndBorders(ctx: CanvasRenderingContext2D, v: PaintFrame, pane: ViewPane, g: BarGeometry, x0: number, up: boolean): void {
  const wick = up ? v.opts.wickUp : v.opts.wickDown;
  const border = up ? v.opts.borderUp : v.opts.borderDown;
  if (!wick && !(border && g.p > 3 * g.f)) return;
  const { d, f, p, m } = g;
  const half = f >> 1;
  const { open: o, high: hi, low: lo, close: c } = v.cols;
  for (let which = 0; which < 2; which++) {
    const color = which === 0 ? wick : border;
    if (!color || (which === 1 && !(p > 3 * f))) continue;
    ctx.beginPath();
    for (let i = v.from; i <= v.to; i++) {
      if (risingAt(v, o, c, i) !== up) continue;
      const wl = Math.round(x0 + i * d) - half;
      const yo = Y(v, pane, o[i]!);
      const yc = Y(v, pane, c[i]!);
      const top = Math.min(yo, yc);
      const bot = Math.max(yo, yc, top + 1);
      if (which === 0) {
        const yh = Y(v, pane, hi[i]!);
        const yl = Y(v, pane, lo[i]!);
        if (top > yh) ctx.rect(wl, yh, f, top - yh);
        if (yl > bot) ctx.rect(wl, bot, f, yl - bot);
      } else {
        const bl = wl - m;
        const bh = bot - top;
        ctx.rect(bl, top, p, f);
        ctx.rect(bl, bot - f, p, f);
        ctx.rect(bl, top, f, bh);
        ctx.rect(bl + p - f, top, f, bh);
      }
    }
    ctx.fillStyle = color;
    ctx.fill();
  }
}

function drawLineTypes(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme, pane: ViewPane, g: BarGeometry, x0: number): void {
  const r = v.dpr;
  const { d, f, p, m } = g;
  const half = f >> 1;
  const s = v.bars;
  const a = Math.max(0, v.from - 1);
  const b = Math.min(v.last, v.to + 1);
  const paneTop = pane.top * r;
  const paneBottom = (pane.top + pane.h) * r;
  const yOf = (price: number) => v.yIn(pane, price) * r;

  if (v.type === "highlow") {
    ctx.beginPath();
    for (let i = a; i <= b; i++) {
      const yh = Y(v, pane, s.high[i]!);
      const yl = Y(v, pane, s.low[i]!);
      ctx.rect(Math.round(x0 + i * d) - half - m, yh, p, Math.max(1, yl - yh));
    }
    ctx.fillStyle = theme.line;
    ctx.fill();
    return;
  }

  if (v.type === "columns") {
    const bottom = Math.round(paneBottom);
    for (let pass = 0; pass < 2; pass++) {
      ctx.beginPath();
      for (let i = a; i <= b; i++) {
        const up = i === 0 || s.close[i]! >= s.close[i - 1]!;
        if (up !== (pass === 0)) continue;
        const yc = Y(v, pane, s.close[i]!);
        ctx.rect(Math.round(x0 + i * d) - half - m, Math.min(yc, bottom - 1), p, Math.max(1, bottom - yc));
      }
      ctx.fillStyle = rgba(pass === 0 ? theme.up : theme.down, 0.85);
      ctx.fill();
    }
    return;
  }

  if (v.type === "hlcarea") {
    ctx.beginPath();
    for (let i = a; i <= b; i++) ctx.lineTo(x0 + i * d, yOf(s.high[i]!));
    for (let i = b; i >= a; i--) ctx.lineTo(x0 + i * d, yOf(s.low[i]!));
    ctx.closePath();
    ctx.fillStyle = rgba(theme.line, 0.14);
    ctx.fill();
    ctx.lineWidth = r;
    ctx.strokeStyle = rgba(theme.line, 0.45);
    ctx.beginPath();
    for (let i = a; i <= b; i++) ctx.lineTo(x0 + i * d, yOf(s.high[i]!));
    ctx.moveTo(x0 + a * d, yOf(s.low[a]!));
    for (let i = a; i <= b; i++) ctx.lineTo(x0 + i * d, yOf(s.low[i]!));
    ctx.stroke();
  }

  const tracePath = () => {
    ctx.beginPath();
    for (let i = a; i <= b; i++) {
      const x = x0 + i * d;
      const y = yOf(s.close[i]!);
      if (i === a) ctx.moveTo(x, y);
      else {
        if (v.type === "step") ctx.lineTo(x, yOf(s.close[i - 1]!));
        ctx.lineTo(x, y);
      }
    }
  };
  ctx.lineWidth = 1.5 * r;
  ctx.lineJoin = "round";
  ctx.lineCap = "round";

  if (v.type === "baseline") {
    const yb = (pane.top + pane.h / 2) * r;
    const xa = x0 + a * d;
    const xb = x0 + b * d;
    for (let half = 0; half < 2; half++) {
      const upper = half === 0;
      ctx.save();
      ctx.beginPath();
      if (upper) ctx.rect(0, paneTop, v.plotW * r, yb - paneTop);
      else ctx.rect(0, yb, v.plotW * r, paneBottom - yb);
      ctx.clip();
      const color = upper ? theme.up : theme.down;
      tracePath();
      ctx.lineTo(xb, yb);
      ctx.lineTo(xa, yb);
      ctx.closePath();
      ctx.fillStyle = rgba(color, 0.14);
      ctx.fill();
      tracePath();
      ctx.strokeStyle = color;
      ctx.stroke();
      ctx.restore();
    }
    ctx.beginPath();
    ctx.setLineDash([3 * r, 3 * r]);
    ctx.lineWidth = Math.max(1, Math.floor(r));
    const ys = Math.round(yb) + 0.5 * (ctx.lineWidth % 2);
    ctx.moveTo(0, ys);
    ctx.lineTo(v.plotW * r, ys);
    ctx.strokeStyle = rgba(theme.text, 0.6);
    ctx.stroke();
    ctx.setLineDash([]);
    return;
  }

  if (v.type === "area") {
    tracePath();
    ctx.lineTo(x0 + b * d, paneBottom);
    ctx.lineTo(x0 + a * d, paneBottom);
    ctx.closePath();
    const grad = ctx.createLinearGradient(0, paneTop, 0, paneBottom);
    grad.addColorStop(0, rgba(theme.line, 0.28));
    grad.addColorStop(1, rgba(theme.line, 0.02));
    ctx.fillStyle = grad;
    ctx.fill();
  }

  tracePath();
  ctx.strokeStyle = theme.line;
  ctx.stroke();

  if (v.type === "markers" && d >= 5) {
    ctx.beginPath();
    const rad = 2.5 * r;
    for (let i = a; i <= b; i++) {
      const x = x0 + i * d;
      const y = yOf(s.close[i]!);
      ctx.moveTo(x + rad, y);
      ctx.arc(x, y, rad, 0, 2 * Math.PI);
    }
    ctx.fillStyle = theme.line;
    ctx.fill();
  }
}

/**
 * Kagi: each bar is a segment from its open to its close. The line turns thick (yang) when a
 * rising segment closes above the previous rising segment's high, thin (yin) when a falling
 * one closes below the previous falling segment's low. The thickness depends on everything
 * before, so the walk starts at the first bar and paints from one bar before the view.
 */
export function drawKagi(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme): void {
  if (v.from > v.to) return;
  const pane = v.panes[0]!;
  const r = v.dpr;
  const d = v.spacing * r;
  const x0 = x0Of(v);
  const s = v.bars;
  const start = Math.max(0, v.from - 1);
  const yOf = (price: number) => v.yIn(pane, price) * r;
  for (let pass = 0; pass < 2; pass++) {
    const yang = pass === 0;
    // The first segment sets the thickness by its direction.
    let thick = s.close[0]! >= s.open[0]!;
    let lastRiseHigh = Number.NaN;
    let lastFallLow = Number.NaN;
    ctx.beginPath();
    for (let i = 0; i <= v.to; i++) {
      const op = s.open[i]!;
      const cl = s.close[i]!;
      if (cl > op) {
        if (!Number.isNaN(lastRiseHigh) && cl > lastRiseHigh) thick = true;
        lastRiseHigh = cl;
      } else if (cl < op) {
        if (!Number.isNaN(lastFallLow) && cl < lastFallLow) thick = false;
        lastFallLow = cl;
      }
      if (i < start || thick !== yang) continue;
      const x = x0 + i * d;
      const yc = yOf(cl);
      ctx.moveTo(x, yOf(op));
      ctx.lineTo(x, yc);
      if (i < v.last) ctx.lineTo(x + d, yc);
    }
    ctx.lineWidth = (yang ? 2.8 : 1.2) * r;
    ctx.lineJoin = "miter";
    ctx.lineCap = "butt";
    ctx.strokeStyle = yang ? theme.up : theme.down;
    ctx.stroke();
  }
}

/** Columns of X (rising) and O (falling), one box of `opts.box` each, at most 400 a column. */
export function drawPointAndFigure(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme): void {
  const box = v.opts.box;
  if (!(box > 0) || v.from > v.to) return;
  const pane = v.panes[0]!;
  const r = v.dpr;
  const d = v.spacing * r;
  const x0 = x0Of(v);
  const s = v.bars;
  const hw = Math.max(1, 0.38 * v.spacing) * r;
  const boxPx = Math.abs(v.yIn(pane, s.close[v.to]!) - v.yIn(pane, s.close[v.to]! + box)) * r;
  const inset = Math.min(2 * r, 0.15 * boxPx);
  const hh = Math.max(0.5, boxPx / 2 - inset);
  ctx.lineWidth = 1.3 * r;
  ctx.lineCap = "round";
  for (let pass = 0; pass < 2; pass++) {
    const up = pass === 0;
    ctx.beginPath();
    for (let i = v.from; i <= v.to; i++) {
      const op = s.open[i]!;
      const cl = s.close[i]!;
      if (cl >= op !== up) continue;
      const low = Math.min(op, cl);
      const boxes = Math.min(400, Math.round(Math.abs(cl - op) / box) + 1);
      const x = x0 + i * d;
      for (let k = 0; k < boxes; k++) {
        const y = v.yIn(pane, low + k * box) * r;
        if (up) {
          ctx.moveTo(x - hw, y - hh);
          ctx.lineTo(x + hw, y + hh);
          ctx.moveTo(x + hw, y - hh);
          ctx.lineTo(x - hw, y + hh);
        } else {
          ctx.moveTo(x + hw, y);
          ctx.ellipse(x, y, hw, hh, 0, 0, 2 * Math.PI);
        }
      }
    }
    ctx.strokeStyle = up ? theme.up : theme.down;
    ctx.stroke();
  }
}

