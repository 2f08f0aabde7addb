// The main canvas of a chart: background, grid, time and price axes, the bars of the chart type,
// volume, overlays (indicators, compared symbols, volume profile, trade marks, calendar events,
// trade lines, watermark) and the tags on the price axis. A renderer: it reads the view and the
// theme and paints; scratch buffers live in `MainScratch` so a frame allocates nothing new.

import { grownCapacity, regrown } from "../../../base/arrays";
import { DAY_SECONDS, formatClock, type DateLook } from "../../../base/format";
import {
  boundaryLevel,
  CHART_FONT,
  countdownText,
  formatPrice,
  gridStep,
  LABEL_GAP,
  leastLevel,
  pickLabels,
} from "../view/kernels";
import type { PaintFrame } from "../model/frame";
import { levelsOf } from "../model/price-scales";
import { runIsOff, type ViewPane } from "../view/types";
import { rgba, type ChartTheme } from "../theme";
import { BarScratch, drawBars } from "./bars";
import { drawFootprint, drawSessions, ProfileScratch } from "./profiles";
import { drawRun } from "./runs";
import { COMPARE_COLORS } from "../view/kernels";

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
/** The axes' font (a function: the chart's family list is settled by the page before it paints). */
export const axisFont = () => `11px ${CHART_FONT}`;

/** One axis tag: a price, its colour, and an optional second line. */
interface AxisTag {
  price: number;
  pane: ViewPane;
  color: string;
  text: string;
  second: string | null;
}

export class MainScratch {
  bars = new BarScratch();
  profile = new ProfileScratch();
  labelIndex = new Int32Array(64);
  labelX = new Float64Array(64);
  labelLevel = new Int8Array(64);
  labelOrder = new Int32Array(64);
  labelKeep = new Uint8Array(64);
  labelKept = new Float64Array(64);
  profileRows = new Float64Array(120);
  tags: AxisTag[] = [];
  tagCount = 0;

  growLabels(n: number): void {
    if (this.labelX.length >= n) return;
    const size = grownCapacity(this.labelX.length, n, 2);
    this.labelIndex = regrown(this.labelIndex, size);
    this.labelX = regrown(this.labelX, size);
    this.labelLevel = regrown(this.labelLevel, size);
    this.labelOrder = regrown(this.labelOrder, size);
    this.labelKeep = regrown(this.labelKeep, size);
    this.labelKept = regrown(this.labelKept, size);
  }

  pushTag(price: number, pane: ViewPane, color: string, text: string, second: string | null): void {
    let t = this.tags[this.tagCount];
    if (!t) this.tags[this.tagCount] = t = { price, pane, color, text, second };
    t.price = price;
    t.pane = pane;
    t.color = color;
    t.text = text;
    t.second = second;
    this.tagCount++;
  }
}

/** Device-crisp thin line width and the half-pixel offset that puts it on whole pixels. */
const thin = (r: number) => Math.max(1, Math.floor(r));
const snap = (v: number, r: number) => Math.round(v * r) + (thin(r) % 2) / 2;

function hline(ctx: CanvasRenderingContext2D, y: number, x1: number, x2: number, r: number): void {
  const ys = snap(y, r);
  ctx.moveTo(x1 * r, ys);
  ctx.lineTo(x2 * r, ys);
}

function vline(ctx: CanvasRenderingContext2D, x: number, y1: number, y2: number, r: number): void {
  const xs = snap(x, r);
  ctx.moveTo(xs, y1 * r);
  ctx.lineTo(xs, y2 * r);
}

/** Display time of a bar: its time plus the zone shift of it. */
const displayTime = (v: PaintFrame, t: number) => t + v.meta.shift(t);

/**
 * Paints the frame. `only` (x, y, w, h in device px, four numbers a place) names the places the
 * caller clipped the paint to: the background is filled there alone, since a fill of the whole
 * canvas makes the page take the whole canvas as changed, whatever the clip.
 */
