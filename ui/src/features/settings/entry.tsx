// The dialog host's entry for the settings dialog; closing it also clears the flag others set.
import type { Dialog } from "../../kit/dialogs";
import type { SettingsDeps } from "./deps";
import { SettingsDialog } from "./SettingsDialog";

export const SETTINGS_DIALOG = "settings";

export function settingsDialog(deps: SettingsDeps): Dialog {
  return {
    id: SETTINGS_DIALOG,
    render: (close) => (
      <SettingsDialog
        deps={deps}
        onClose={() => {
          deps.state.setSettingsOpen(false);
          close();
        }}
      />
    ),
  };
}
