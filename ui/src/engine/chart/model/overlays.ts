// What is drawn over the bars, each anchored in time or price: trade markers, compared series,
// calendar events on the time axis, the watermark and logo, trade lines, the ghost time of a
// linked chart and extra price tags.
import type { AxisEvent, ChartMarker, CompareSeries, TradeLine } from "../view/types";

export class ChartOverlays {
  markers: ChartMarker[] = [];
  compare: CompareSeries[] = [];
  events: AxisEvent[] = [];
  watermark: { title: string; subtitle: string } | null = null;
  logo: CanvasImageSource | null = null;
  tradeLines: TradeLine[] = [];
  pendingTradeLines: TradeLine[] | null = null;
  /** Id of the trade line being dragged, or null; set by pointer handling. */
  tradeLineDrag: string | null = null;
  ghostTime: number | null = null;
  /** Extra price tags on the axis (alert lines and the like), each with a second line. */
  referenceLines: { price: number; label: string }[] = [];

  /** Held back while a trade line is dragged; `applyPendingTradeLines` applies it when let go. */
  setTradeLines(list: TradeLine[]): void {
    if (this.tradeLineDrag !== null) this.pendingTradeLines = list;
    else {
      this.tradeLines = list;
      this.pendingTradeLines = null;
    }
  }

  /** Called when a dragged trade line is let go. */
  applyPendingTradeLines(): void {
    this.tradeLineDrag = null;
    if (this.pendingTradeLines) this.setTradeLines(this.pendingTradeLines);
  }
}
