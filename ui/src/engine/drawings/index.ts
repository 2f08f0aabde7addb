// Drawings: the record, the per-symbol store with its history, the tools' looks and the tools.
export * from "./model";
export * from "./store";
export * from "./looks";
export * from "./tools";
export * from "./page";
