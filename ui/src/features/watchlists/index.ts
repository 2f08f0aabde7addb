// Watchlists: the shared model of lists, sections and labels, and the side panel "watch".
import "./watchlists.css";
import { lazy } from "solid-js";
// The panel is fetched when first shown, not with the window's start-up code.
export const WatchlistPanel = lazy(() => import("./WatchlistPanel").then((m) => ({ default: m.WatchlistPanel })));
export type { WatchlistPanelProps, WatchlistPanelState } from "./WatchlistPanel";
export {
  createWatchlistModel,
  colorLabels,
  itemKey,
  WATCHLISTS_KEY,
  LEGACY_WATCHLIST_KEY,
  type WatchlistModel,
  type WatchlistSet,
  type Watchlist,
  type WatchItem,
  type WatchSection,
  type WatchSort,
  type ColorId,
} from "./model";
