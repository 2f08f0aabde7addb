// The style bar over a selected drawing.
export { StyleBar } from "./StyleBar";
export { defaultFillAlpha } from "./fill";
