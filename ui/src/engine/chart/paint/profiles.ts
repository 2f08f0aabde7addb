// Renderers of price profiles: the session profiles of the TPO and session-volume types, and
// the footprint cells. Both read the view only and paint in device pixels.

import { DAY_SECONDS, civilFromDays } from "../../../base/format";
import { CHART_FONT as FONT, valueArea } from "../view/kernels";
import type { PaintFrame } from "../model/frame";
import { rgba, type ChartTheme } from "../theme";

const MAX_ROWS = 72;
const WIDEN_LIMIT = 3000;

export class ProfileScratch {
  rows = new Float64Array(MAX_ROWS);
  area = new Int32Array(2);
}

/** A profile covers a day, or a calendar month on bars of a day or longer. */
function profileKey(t: number, monthly: boolean): number {
  const day = Math.floor(t / DAY_SECONDS);
  if (!monthly) return day;
  const { year, month } = civilFromDays(day);
  return year * 12 + month;
}

export function drawSessions(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme, tpo: boolean, s: ProfileScratch): void {
  if (v.from > v.to) return;
  const pane = v.panes[0]!;
  const r = v.dpr;
  const bars = v.bars;
  const monthly = v.meta.tfSeconds >= DAY_SECONDS;
  const key = (i: number) => profileKey(bars.time[i]!, monthly);
  // Widen the visible range to whole profiles, bounded on each side.
  let a = v.from;
  const aStop = Math.max(0, v.from - WIDEN_LIMIT);
  while (a > aStop && key(a - 1) === key(v.from)) a--;
  let b = v.to;
  const bStop = Math.min(v.last, v.to + WIDEN_LIMIT);
  while (b < bStop && key(b + 1) === key(v.to)) b++;

  const rows = s.rows;
  let i = a;
  while (i <= b) {
    const k = key(i);
    let j = i;
    let high = -Infinity;
    let low = Infinity;
    while (j <= b && key(j) === k) {
      if (bars.high[j]! > high) high = bars.high[j]!;
      if (bars.low[j]! < low) low = bars.low[j]!;
      j++;
    }
    const first = i;
    const lastBar = j - 1;
    i = j;
    if (!(high > low)) continue;
    const heightPx = v.yIn(pane, low) - v.yIn(pane, high);
    const n = Math.max(6, Math.min(MAX_ROWS, Math.round(heightPx / (tpo ? 7 : 5))));
    const size = (high - low) / n;
    rows.fill(0, 0, n);
    for (let q = first; q <= lastBar; q++) {
      const lo = Math.max(0, Math.min(n - 1, Math.floor((bars.low[q]! - low) / size)));
      const hi = Math.max(0, Math.min(n - 1, Math.floor((bars.high[q]! - low) / size)));
      const add = tpo ? 1 : (bars.volume[q]! || 1) / (hi - lo + 1);
      for (let row = lo; row <= hi; row++) rows[row] += add;
    }
    const poc = valueArea(rows, n, s.area);
    const full = rows[poc]!;
    const left = v.xOf(first) - v.spacing / 2;
    const longest = (lastBar - first + 1) * v.spacing * (tpo ? 0.94 : 0.5);
    const rowPx = heightPx / n;
    const gap = rowPx * r > 3 ? 1 : 0;
    for (let part = 0; part < 3; part++) {
      ctx.beginPath();
      for (let row = 0; row < n; row++) {
        const isPoc = row === poc;
        const inArea = row >= s.area[0]! && row <= s.area[1]!;
        if ((part === 0) !== isPoc || (part === 1 && !inArea) || (part === 2 && inArea)) continue;
        const yTop = Math.round(v.yIn(pane, low + (row + 1) * size) * r);
        const yBot = Math.round(v.yIn(pane, low + row * size) * r);
        const len = Math.max(1, Math.round((rows[row]! / full) * longest * r));
        ctx.rect(Math.round(left * r), yTop, len, Math.max(1, yBot - yTop - gap));
      }
      ctx.fillStyle =
        part === 0 ? rgba(theme.warn, 0.85) : part === 1 ? rgba(theme.accent, tpo ? 0.62 : 0.4) : rgba(theme.accent, tpo ? 0.3 : 0.18);
      ctx.fill();
    }
    const lw = Math.max(1, Math.floor(r));
    ctx.fillStyle = rgba(theme.text, 0.35);
    const yh = Math.round(v.yIn(pane, high) * r);
    ctx.fillRect(Math.round(left * r), yh, lw, Math.round(v.yIn(pane, low) * r) - yh);
  }
}

export function drawFootprint(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme): void {
  const fp = v.footprint;
  if (!fp || v.spacing < 40 || !(fp.step > 0) || v.from > v.to) return;
  const pane = v.panes[0]!;
  const r = v.dpr;
  const w = Math.max(8, 0.9 * v.spacing);
  for (let i = v.from; i <= v.to; i++) {
    const cells = fp.bars.get(v.bars.time[i]!);
    if (!cells || cells.length === 0) continue;
    let fullest = 0;
    for (const c of cells) fullest = Math.max(fullest, c.buy + c.sell);
    const x = v.xOf(i) - w / 2;
    for (const c of cells) {
      const yTop = v.yIn(pane, c.price + fp.step);
      const h = v.yIn(pane, c.price) - yTop - 1 / r;
      ctx.fillStyle = rgba(theme.bg, 0.86);
      ctx.fillRect(x * r, yTop * r, w * r, h * r);
      ctx.fillStyle = rgba(c.buy >= c.sell ? theme.up : theme.down, 0.1 + (0.5 * (c.buy + c.sell)) / (fullest || 1));
      ctx.fillRect(x * r, yTop * r, w * r, h * r);
      if (h >= 8) {
        const size = Math.max(7, Math.min(10.5, 0.78 * h));
        ctx.font = `${size * r}px ${FONT}`;
        ctx.fillStyle = theme.textStrong;
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillText(`${c.sell} x ${c.buy}`, (x + w / 2) * r, (yTop + h / 2) * r);
      }
    }
  }
}