export function drawMain(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme, s: MainScratch, only: readonly number[] | null = null): void {
  const r = v.dpr;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.font = axisFont();
  const W = ctx.canvas.width;
  const H = ctx.canvas.height;
  const fillBackground = () => {
    if (!only) ctx.fillRect(0, 0, W, H);
    else for (let i = 0; i < only.length; i += 4) ctx.fillRect(only[i]!, only[i + 1]!, only[i + 2]!, only[i + 3]!);
  };
  ctx.fillStyle = theme.bg;
  fillBackground();
  if (v.opts.background2) {
    const g = ctx.createLinearGradient(0, 0, 0, H);
    g.addColorStop(0, theme.bg);
    g.addColorStop(1, v.opts.background2);
    ctx.fillStyle = g;
    fillBackground();
  }
  const plotW = v.plotW;
  const plotBottom = v.plotBottom;
  const lw = thin(r);

  if (v.bars.length === 0) {
    drawBorders(ctx, v, theme);
    return;
  }

  // Time labels: candidates at boundaries of the least level that keeps them 78 px apart.
  const tf = v.meta.tfSeconds;
  const L = leastLevel(tf, v.spacing);
  const widen = Math.ceil(LABEL_GAP / v.spacing);
  const a = Math.max(0, v.from - widen);
  const b = Math.min(v.last, v.to + widen);
  const time = v.bars.time;
  let nCand = 0;
  let prev = a > 0 ? displayTime(v, time[a - 1]!) : Number.NaN;
  for (let i = a; i <= b; i++) {
    const t = displayTime(v, time[i]!);
    const level = boundaryLevel(prev, t);
    prev = t;
    if (level < L) continue;
    s.growLabels(nCand + 1);
    s.labelIndex[nCand] = i;
    s.labelX[nCand] = v.xOf(i);
    s.labelLevel[nCand] = level;
    nCand++;
  }
  pickLabels(s.labelX, s.labelLevel, nCand, s.labelOrder, s.labelKeep, s.labelKept);

  // Vertical grid.
  ctx.lineWidth = lw;
  if (v.opts.grid && v.opts.gridV) {
    ctx.beginPath();
    for (let k = 0; k < nCand; k++) {
      const x = s.labelX[k]!;
      if (s.labelKeep[k] && x >= 0 && x <= plotW) vline(ctx, x, 0, plotBottom, r);
    }
    ctx.strokeStyle = theme.grid;
    ctx.stroke();
  }

  // Day breaks on intraday charts.
  if (v.opts.sessionBreaks && tf < DAY_SECONDS) {
    ctx.beginPath();
    for (let i = Math.max(1, v.from); i <= v.to; i++) {
      if (Math.floor(time[i]! / DAY_SECONDS) !== Math.floor(time[i - 1]! / DAY_SECONDS)) {
        vline(ctx, v.xOf(i) - v.spacing / 2, 0, plotBottom, r);
      }
    }
    ctx.setLineDash([4 * r, 4 * r]);
    ctx.strokeStyle = rgba(theme.text, 0.45);
    ctx.stroke();
    ctx.setLineDash([]);
  }

  // Horizontal grid per pane.
  if (v.opts.grid && v.opts.gridH) {
    ctx.beginPath();
    for (let p = 0; p < v.panes.length; p++) {
      const pane = v.panes[p]!;
      const { min, max } = pane.scale;
      const step = gridStep(min, max, pane.h, p > 0);
      for (let k = Math.ceil(min / step); k * step <= max; k++) {
        const y = v.yIn(pane, k * step);
        if (y >= pane.top && y <= pane.top + pane.h) hline(ctx, y, 0, plotW, r);
      }
    }
    ctx.strokeStyle = theme.grid;
    ctx.stroke();
  }

  // The price pane's content, clipped to it.
  const main = v.panes[0]!;
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, main.top * r, plotW * r, main.h * r);
  ctx.clip();
  drawWatermark(ctx, v, theme);
  if (v.type === "tpo") drawSessions(ctx, v, theme, true, s.profile);
  else {
    drawBars(ctx, v, theme, s.bars);
    if (v.type === "svp") drawSessions(ctx, v, theme, false, s.profile);
    if (v.type === "footprint") drawFootprint(ctx, v, theme);
  }
  ctx.setTransform(r, 0, 0, r, 0, 0);
  drawPriceLines(ctx, v, theme, main);
  for (const run of v.runs) if (run.def.overlay && !runIsOff(run, tf)) drawRun(ctx, v, theme, run, main);
  drawCompare(ctx, v, main);
  if (v.opts.profile) drawVolumeProfile(ctx, v, theme, main, s);
  drawTradeMarks(ctx, v, theme, main);
  drawCalendarDots(ctx, v, theme, main);
  drawLogo(ctx, v, theme, main);
  drawTradeLines(ctx, v, theme, main);
  ctx.restore();

  // Indicator panes.
  ctx.setTransform(r, 0, 0, r, 0, 0);
  for (let p = 1; p < v.panes.length; p++) {
    const pane = v.panes[p]!;
    const run = pane.run!;
    ctx.save();
    ctx.beginPath();
    ctx.rect(0, pane.top, plotW, pane.h);
    ctx.clip();
    const levels = levelsOf(run);
    ctx.lineWidth = 1;
    ctx.setLineDash([4, 4]);
    for (const lv of levels) {
      ctx.beginPath();
      const y = Math.round(v.yIn(pane, lv.v)) + 0.5;
      ctx.moveTo(0, y);
      ctx.lineTo(plotW, y);
      ctx.strokeStyle = lv.color ?? rgba(theme.text, 0.5);
      ctx.stroke();
    }
    ctx.setLineDash([]);
    drawRun(ctx, v, theme, run, pane);
    ctx.restore();
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);

  drawBorders(ctx, v, theme);

  // Price labels.
  ctx.setTransform(r, 0, 0, r, 0, 0);
  ctx.font = axisFont();
  ctx.textAlign = "left";
  ctx.textBaseline = "middle";
  ctx.fillStyle = theme.text;
  for (let p = 0; p < v.panes.length; p++) {
    const pane = v.panes[p]!;
    const { min, max } = pane.scale;
    const step = gridStep(min, max, pane.h, p > 0);
    for (let k = Math.ceil(min / step); k * step <= max; k++) {
      const y = v.yIn(pane, k * step);
      if (y > pane.top + 8 && y < pane.top + pane.h - 8) ctx.fillText(formatPrice(k * step, pane.digits), plotW + 9, y);
    }
  }

  // Time labels.
  ctx.textAlign = "center";
  for (let k = 0; k < nCand; k++) {
    if (!s.labelKeep[k]) continue;
    const x = s.labelX[k]!;
    if (x < 16 || x > plotW - 16) continue;
    const level = s.labelLevel[k]!;
    const t = displayTime(v, time[s.labelIndex[k]!]!);
    ctx.fillStyle = level >= 9 ? theme.textStrong : theme.text;
    ctx.fillText(timeLabel(t, level, v.dateLook), x, plotBottom + 14);
  }

  drawAxisTags(ctx, v, theme, s);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}

