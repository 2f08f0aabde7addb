// Watchlists: the shared model of lists, sections and labels, and the side panel "watch".
import "./watchlists.css";
export { WatchlistPanel, type WatchlistPanelProps, type WatchlistPanelState } from "./WatchlistPanel";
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
