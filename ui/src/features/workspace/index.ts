// The application state of a window page: connection, terminals, workspace, settings,
// templates and the practice account. Built once by app/ and handed to the features.

export { createAppState, workspaceKey, WORKSPACE_KEY_PREFIX, LEGACY_SELECTION_KEY, OFFSETS_KEY } from "./state";
export { newId } from "./ids";
export { terminalLabel } from "./labels";
export { DEFAULT_SETTINGS, DEFAULT_COLORS, SETTINGS_KEY, readSettings } from "./settings";
export { TEMPLATES_KEY } from "./templates";
export { PRACTICE_KEY } from "./practice";
export { REPLAY_OFF } from "./models";
export { layoutPanes } from "./stored";
export type * from "../../engine/workspace/types";
export { layoutChoices } from "../../engine/workspace/types";
