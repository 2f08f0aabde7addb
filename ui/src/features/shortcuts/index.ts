// Keyboard shortcuts: the table drawn from the command registry and the dialog that shows it.
export { createShortcutsState, SHORTCUTS_DIALOG, type ShortcutsDeps, type ShortcutsState } from "./state";
export { shortcutTable, GENERAL_SECTION, type ShortcutSection } from "./table";
export { ShortcutsDialog } from "./ShortcutsDialog";
