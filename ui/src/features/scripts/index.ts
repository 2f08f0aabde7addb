// User scripts: the store, the examples and the worker runner.
export * from "./examples";
export * from "./store";
export * from "./runner";
export * from "./state";
export { ScriptError } from "../../engine/scripts/types";
export type * from "../../engine/scripts/types";
export * from "./chart";
export { installScriptsDialog, SCRIPTS_DIALOG, type ScriptsFlags } from "./install";
// Types only: the dialog's module loads when it opens.
export type { ScriptsDialogDeps, ScriptsDialogState } from "./ScriptsDialog";
export type { OptimiserViewProps } from "../../engine/scripts/optimiser";
