// Where a tick of the newest bar can change the main canvas. A canvas repainted whole makes the
// page hand the whole chart to the compositor again, which without a graphics processor costs
// the page and the window far more than the painting itself; painting the same frame clipped to
// the few places a tick changes hands over only those. The places hold only while the frame's
// layout is that of the last paint: a price range, a scroll, an indicator value of an older bar
// or a volume scale that moved makes the next paint whole again.

import type { PaintFrame } from "../model/frame";
import { AXIS_TAG_H as TAG_H, AXIS_TAG_H2 as TAG_H2, referenceLines } from "../paint/main";
import { VOLUME_SHARE } from "../paint/bars";
import { FrameKey } from "./drawing-layer";
import { barGeometry, type BarGeometry } from "./kernels";
import { runIsOff, type ViewPane } from "./types";

/** Chart types whose newest bar paints only in its own column and the one before it. */
const LOCAL_TYPES = new Set(["candles", "hollow", "bars", "line", "area", "heikin", "baseline", "columns", "highlow", "hlcarea", "step", "volcandles"]);

/** Chart types that fill from the newest values down to the pane's foot or to a base line. */
const FILL_TYPES = new Set(["area", "baseline", "columns", "hlcarea"]);

/** Rows around a horizontal line that its stroke and anti-aliasing may touch (CSS px). */
const LINE_BAND = 3;

/** Rows beyond a value's own that its stroke, wick, dot or anti-aliasing may touch (CSS px). */
const VALUE_BAND = 4;

/** Unchanged rows (CSS px) between two bands below which one rectangle takes both. */
const BAND_GAP = 12;

/** Most bands of rows a tick's column and axis are copied in. */
const BAND_MOST = 4;

/**
 * Joins bands of rows (start, end pairs in any order, ends excluded) in place: sorted, those that
 * overlap or lie fewer than `gap` rows apart joined, and while there are more than `most` the two
 * nearest joined. Each band is a rectangle the page hands the window on its own, and past ten of
 * them in a frame it hands over the one around them all.
 */
export function joinBands(bands: number[], gap: number, most: number): number[] {
  const pairs: [number, number][] = [];
  for (let i = 0; i + 1 < bands.length; i += 2) if (bands[i + 1]! > bands[i]!) pairs.push([bands[i]!, bands[i + 1]!]);
  pairs.sort((a, b) => a[0] - b[0]);
  bands.length = 0;
  for (const [a, b] of pairs) {
    const n = bands.length;
    if (n > 0 && a - bands[n - 1]! < gap) bands[n - 1] = Math.max(bands[n - 1]!, b);
    else bands.push(a, b);
  }
  while (bands.length > 2 * Math.max(1, most)) {
    let join = 0;
    for (let i = 2; i + 2 < bands.length; i += 2) if (bands[i + 2]! - bands[i + 1]! < bands[join + 2]! - bands[join + 1]!) join = i;
    bands.splice(join + 1, 2);
  }
  return bands;
}

export class LiveDamage {
  private readonly key = new FrameKey();
  /** The newest bar and the indicators' newest values as last painted. */
  private readonly newest = new FrameKey();
  /** The price line's row as last painted, NaN when none, and whether it was painted rising. */
  private lineY = Number.NaN;
  /** The last `rects` found only the countdown changed (the newest bar and the price line as painted). */
  clockOnly = false;
  private lineUp = true;
  /** The newest bar's volume as last painted. */
  private volume = Number.NaN;
  /**
   * Rows (start, end pairs in CSS px) of the newest bar's column and the price axis that hold
   * everything painted from the newest bar, in the last paint and in this one (null: all rows).
   */
  private rowsWere: number[] | null = null;
  private readonly rowsA: number[] = [];
  private readonly rowsB: number[] = [];
  private readonly geom: BarGeometry = { d: 0, f: 0, p: 0, m: 0, dense: false };

