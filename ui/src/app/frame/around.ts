// The bars around the charts: the tab bar, top bar, drawing toolbar, favourites bar, bottom bar and
// panel rail. None of them is on screen until the first charts have painted (stand-ins of their
// size hold their place), so their code is a file of its own, fetched beside the start and run
// once the first candles are out rather than parsed and run before them.
export { TabBar } from "./TabBar";
export { TopBar } from "./TopBar";
export { PanelRail } from "./PanelRail";
export { DrawingToolbar } from "../../features/drawing-toolbar/DrawingToolbar";
export { FavoritesBar } from "../../features/drawing-toolbar/FavoritesBar";
export { BottomBar } from "../../features/time-controls/BottomBar";
