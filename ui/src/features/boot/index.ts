// The main page's boot sequence and the update state every page keeps.
export { bootSequence, type BootState, type BootDeps } from "./sequence";
export {
  updateStatus,
  checkForUpdates,
  installUpdate,
  setAutoUpdate,
  updateReady,
  watchUpdates,
  readUpdateState,
  INITIAL_UPDATE_STATE,
  type UpdateState,
  type UpdatePhase,
} from "./updates";