  /**
   * Fills `out` and `strips` with rectangles (x, y, w, h in device px) that hold every change of a
   * paint of `v` against the last painted frame, and says so; false when the paint must be whole.
   * `out` holds the places near the newest bar and the price axis, `strips` the rows of the price
   * line across the plot: the page takes a canvas's changes in one frame as the one rectangle
   * around them all, so the caller paints the strips in a frame of their own. Call once per paint
   * of the main canvas: `liveOnly` says only the newest bar or the clock changed since the last.
   * `clockOnly` then tells whether the newest bar was the same and only the countdown turned.
   */
  rects(v: PaintFrame, liveOnly: boolean, out: number[], strips: number[]): boolean {
    out.length = 0;
    strips.length = 0;
    this.clockOnly = false;
    const k = this.key;
    k.begin();
    k.add(v.w);
    k.add(v.h);
    k.add(v.dpr);
    k.add(v.plotW);
    k.add(v.plotBottom);
    k.add(v.from);
    k.add(v.to);
    k.add(v.last);
    k.add(v.bars.length);
    k.add(v.spacing);
    k.add(v.right);
    k.add(v.type);
    k.add(v.panes.length);
    for (const p of v.panes) {
      k.add(p.top);
      k.add(p.h);
      k.add(p.scale.min);
      k.add(p.scale.max);
    }
    // Values of the bars before the newest: an indicator may redraw older values with a tick.
    const a = Math.max(0, v.from - 1);
    const b = Math.min(v.last - 1, v.to);
    k.add(v.runs.length);
    for (const run of v.runs) {
      for (const out of run.out) {
        let sum = 0;
        let nan = 0;
        for (let i = a; i <= b; i++) {
          const x = out[i]!;
          if (Number.isNaN(x)) nan++;
          else sum += x * ((i % 7) + 1);
        }
        k.add(sum);
        k.add(nan);
      }
    }
    // The volume bars are scaled by the largest volume in view; the high and low marks by the
    // extremes in view.
    let vmax = 0;
    const vol = v.bars.volume;
    for (let i = v.from; i <= v.to; i++) if (vol[i]! > vmax) vmax = vol[i]!;
    k.add(vmax);
    for (const ref of referenceLines(v)) k.add(ref.price);
    k.add(v.compare.length);
    k.add(v.footprint);
    k.add(v.opts.profile);
    const same = k.same();

    const pane = v.panes[0];
    const n = v.bars.length;
    // The newest bar's column changes only with the newest bar (the countdown alone leaves it).
    const nk = this.newest;
    nk.begin();
    if (n > 0) {
      const bars = v.bars;
      nk.add(bars.time[n - 1]);
      nk.add(bars.open[n - 1]);
      nk.add(bars.high[n - 1]);
      nk.add(bars.low[n - 1]);
      nk.add(bars.close[n - 1]);
      nk.add(bars.volume[n - 1]);
      for (const run of v.runs) for (const out of run.out) nk.add(out[n - 1]);
    }
    const newestSame = nk.same();
    const y = pane && n > 0 && v.opts.priceLine ? Math.round(v.yIn(pane, v.bars.close[n - 1]!)) + 0.5 : Number.NaN;
    const up = n > 0 && v.bars.close[n - 1]! >= v.bars.open[n - 1]!;
    const lastY = this.lineY;
    const lastUp = this.lineUp;
    this.lineY = y;
    this.lineUp = up;
    const rowsWere = this.rowsWere;
    // The newest volume bar changes with its volume and its colour (the scale is in the key).
    const volume = n > 0 ? v.bars.volume[n - 1]! : Number.NaN;
    const volumeMoved = volume !== this.volume || up !== lastUp;
    this.volume = volume;
    const rowsNow = this.newestRows(v, rowsWere === this.rowsA ? this.rowsB : this.rowsA, volumeMoved ? vmax : 0);
    this.rowsWere = rowsNow;
    if (!same || !liveOnly || !pane || n === 0 || !LOCAL_TYPES.has(v.type) || v.compare.length > 0 || v.footprint || v.opts.profile) return false;

    const r = v.dpr;
    const W = Math.round(v.w * r);
    const H = Math.round(v.h * r);
    const axisX = Math.max(0, Math.floor((v.plotW - 1) * r));
    // The newest bar's column, with the one before it (a line's last segment, a merged column),
    // and the price axis beside it: only in the rows that hold what the newest bar paints, where
    // it was and where it is (a tick moves the close, the wick, the tags and the last values;
    // every row handed over costs the page and the window).
    if (!newestSame) {
      let x = axisX;
      if (v.last <= v.to + 1) x = Math.min(axisX, Math.max(0, Math.floor((v.xOf(v.last - 1) - v.spacing) * r) - 2));
      if (!rowsWere || !rowsNow) {
        if (x < axisX) out.push(x, 0, axisX - x, H);
        out.push(axisX, 0, W - axisX, H);
      } else {
        const bands = this.bandScratch;
        bands.length = 0;
        for (const b of rowsWere) bands.push(b);
        for (const b of rowsNow) bands.push(b);
        joinBands(bands, BAND_GAP, BAND_MOST);
        for (let i = 0; i < bands.length; i += 2) {
          const top = Math.max(0, Math.floor(bands[i]! * r));
          const bottom = Math.min(H, Math.ceil(bands[i + 1]! * r));
          if (bottom > top) out.push(x, top, W - x, bottom - top);
        }
      }
    } else {
      // Only the clock turned: the countdown under the newest close's tag, drawn last over the
      // others, one line or two (it may have come or gone).
      const yc = v.yIn(pane, v.bars.close[n - 1]!);
      const tag = (hgt: number) => Math.max(pane.top, Math.min(pane.top + pane.h - hgt, yc - hgt / 2));
      const top = Math.max(0, Math.floor((Math.min(tag(TAG_H), tag(TAG_H2)) - 2) * r));
      const bottom = Math.min(H, Math.ceil((Math.max(tag(TAG_H) + TAG_H, tag(TAG_H2) + TAG_H2) + 2) * r));
      out.push(axisX, top, W - axisX, bottom - top);
      this.clockOnly = Object.is(lastY, y) && lastUp === up;
    }
    // The price line across the plot, where it was and where it is, when it moved or turned colour.
    if (lastY !== y || lastUp !== up) {
      const rows = this.bandScratch;
      rows.length = 0;
      for (const row of [lastY, y]) if (!Number.isNaN(row)) rows.push(row - LINE_BAND, row + LINE_BAND + 1);
      // One strip where the two rows lie close: each is a rectangle of the page's ten.
      joinBands(rows, BAND_GAP, 2);
      for (let i = 0; i < rows.length; i += 2) {
        const top = Math.max(0, Math.floor(rows[i]! * r));
        strips.push(0, top, axisX, Math.min(H, Math.ceil(rows[i + 1]! * r)) - top);
      }
    }
    return true;
  }

