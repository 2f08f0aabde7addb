import type { AppState, AppStateDeps } from "../../engine/workspace/types";

/** Builds the state of one window page; nothing runs until this is called. */
export function createAppState(deps: AppStateDeps): AppState {
  void deps;
  throw new Error("not built yet");
}
