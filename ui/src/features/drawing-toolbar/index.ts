// The drawing toolbar on the left of the workspace and the floating favourites bar.
import "./drawing-toolbar.css";
export { DrawingToolbar } from "./DrawingToolbar";
export { FavoritesBar } from "./FavoritesBar";
export { createFavorites, TOOL_KEYS, type Favorites } from "./groups";