  private readonly bandScratch: number[] = [];

  /**
   * Fills `out` with the rows (start, end pairs in CSS px) of the newest bar's column and the
   * price axis that hold everything `v` paints from the newest bar, and returns it; null when
   * they cannot be bounded so (every row then counts). The volume bar's rows count only when it
   * moved (`volumeMax`, the largest volume in view, is then above 0): unchanged, it paints the
   * same pixels.
   */
  private newestRows(v: PaintFrame, out: number[], volumeMax: number): number[] | null {
    out.length = 0;
    const main = v.panes[0];
    const n = v.bars.length;
    const last = v.last;
    if (!main || n < 1 || last !== n - 1) return null;
    // Merged columns of dense bars reach back to older bars' opens.
    if (barGeometry(v.spacing, v.dpr, this.geom).dense) return null;
    const band = (pane: ViewPane, a: number, b: number) => {
      const top = pane.top;
      const foot = pane.top + pane.h;
      const y0 = Math.max(top, Math.min(a, b) - VALUE_BAND);
      const y1 = Math.min(foot, Math.max(a, b) + VALUE_BAND);
      if (y1 > y0) out.push(y0, y1);
    };
    const whole = (pane: ViewPane) => out.push(pane.top, pane.top + pane.h);
    if (FILL_TYPES.has(v.type)) whole(main);
    else {
      const c = v.cols;
      let lo = Infinity;
      let hi = -Infinity;
      for (const p of [c.open[last]!, c.high[last]!, c.low[last]!, c.close[last]!, last > 0 ? c.close[last - 1]! : Number.NaN]) {
        if (!Number.isFinite(p)) continue;
        const y = v.yIn(main, p);
        lo = Math.min(lo, y);
        hi = Math.max(hi, y);
      }
      if (hi >= lo) band(main, lo, hi);
    }
    if (v.opts.volume && volumeMax > 0) {
      const foot = main.top + main.h;
      out.push(foot - (VOLUME_SHARE * main.h * v.bars.volume[last]!) / volumeMax - VALUE_BAND, foot);
    }
    // The close's tag, one line or two, kept inside its pane as it is painted.
    const yc = v.yIn(main, v.bars.close[last]!);
    const tag = (hgt: number) => Math.max(main.top, Math.min(main.top + main.h - hgt, yc - hgt / 2));
    out.push(Math.min(tag(TAG_H), tag(TAG_H2)) - 2, Math.max(tag(TAG_H) + TAG_H, tag(TAG_H2) + TAG_H2) + 2);
    const tf = v.meta.tfSeconds;
    for (const run of v.runs) {
      if (runIsOff(run, tf)) continue;
      const shifts = run.def.shifts?.(run.inst.params);
      // A value drawn back among older bars changes outside the column.
      if (shifts?.some((s) => s < 0)) return null;
      const pane = run.def.overlay ? main : v.panes.find((p) => p.run === run);
      if (!pane) continue;
      // The last segment of each output (and the shading between two), a histogram's bar from
      // zero; in an indicator's own pane the tag of each last value too.
      let lo = Infinity;
      let hi = -Infinity;
      const at = (price: number) => {
        const y = v.yIn(pane, price);
        lo = Math.min(lo, y);
        hi = Math.max(hi, y);
      };
      for (let o = 0; o < run.out.length; o++) {
        const kind = run.inst.style?.outputs?.[o]?.kind ?? run.def.outputs[o]?.kind ?? "line";
        if (kind === "area") {
          lo = -Infinity;
          break;
        }
        const s = run.out[o]!;
        for (const i of [last - 1, last]) {
          const j = i - (shifts?.[o] ?? 0);
          const val = j >= 0 && j < s.length ? s[j]! : Number.NaN;
          if (!Number.isFinite(val)) continue;
          at(val);
          if (kind === "hist") at(0);
          if (i === last && pane !== main) {
            const y = Math.max(pane.top, Math.min(pane.top + pane.h - TAG_H, v.yIn(pane, val) - TAG_H / 2));
            out.push(y - 2, y + TAG_H + 2);
          }
        }
      }
      if (lo === -Infinity) whole(pane);
      else if (hi >= lo) band(pane, lo, hi);
    }
    return out;
  }

  /** The next paint is whole. */
  reset(): void {
    this.key.reset();
    this.newest.reset();
    this.rowsWere = null;
  }
}
