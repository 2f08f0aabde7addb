// The style bar over a selected drawing, its settings dialog and the actions both share.
export { StyleBar } from "./StyleBar";
export { DrawingSettingsDialog } from "./DrawingSettingsDialog";
export { defaultFillAlpha } from "./fill";
export { createDrawingActions, type DrawingActions } from "./actions";
