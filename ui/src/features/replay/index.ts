export { ReplayBar, type ReplayBarProps } from "./ReplayBar";
export { replayKey, replayNote, speedHint, speedOptions } from "./labels";
