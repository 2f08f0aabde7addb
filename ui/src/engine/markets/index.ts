// Markets and clocks: symbol kinds, time zones, broker server clocks, contract maths, icon data.
// Worker code should import ./contract and ./types directly: this index pulls in Solid via ./page.
export * from "./types";
export * from "./kinds";
export * from "./zones";
export * from "./contract";
export * from "./clock";
export * from "./icons";
export * from "./storage";
export * from "./page";
