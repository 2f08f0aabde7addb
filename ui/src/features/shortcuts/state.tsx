// The shortcuts feature: a dialog listing the keyboard shortcuts, and the command that opens it.
import type { DialogHostState } from "../../kit/dialogs";
import type { CommandRegistry } from "../../kit/registry";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { SHORTCUT_TABLE } from "./table";

export const SHORTCUTS_DIALOG = "shortcuts";

export interface ShortcutsDeps {
  commands: CommandRegistry;
  dialogs: DialogHostState;
}

export function createShortcutsState(deps: ShortcutsDeps) {
  const table = () => SHORTCUT_TABLE;
  return {
    table,
    /** Adds the dialog and its command; returns the function that takes them out again. */
    install(): () => void {
      const removeDialog = deps.dialogs.dialogs.add({
        id: SHORTCUTS_DIALOG,
        render: (close) => <ShortcutsDialog table={table} onClose={close} />,
      });
      const removeCommand = deps.commands.add({
        id: "shortcuts.show",
        title: "Keyboard shortcuts",
        keys: "",
        run: () => void deps.dialogs.open(SHORTCUTS_DIALOG),
      });
      return () => {
        removeCommand();
        removeDialog();
      };
    },
  };
}

export type ShortcutsState = ReturnType<typeof createShortcutsState>;
