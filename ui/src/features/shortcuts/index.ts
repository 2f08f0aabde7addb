// Keyboard shortcuts: the table of keys and the dialog that shows it.
export { createShortcutsState, SHORTCUTS_DIALOG, type ShortcutsDeps, type ShortcutsState } from "./state";
export { SHORTCUT_TABLE, type ShortcutSection } from "./table";
export { ShortcutsDialog } from "./ShortcutsDialog";
