// Where a window keeps its workspace. Apart from the state module, so the page's first code can
// read the stored workspace without building anything else.

export const WORKSPACE_KEY_PREFIX = "zentavira.workspace.v1:";
export const LEGACY_SELECTION_KEY = "zentavira.selection";

export function workspaceKey(windowId: string): string {
  return WORKSPACE_KEY_PREFIX + windowId;
}
