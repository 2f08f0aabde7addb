// Puts the scripts dialog in the window's dialog host, opened by the app state's flag. The
// dialog's module, with the code editor, loads when the dialog first opens.

import { lazy } from "solid-js";
import type { AppState } from "../../engine/workspace/types";
import { followDialogFlag, type DialogHostState } from "../../kit/dialogs";
import type { CommandRegistry } from "../../kit/registry";
import type { ScriptsDialogDeps } from "./ScriptsDialog";

export const SCRIPTS_DIALOG = "scripts";

const LazyScriptsDialog = lazy(() => import("./ScriptsDialog").then((m) => ({ default: m.ScriptsDialog })));

export type ScriptsFlags = Pick<AppState, "scriptsDialogOpen" | "setScriptsDialogOpen">;

/** Adds the dialog and its command; the returned function takes them away again. */
export function installScriptsDialog(deps: ScriptsDialogDeps & { flags: ScriptsFlags }, dialogs: DialogHostState, commands: CommandRegistry): () => void {
  const f = deps.flags;
  const removals = [
    dialogs.dialogs.add({ id: SCRIPTS_DIALOG, render: (close) => <LazyScriptsDialog deps={deps} onClose={close} /> }),
    commands.add({ id: "scripts.open", title: "Scripts", keys: "", section: "Chart", run: () => f.setScriptsDialogOpen(true) }),
  ];
  const dispose = followDialogFlag(dialogs, SCRIPTS_DIALOG, f.scriptsDialogOpen, () => f.setScriptsDialogOpen(false));
  return () => {
    dispose();
    removals.forEach((r) => r());
  };
}
