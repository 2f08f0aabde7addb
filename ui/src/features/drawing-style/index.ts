// The style bar over a selected drawing.
export { StyleBar, type DrawingAlertButton } from "./StyleBar";
export { DrawingSettingsDialog } from "./DrawingSettingsDialog";
export { defaultFillAlpha } from "./fill";
