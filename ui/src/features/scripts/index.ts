// User scripts: the store, the examples and the worker runner.
export * from "./examples";
export * from "./store";
export * from "./runner";
export * from "./state";
export { ScriptError } from "../../engine/scripts/types";
export type * from "../../engine/scripts/types";
export * from "./chart";
