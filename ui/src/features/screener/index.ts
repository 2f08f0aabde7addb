// The market screener: scans the followed symbols' latest bars and lists their figures.
import "./screener.css";
export { ScreenerDialog, SCAN_TIMEFRAMES, type ScreenerDialogProps, type ScreenerState } from "./ScreenerDialog";
export { scanMetrics, screenerPresets, screenerColumns, type ScreenerRow, type ScanMetrics } from "./metrics";
export { runScan, SCAN_BARS, SCAN_LOADERS, type ScanDeps, type ScanProgress } from "./scan";
