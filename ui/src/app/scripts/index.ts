// User scripts: the store, the examples and the worker runner.
export * from "./examples";
export * from "./store";
export * from "./runner";
export { ScriptError } from "../../worker/types";
export type * from "../../worker/types";
export * from "./chart";
