// The application state of a window page: connection, terminals, workspace, settings,
// templates and the practice account. Built once by app/ and handed to the features.

export { createAppState } from "./state";
export type * from "../../engine/workspace/types";
export { layoutChoices } from "../../engine/workspace/types";
