import type { CommandRegistry } from "../../kit/registry";
import type { DialogHostState } from "../../kit/dialogs";
import type { IndicatorDef } from "../../engine/indicators/types";
import { IndicatorsDialog, type IndicatorsDialogState } from "./IndicatorsDialog";

export { IndicatorsDialog, type IndicatorsDialogState } from "./IndicatorsDialog";
export { findIndicators, inputValue } from "./search";

export const INDICATORS_DIALOG = "indicators";

/** Adds the dialog, its command and Alt + I; the returned function takes them away again. */
export function installIndicatorsDialog(
  state: IndicatorsDialogState,
  dialogs: DialogHostState,
  commands: CommandRegistry,
  lookup?: (id: string) => IndicatorDef | undefined,
): () => void {
  const open = () => {
    if (dialogs.current() === null) dialogs.open(INDICATORS_DIALOG);
  };
  const removals = [
    dialogs.dialogs.add({ id: INDICATORS_DIALOG, render: (close) => <IndicatorsDialog state={state} onClose={close} lookup={lookup} /> }),
    commands.add({ id: "indicators.open", title: "Indicators", keys: "Alt + I", section: "Chart", run: open }),
  ];
  const onKey = (ev: KeyboardEvent) => {
    if (!ev.altKey || ev.ctrlKey || ev.metaKey || ev.code !== "KeyI") return;
    ev.preventDefault();
    open();
  };
  window.addEventListener("keydown", onKey);
  return () => {
    removals.forEach((r) => r());
    window.removeEventListener("keydown", onKey);
  };
}
