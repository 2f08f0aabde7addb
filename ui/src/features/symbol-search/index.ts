// Symbol search: find a symbol among the connected terminals' lists and open, compare or watch it.
import "./symbol-search.css";
export { SymbolSearchDialog, type SymbolSearchProps, type SymbolSearchState, type SymbolSearchWatchlist } from "./SymbolSearchDialog";
export { prepareSymbolSearch, rankSymbols, startableTerminals, symbolRank, type ResultRow } from "./search";
