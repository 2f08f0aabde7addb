// The horizontal axis: bar spacing and the fractional bar index at the plot's right edge, their
// targets while zoom and glide animate, fling velocity, and the visible range of the last frame.
// Times map to positions through bar indices, so anything anchored in time stays put as bars
// are prepended (the indices move with `shift`).
import {
  clampRight,
  DEFAULT_SPACING,
  indexAtX,
  LIVE_GAP,
  clamp,
  liveRight,
  SPACING_MAX,
  SPACING_MIN,
  visibleFrom,
  visibleTo,
  xOfIndex,
} from "../view/kernels";
import type { ChartBox } from "./box";

export class TimeScale {
  spacing = DEFAULT_SPACING;
  targetSpacing = DEFAULT_SPACING;
  zoomAnchor = 0;
  right = 0;
  targetRight: number | null = null;
  velocity = 0;
  samples: { x: number; t: number }[] = [];

  /** Visible bars of the current frame (from > to when none). */
  from = 0;
  to = -1;

  constructor(private readonly box: ChartBox) {}

  xOf(i: number): number {
    return xOfIndex(i, this.right, this.box.plotW, this.spacing);
  }

  indexAt(x: number): number {
    return indexAtX(x, this.right, this.box.plotW, this.spacing);
  }

  /** The right edge that shows the newest bar `last` with the live gap (or `rightBars` bars). */
  liveRight(last: number, rightBars: number): number {
    return liveRight(last, rightBars, this.spacing);
  }

  /** Moves the view by `count` bars, as when bars are put in front or the live edge advances. */
  shift(count: number): void {
    this.right += count;
    if (this.targetRight !== null) this.targetRight += count;
  }

  stopMotion(): void {
    this.targetRight = null;
    this.velocity = 0;
  }

  /** The spacing that fits `bars` bars on the plot with the live gap. */
  fitSpacing(bars: number): number {
    return clamp((this.box.plotW - LIVE_GAP) / bars, SPACING_MIN, SPACING_MAX);
  }

  /** Zooms towards `px` per bar about the right edge of the plot. */
  zoomToward(px: number): void {
    this.targetSpacing = clamp(px, SPACING_MIN, SPACING_MAX);
    this.zoomAnchor = this.box.plotW;
  }

  /** One step of fling, zoom and glide. True while anything still moves. */
  step(dt: number, dragging: boolean, reducedMotion: boolean): boolean {
    if (reducedMotion) {
      this.velocity = 0;
      if (this.targetSpacing !== this.spacing) this.zoomTo(this.targetSpacing);
      if (this.targetRight !== null) {
        this.right = this.targetRight;
        this.targetRight = null;
      }
    }
    if (this.velocity !== 0 && !dragging) {
      this.right -= (this.velocity * dt) / this.spacing;
      this.velocity *= Math.exp(-dt / 260);
      if (Math.abs(this.velocity) < 0.02) this.velocity = 0;
    }
    if (Math.abs(this.targetSpacing - this.spacing) > 0.001) {
      let next = this.spacing + (this.targetSpacing - this.spacing) * (1 - Math.exp(-dt / 55));
      if (Math.abs(this.targetSpacing - next) < 0.01) next = this.targetSpacing;
      this.zoomTo(next);
    } else this.spacing = this.targetSpacing;
    if (this.targetRight !== null) {
      const gap = this.targetRight - this.right;
      if (Math.abs(gap) * this.spacing < 0.5) {
        this.right = this.targetRight;
        this.targetRight = null;
      } else this.right += gap * (1 - Math.exp(-dt / 70));
    }
    return (this.velocity !== 0 && !dragging) || this.targetSpacing !== this.spacing || this.targetRight !== null;
  }

  /** Changes the spacing keeping the bar under `zoomAnchor` in place. */
  private zoomTo(spacing: number): void {
    const anchor = this.indexAt(this.zoomAnchor);
    this.spacing = spacing;
    this.right = anchor + (this.box.plotW - this.zoomAnchor) / spacing;
  }

  /** With v visible bars the right edge stays between min(last, 0.15 v) and last + 0.85 v. */
  clampTo(last: number): void {
    const v = this.box.plotW / this.spacing;
    const r = clampRight(this.right, last, v);
    if (r !== this.right) {
      this.right = r;
      this.stopMotion();
    }
  }

  updateVisible(last: number): void {
    this.from = visibleFrom(this.right, this.box.plotW, this.spacing);
    this.to = visibleTo(this.right, last);
  }
}
