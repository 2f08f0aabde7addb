// The objects panel: the indicators and drawings of the active chart.
export { ObjectsPanel, registerObjectsPanel, topmostFirst, type ObjectsPanelProps } from "./ObjectsPanel";
