// Where a tick of the newest bar can change the main canvas. A canvas repainted whole makes the
// page hand the whole chart to the compositor again, which without a graphics processor costs
// the page and the window far more than the painting itself; painting the same frame clipped to
// the few places a tick changes hands over only those. The places hold only while the frame's
// layout is that of the last paint: a price range, a scroll, an indicator value of an older bar
// or a volume scale that moved makes the next paint whole again.

import type { PaintFrame } from "../model/frame";
import { AXIS_TAG_H as TAG_H, AXIS_TAG_H2 as TAG_H2, referenceLines } from "../paint/main";
import { FrameKey } from "./drawing-layer";

/** Chart types whose newest bar paints only in its own column and the one before it. */
const LOCAL_TYPES = new Set(["candles", "hollow", "bars", "line", "area", "heikin", "baseline", "columns", "highlow", "hlcarea", "step", "volcandles"]);

/** Rows around a horizontal line that its stroke and anti-aliasing may touch (CSS px). */
const LINE_BAND = 3;

export class LiveDamage {
  private readonly key = new FrameKey();
  /** The newest bar and the indicators' newest values as last painted. */
  private readonly newest = new FrameKey();
  /** The price line's row as last painted, NaN when none. */
  private lineY = Number.NaN;

  /**
   * Fills `out` and `strips` with rectangles (x, y, w, h in device px) that hold every change of a
   * paint of `v` against the last painted frame, and says so; false when the paint must be whole.
   * `out` holds the places near the newest bar and the price axis, `strips` the rows of the price
   * line across the plot: the page takes a canvas's changes in one frame as the one rectangle
   * around them all, so the caller paints the strips in a frame of their own. Call once per paint
   * of the main canvas: `liveOnly` says only the newest bar or the clock changed since the last.
   */
  rects(v: PaintFrame, liveOnly: boolean, out: number[], strips: number[]): boolean {
    out.length = 0;
    strips.length = 0;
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
    const lastY = this.lineY;
    this.lineY = y;
    if (!same || !liveOnly || !pane || n === 0 || !LOCAL_TYPES.has(v.type) || v.compare.length > 0 || v.footprint || v.opts.profile) return false;

    const r = v.dpr;
    const W = Math.round(v.w * r);
    const H = Math.round(v.h * r);
    const axisX = Math.max(0, Math.floor((v.plotW - 1) * r));
    // The newest bar's column, with the one before it (a line's last segment, a merged column).
    if (!newestSame && v.last <= v.to + 1) {
      const x = Math.max(0, Math.floor((v.xOf(v.last - 1) - v.spacing) * r) - 2);
      if (x < axisX) out.push(x, 0, axisX - x, H);
    }
    if (newestSame) {
      // Only the clock turned: the countdown under the newest close's tag, drawn last over the
      // others, one line or two (it may have come or gone).
      const yc = v.yIn(pane, v.bars.close[n - 1]!);
      const tag = (hgt: number) => Math.max(pane.top, Math.min(pane.top + pane.h - hgt, yc - hgt / 2));
      const top = Math.max(0, Math.floor((Math.min(tag(TAG_H), tag(TAG_H2)) - 2) * r));
      const bottom = Math.min(H, Math.ceil((Math.max(tag(TAG_H) + TAG_H, tag(TAG_H2) + TAG_H2) + 2) * r));
      out.push(axisX, top, W - axisX, bottom - top);
    } else {
      // The price axis with its tags and the countdown.
      out.push(axisX, 0, W - axisX, H);
    }
    // The price line across the plot, where it was and where it is, when it moved.
    if (lastY !== y)
      for (const row of [lastY, y]) {
        if (Number.isNaN(row)) continue;
        const top = Math.max(0, Math.floor((row - LINE_BAND) * r));
        strips.push(0, top, axisX, Math.ceil(2 * LINE_BAND * r) + 1);
      }
    return true;
  }

  /** The next paint is whole. */
  reset(): void {
    this.key.reset();
    this.newest.reset();
  }
}
