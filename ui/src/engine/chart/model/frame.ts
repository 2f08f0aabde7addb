// What one paint pass reads. The model fills it in place before each pass (nothing allocated
// per frame): the numbers of this frame's layout and references to the data to draw. Renderers
// read it and never see the model, the DOM or a signal.
import { DEFAULT_DATE_LOOK, type DateLook } from "../../../base/format";
import { BarBuffer } from "../../bars";
import { defaultChartOptions, type AxisEvent, type ChartMarker, type ChartMeta, type ChartOptions, type ChartType, type CompareSeries, type FootprintData, type IndicatorRun, type TradeLine, type ViewPane } from "../view/types";
import { indexAtX, indexOfTime, priceIn, timeOfIndex, xOfIndex, yIn } from "../view/kernels";
import type { PriceColumns } from "./series";

export class PaintFrame {
  dpr = 1;
  w = 1;
  h = 1;
  plotW = 1;
  plotBottom = 1;
  /** Visible bars (from > to when none) and the newest bar's index. */
  from = 0;
  to = -1;
  last = -1;
  spacing = 0;
  right = 0;

  bars = new BarBuffer();
  /** The price pane's columns: the bars, or their Heikin-Ashi values. */
  cols: PriceColumns = this.bars;
  type: ChartType = "candles";
  runs: readonly IndicatorRun[] = [];
  footprint: FootprintData | null = null;
  panes: readonly ViewPane[] = [];
  opts: Readonly<ChartOptions> = defaultChartOptions();
  meta: ChartMeta = { digits: 2, tfSeconds: 60, gmtOffset: 0, countdown: true, shift: () => 0 };
  dateLook: Readonly<DateLook> = DEFAULT_DATE_LOOK;
  now: () => number = () => Date.now();

  markers: readonly ChartMarker[] = [];
  compare: readonly CompareSeries[] = [];
  events: readonly AxisEvent[] = [];
  watermark: { title: string; subtitle: string } | null = null;
  logo: CanvasImageSource | null = null;
  tradeLines: readonly TradeLine[] = [];
  /** Prices of the shown horizontal-line, horizontal-ray and cross drawings, tagged on the price axis. */
  drawingTags: readonly { price: number; color: string }[] = [];
  ghostTime: number | null = null;
  referenceLines: readonly { price: number; label: string }[] = [];

  mouse: { x: number; y: number } | null = null;
  pickMode = false;

  xOf(i: number): number {
    return xOfIndex(i, this.right, this.plotW, this.spacing);
  }

  indexAt(x: number): number {
    return indexAtX(x, this.right, this.plotW, this.spacing);
  }

  /** Log maps apply to the price pane only. */
  yIn(pane: ViewPane, price: number): number {
    return yIn(pane, price, this.opts.logScale && pane === this.panes[0]);
  }

  priceIn(pane: ViewPane, y: number): number {
    return priceIn(pane, y, this.opts.logScale && pane === this.panes[0]);
  }

  paneAt(y: number): ViewPane | null {
    for (const p of this.panes) if (y >= p.top && y < p.top + p.h) return p;
    return null;
  }

  indexOfTime(t: number): number {
    return indexOfTime(this.bars.time, this.bars.length, this.meta.tfSeconds, t);
  }

  timeOfIndex(i: number): number {
    return timeOfIndex(this.bars.time, this.bars.length, this.meta.tfSeconds, i);
  }
}
