// The objects panel: the indicators and drawings of the active chart.
import { createComponent, lazy } from "solid-js";
import type { PanelRegistry } from "../../kit/panels";
import type { ObjectsPanelProps } from "./ObjectsPanel";

export type { ObjectsPanelProps } from "./ObjectsPanel";

/** The panel's code is fetched when it first opens (or once the window is idle), not with the start. */
export const ObjectsPanel = lazy(() => import("./ObjectsPanel").then((m) => ({ default: m.ObjectsPanel })));

/** Adds the panel to the window's panel rail. */
export function registerObjectsPanel(panels: PanelRegistry, props: ObjectsPanelProps): () => void {
  return panels.add({ id: "objects", title: "Objects", icon: "objects", render: () => createComponent(ObjectsPanel, props) });
}