function timeLabel(t: number, level: number, look: Readonly<DateLook>): string {
  if (level < 7) return formatClock(t, look);
  const days = Math.floor(t / DAY_SECONDS);
  const date = new Date(days * DAY_SECONDS * 1000);
  if (level >= 10) return String(date.getUTCFullYear());
  if (level === 9) return MONTHS[date.getUTCMonth()]!;
  return String(date.getUTCDate());
}

/** The two axis borders and a separator at the top of each indicator pane. */
function drawBorders(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme): void {
  const r = v.dpr;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.lineWidth = thin(r);
  ctx.beginPath();
  vline(ctx, v.plotW, 0, v.h, r);
  hline(ctx, v.plotBottom, 0, v.w, r);
  for (let p = 1; p < v.panes.length; p++) hline(ctx, v.panes[p]!.top, 0, v.w, r);
  ctx.strokeStyle = theme.border;
  ctx.stroke();
}

function drawWatermark(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme): void {
  const wm = v.watermark;
  if (!wm || !v.opts.watermark) return;
  const pane = v.panes[0]!;
  const r = v.dpr;
  ctx.setTransform(r, 0, 0, r, 0, 0);
  let size = Math.min(84, Math.max(26, 0.15 * pane.h));
  ctx.font = `600 ${size}px ${CHART_FONT}`;
  const w = ctx.measureText(wm.title).width;
  if (w > 0.8 * v.plotW) {
    size *= (0.8 * v.plotW) / w;
    ctx.font = `600 ${size}px ${CHART_FONT}`;
  }
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillStyle = rgba(theme.textStrong, 0.055);
  const y = pane.top + 0.46 * pane.h;
  ctx.fillText(wm.title, v.plotW / 2, y);
  if (size > 30 && wm.subtitle) {
    ctx.font = `500 ${Math.max(12, 0.3 * size)}px ${CHART_FONT}`;
    ctx.fillText(wm.subtitle, v.plotW / 2, y + 0.72 * size);
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}

/** The last-price line and the reference lines (visible high and low, the previous day's close). */
function drawPriceLines(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme, pane: ViewPane): void {
  const s = v.bars;
  const n = s.length;
  const plotW = v.plotW;
  if (v.opts.priceLine && n > 0) {
    const last = s.close[n - 1]!;
    ctx.beginPath();
    ctx.lineWidth = 1;
    ctx.setLineDash([3, 3]);
    const y = Math.round(v.yIn(pane, last)) + 0.5;
    ctx.moveTo(0, y);
    ctx.lineTo(plotW, y);
    ctx.strokeStyle = rgba(last >= s.open[n - 1]! ? theme.up : theme.down, 0.75);
    ctx.stroke();
  }
  const refs = referenceLines(v);
  if (refs.length) {
    ctx.setLineDash([3, 6]);
    ctx.strokeStyle = rgba(theme.text, 0.7);
    ctx.beginPath();
    for (const ref of refs) {
      const y = Math.round(v.yIn(pane, ref.price)) + 0.5;
      ctx.moveTo(0, y);
      ctx.lineTo(plotW, y);
    }
    ctx.stroke();
  }
  ctx.setLineDash([]);
}

/** The reference lines of the options, with the lines the host added (alerts). */
export function referenceLines(v: PaintFrame): { price: number; label: string }[] {
  const out: { price: number; label: string }[] = [];
  const s = v.bars;
  if (v.opts.highLow && v.from <= v.to) {
    let hi = v.from;
    let lo = v.from;
    for (let i = v.from; i <= v.to; i++) {
      if (s.high[i]! > s.high[hi]!) hi = i;
      if (s.low[i]! < s.low[lo]!) lo = i;
    }
    out.push({ price: s.high[hi]!, label: "High" }, { price: s.low[lo]!, label: "Low" });
  }
  if (v.opts.prevClose && v.meta.tfSeconds < DAY_SECONDS && s.length > 0) {
    const p = prevDayClose(v);
    if (p !== null) out.push({ price: p, label: "Prev close" });
  }
  for (const ref of v.referenceLines) out.push(ref);
  return out;
}

/** The close of the last bar of an earlier day, looking back at most 5,000 bars. */
export function prevDayClose(v: PaintFrame): number | null {
  const s = v.bars;
  const n = s.length;
  const day = Math.floor(s.time[n - 1]! / DAY_SECONDS);
  for (let i = n - 2; i >= Math.max(0, n - 1 - 5000); i--) {
    if (Math.floor(s.time[i]! / DAY_SECONDS) !== day) return s.close[i]!;
  }
  return null;
}

function drawCompare(ctx: CanvasRenderingContext2D, v: PaintFrame, pane: ViewPane): void {
  if (v.compare.length === 0 || v.from > v.to) return;
  const a = Math.max(0, v.from - 1);
  const b = Math.min(v.last, v.to + 1);
  ctx.lineWidth = 1.5;
  ctx.lineJoin = "round";
  v.compare.forEach((c, k) => {
    let lo = Infinity;
    let hi = -Infinity;
    for (let i = v.from; i <= v.to; i++) {
      const x = c.data[i];
      if (x === undefined || !Number.isFinite(x)) continue;
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
    if (!Number.isFinite(lo)) return;
    const span = hi - lo || 1;
    const y = (x: number) => pane.top + pane.h * (0.82 - (0.72 * (x - lo)) / span);
    ctx.beginPath();
    let pen = false;
    for (let i = a; i <= b; i++) {
      const x = c.data[i];
      if (x === undefined || !Number.isFinite(x)) {
        pen = false;
        continue;
      }
      if (pen) ctx.lineTo(v.xOf(i), y(x));
      else ctx.moveTo(v.xOf(i), y(x));
      pen = true;
    }
    ctx.strokeStyle = COMPARE_COLORS[k % COMPARE_COLORS.length]!;
    ctx.stroke();
  });
}

function drawVolumeProfile(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme, pane: ViewPane, s: MainScratch): void {
  if (v.from > v.to) return;
  const bars = v.bars;
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = v.from; i <= v.to; i++) {
    if (bars.low[i]! < lo) lo = bars.low[i]!;
    if (bars.high[i]! > hi) hi = bars.high[i]!;
  }
  if (!(hi > lo)) return;
  const n = Math.min(120, Math.max(20, Math.floor(pane.h / 6)));
  const rows = s.profileRows;
  rows.fill(0, 0, n);
  const size = (hi - lo) / n;
  for (let i = v.from; i <= v.to; i++) {
    const a = Math.max(0, Math.min(n - 1, Math.floor((bars.low[i]! - lo) / size)));
    const b = Math.max(0, Math.min(n - 1, Math.floor((bars.high[i]! - lo) / size)));
    const add = bars.volume[i]! / (b - a + 1);
    for (let k = a; k <= b; k++) rows[k] += add;
  }
  let poc = 0;
  for (let k = 1; k < n; k++) if (rows[k]! > rows[poc]!) poc = k;
  const full = rows[poc]!;
  if (!(full > 0)) return;
  for (let pass = 0; pass < 2; pass++) {
    const isPoc = pass === 1;
    ctx.beginPath();
    for (let k = 0; k < n; k++) {
      if ((k === poc) !== isPoc) continue;
      const yTop = v.yIn(pane, lo + (k + 1) * size);
      const yBot = v.yIn(pane, lo + k * size);
      const len = (rows[k]! / full) * 0.26 * v.plotW;
      ctx.rect(v.plotW - len, yTop, len, Math.max(0.5, yBot - yTop - 1));
    }
    ctx.fillStyle = isPoc ? rgba(theme.accent, 0.5) : rgba(theme.text, 0.28);
    ctx.fill();
  }
}

function drawTradeMarks(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme, pane: ViewPane): void {
  for (const mk of v.markers) {
    const x = v.xOf(Math.round(v.indexOfTime(mk.time)));
    if (x < -10 || x > v.plotW + 10) continue;
    const y = v.yIn(pane, mk.price);
    ctx.beginPath();
    if (mk.exit) {
      ctx.moveTo(x, y - 4);
      ctx.lineTo(x + 4, y);
      ctx.lineTo(x, y + 4);
      ctx.lineTo(x - 4, y);
      ctx.fillStyle = theme.textStrong;
    } else if (mk.side === "buy") {
      ctx.moveTo(x, y + 4);
      ctx.lineTo(x + 5, y + 13);
      ctx.lineTo(x - 5, y + 13);
      ctx.fillStyle = theme.up;
    } else {
      ctx.moveTo(x, y - 4);
      ctx.lineTo(x + 5, y - 13);
      ctx.lineTo(x - 5, y - 13);
      ctx.fillStyle = theme.down;
    }
    ctx.closePath();
    ctx.fill();
  }
}

function drawCalendarDots(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme, pane: ViewPane): void {
  if (v.events.length === 0 || pane.h <= 80 || v.from > v.to) return;
  const y = pane.top + pane.h - 9;
  let lastBar = -1;
  let best = 0;
  const flush = () => {
    if (lastBar < 0) return;
    const x = v.xOf(lastBar);
    ctx.beginPath();
    ctx.arc(x, y, 4.5, 0, 2 * Math.PI);
    ctx.fillStyle = best >= 3 ? theme.down : best === 2 ? theme.warn : theme.text;
    ctx.fill();
    ctx.beginPath();
    ctx.arc(x, y, 1.6, 0, 2 * Math.PI);
    ctx.fillStyle = theme.bg;
    ctx.fill();
  };
  // Events arrive in time order; one dot per bar in the colour of its most important event.
  for (const ev of v.events) {
    const i = v.bars.indexAtOrBefore(ev.time);
    if (i < v.from || i > v.to) continue;
    if (i !== lastBar) {
      flush();
      lastBar = i;
      best = 0;
    }
    best = Math.max(best, ev.importance);
  }
  flush();
}

function drawLogo(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme, pane: ViewPane): void {
  if (!v.logo || pane.h <= 140) return;
  ctx.globalAlpha = 0.5;
  ctx.drawImage(v.logo, 10, pane.top + pane.h - 30, 20, 20);
  ctx.globalAlpha = 1;
  ctx.font = `600 11.5px ${CHART_FONT}`;
  ctx.textAlign = "left";
  ctx.textBaseline = "middle";
  ctx.fillStyle = rgba(theme.textStrong, 0.38);
  ctx.fillText("Zentavira", 36, pane.top + pane.h - 19.5);
}

function drawTradeLines(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme, pane: ViewPane): void {
  ctx.font = `11px ${CHART_FONT}`;
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  for (const line of v.tradeLines) {
    const y = v.yIn(pane, line.price);
    if (y < pane.top || y > pane.top + pane.h) continue;
    ctx.beginPath();
    ctx.lineWidth = 1;
    ctx.setLineDash(line.dashed ? [5, 4] : []);
    ctx.moveTo(0, Math.round(y) + 0.5);
    ctx.lineTo(v.plotW, Math.round(y) + 0.5);
    ctx.strokeStyle = line.color;
    ctx.stroke();
    ctx.setLineDash([]);
    const w = ctx.measureText(line.label).width + 12;
    const x = v.plotW - 6 - w;
    ctx.beginPath();
    ctx.roundRect(x, y - 9, w, 18, 4);
    ctx.fillStyle = line.color;
    ctx.fill();
    ctx.fillStyle = theme.bg;
    ctx.fillText(line.label, x + 6, y);
  }
}

/** Heights of an axis tag of one line and of two (CSS px). */
export const AXIS_TAG_H = 20;
export const AXIS_TAG_H2 = 34;

/**
 * Tags on the price axis, later ones covering earlier ones: indicator outputs, trade lines,
 * reference lines, and last the newest close with the countdown.
 */
function drawAxisTags(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme, s: MainScratch): void {
  s.tagCount = 0;
  const n = v.bars.length;
  const main = v.panes[0]!;
  for (let p = 1; p < v.panes.length; p++) {
    const pane = v.panes[p]!;
    const run = pane.run!;
    if (run.inst.style?.priceLabel === false) continue;
    const shifts = run.def.shifts?.(run.inst.params);
    run.def.outputs.forEach((out, o) => {
      const os = run.inst.style?.outputs?.[o];
      const kind = os?.kind ?? out.kind;
      if (os?.hidden || kind === "hist" || kind === "dots") return;
      const val = run.out[o]?.[n - 1 - (shifts?.[o] ?? 0)];
      if (val === undefined || !Number.isFinite(val)) return;
      const y = v.yIn(pane, val);
      if (y < pane.top || y > pane.top + pane.h) return;
      s.pushTag(val, pane, os?.color ?? out.color, formatPrice(val, pane.digits), null);
    });
  }
  for (const tag of v.drawingTags) s.pushTag(tag.price, main, tag.color, formatPrice(tag.price, main.digits), null);
  for (const line of v.tradeLines) s.pushTag(line.price, main, line.color, formatPrice(line.price, main.digits), null);
  for (const ref of referenceLines(v)) s.pushTag(ref.price, main, theme.text, formatPrice(ref.price, main.digits), ref.label);
  if (n > 0) {
    const last = v.bars.close[n - 1]!;
    const up = last >= v.bars.open[n - 1]!;
    const cd = v.meta.countdown ? countdownText(v.now() / 1000 + v.meta.gmtOffset, v.bars.time[n - 1]!, v.meta.tfSeconds) : null;
    s.pushTag(last, main, up ? theme.up : theme.down, formatPrice(last, main.digits), cd);
  }
  for (let k = 0; k < s.tagCount; k++) {
    const t = s.tags[k]!;
    const hgt = t.second ? AXIS_TAG_H2 : AXIS_TAG_H;
    const pane = t.pane;
    let y = v.yIn(pane, t.price) - hgt / 2;
    y = Math.max(pane.top, Math.min(pane.top + pane.h - hgt, y));
    ctx.fillStyle = t.color;
    ctx.fillRect(v.plotW, y, v.w - v.plotW, hgt);
    ctx.fillStyle = theme.bg;
    ctx.textAlign = "left";
    ctx.textBaseline = "middle";
    ctx.font = `600 11px ${CHART_FONT}`;
    ctx.fillText(t.text, v.plotW + 9, y + 10);
    if (t.second) {
      ctx.font = `10.5px ${CHART_FONT}`;
      ctx.globalAlpha = 0.8;
      ctx.fillText(t.second, v.plotW + 9, y + 25);
      ctx.globalAlpha = 1;
    }
  }
}
