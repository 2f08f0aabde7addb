// The dialogs' sheet stays with the start: it is small, and a first open then never shows them unstyled.
import "./indicators-dialog.css";
import { lazy, Show } from "solid-js";
import type { CommandRegistry } from "../../kit/registry";
import { followDialogFlag, type DialogHostState } from "../../kit/dialogs";
import type { IndicatorDef } from "../../engine/indicators/types";
import type { IndicatorsDialogState } from "./IndicatorsDialog";
import type { IndicatorDefaultsStore } from "./IndicatorSettingsDialog";
import type { AppState } from "../../engine/workspace/types";

// No window shows either dialog when it opens: their code is fetched when one first opens (or
// once the window is idle), not with the window's start-up code. The command and Alt + I are
// there from the start; the first open waits for the file.
export const IndicatorsDialog = lazy(() => import("./IndicatorsDialog").then((m) => ({ default: m.IndicatorsDialog })));
export const IndicatorSettingsDialog = lazy(() =>
  import("./IndicatorSettingsDialog").then((m) => ({ default: m.IndicatorSettingsDialog })),
);
export type { IndicatorsDialogState } from "./IndicatorsDialog";
export type { IndicatorSettingsState, IndicatorDefaultsStore } from "./IndicatorSettingsDialog";
export { findIndicators, inputValue } from "./search";

export const INDICATORS_DIALOG = "indicators";
export const INDICATOR_SETTINGS_DIALOG = "indicator-settings";

export interface IndicatorsDialogDeps {
  lookup: (id: string) => IndicatorDef | undefined;
  /** The terminal's own indicators, asked of the core. */
  indicatorNames?: (term: string) => Promise<string[]>;
  defaults?: IndicatorDefaultsStore;
}

/**
 * Adds the indicators dialog with its command and Alt + I, and the settings dialog of one
 * indicator, shown while the app state names an indicator to edit. The returned function
 * takes them away again.
 */
export function installIndicatorsDialog(
  state: IndicatorsDialogState & Pick<AppState, "indicatorSettingsUid">,
  dialogs: DialogHostState,
  commands: CommandRegistry,
  deps: IndicatorsDialogDeps,
): () => void {
  const open = () => {
    if (dialogs.current() === null) dialogs.open(INDICATORS_DIALOG);
  };
  const removals = [
    dialogs.dialogs.add({
      id: INDICATORS_DIALOG,
      render: (close) => <IndicatorsDialog state={state} onClose={close} lookup={deps.lookup} indicatorNames={deps.indicatorNames} />,
    }),
    dialogs.dialogs.add({
      id: INDICATOR_SETTINGS_DIALOG,
      render: (close) => (
        // Keyed by the uid: another indicator makes a new dialog with its own snapshot.
        <Show when={state.indicatorSettingsUid()} keyed>
          {(uid) => <IndicatorSettingsDialog state={state} uid={uid} lookup={deps.lookup} defaults={deps.defaults} onClose={close} />}
        </Show>
      ),
    }),
    commands.add({ id: "indicators.open", title: "Indicators", keys: "Alt + I", section: "Chart", run: open }),
  ];
  const onKey = (ev: KeyboardEvent) => {
    if (!ev.altKey || ev.ctrlKey || ev.metaKey || ev.code !== "KeyI") return;
    ev.preventDefault();
    open();
  };
  window.addEventListener("keydown", onKey);
  // Whoever names an indicator to edit (the legend, the indicators dialog, the objects panel)
  // opens its settings; closing them clears the name.
  const dispose = followDialogFlag(
    dialogs,
    INDICATOR_SETTINGS_DIALOG,
    () => state.indicatorSettingsUid() !== null,
    () => state.setIndicatorSettingsUid(null),
  );
  return () => {
    removals.forEach((r) => r());
    window.removeEventListener("keydown", onKey);
    dispose();
  };
}
