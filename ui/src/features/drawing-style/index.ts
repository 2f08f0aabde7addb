// The style bar over a selected drawing.
export { StyleBar } from "./StyleBar";
export { DrawingSettingsDialog } from "./DrawingSettingsDialog";
export { defaultFillAlpha } from "./fill";
