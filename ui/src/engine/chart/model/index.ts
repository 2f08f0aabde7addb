// The chart model: its pieces and the frame the renderers read.
export { ChartBox } from "./box";
export { TimeScale } from "./time-scale";
export { PriceScales, levelsOf, autoScale } from "./price-scales";
export { ChartSeries, type PriceColumns } from "./series";
export { ChartOverlays } from "./overlays";
export { PaintFrame } from "./frame";
export { ChartModel, type MeasureText, type ShownRange } from "./model";
