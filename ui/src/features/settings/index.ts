// The settings dialog and what it needs wired in.
import "./settings.css";
export { SettingsDialog, SETTINGS_TABS, openingTab, brickSize, chartLookChanged, PRECISION_CHOICES, type SettingsTabId } from "./SettingsDialog";
export { filterModels } from "./AiTab";
export { updateStatusText } from "./UpdatesTab";
export type * from "./deps";
export { SETTINGS_DIALOG, settingsDialog } from "./entry";
