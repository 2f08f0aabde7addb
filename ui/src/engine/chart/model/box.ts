// The chart's size on screen: the canvas in CSS px, its pixel ratio and the price axis width,
// from which the plot's width and bottom follow.
import { AXIS_FIRST_W, TIME_AXIS_H } from "../view/kernels";

export class ChartBox {
  dpr = 1;
  w = 1;
  h = 1;
  axisW = AXIS_FIRST_W;

  get plotW(): number {
    return Math.max(1, this.w - this.axisW);
  }

  get plotBottom(): number {
    return Math.max(1, this.h - TIME_AXIS_H);
  }
}
