// The style bar over a selected drawing and the actions it shares with the drawing's settings
// dialog. The dialog (./DrawingSettingsDialog) is not exported here: the window loads it apart
// from its start-up script, when a drawing's settings are first opened.
export { StyleBar } from "./StyleBar";
export { defaultFillAlpha } from "./fill";
export { createDrawingActions, type DrawingActions } from "./actions";
