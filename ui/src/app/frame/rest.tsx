// The bars around the charts: the tab bar, the top bar, the drawing toolbars, the rail, the
// bottom bar, and the dialogs reached from them. The frame builds them only once the first
// charts have painted, so their code comes apart from the code those charts need: fetched
// beside it (the page's HTML names this file too) and run when the frame first asks for it.
export { TabBar } from "./TabBar";
export { TopBar } from "./TopBar";
export { PanelRail } from "./PanelRail";
export { DrawingToolbar, FavoritesBar } from "../../features/drawing-toolbar";
export { StyleBar } from "../../features/drawing-style";
export { BottomBar, IntervalDialog } from "../../features/time-controls";
export { AboutDialog } from "../../kit";
