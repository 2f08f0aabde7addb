// The style bar over a selected drawing.
export { StyleBar, defaultFillAlpha } from "./StyleBar";
