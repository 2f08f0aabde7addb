// The style bar over a selected drawing and the actions it shares with the drawing's settings
// dialog. The dialog (./DrawingSettingsDialog) is not exported here: the window loads it apart
// from its start-up script, when a drawing's settings are first opened. The style bar shows only
// with a drawing selected, so it too is fetched when first shown (or once the window is idle);
// its sheet, which the dialog shares, stays with the start.
import "./drawing-style.css";
import { lazy } from "solid-js";
export const StyleBar = lazy(() => import("./StyleBar").then((m) => ({ default: m.StyleBar })));
export { defaultFillAlpha } from "./fill";
export { createDrawingActions, type DrawingActions } from "./actions";
