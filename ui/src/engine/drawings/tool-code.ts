// The tools' own code (how each paints, hits, seeds and lists its settings) is most of the
// drawings' code, yet a chart needs it only for the drawings it shows and the tool the trader
// picks. So the catalogue is a file of its own: the page fetches it beside its start and it is
// in use from the moment it runs. Until then no tool is known: a chart paints no drawing, and
// repaints once the tools are in (see `whenToolsLoaded`).

import type { ToolDef } from "./tools";

/** What the catalogue hands over as it runs. */
export interface LoadedTools {
  allTools: readonly ToolDef[];
  toolByType(type: string): ToolDef | undefined;
}

let loaded: LoadedTools | null = null;
let loading: Promise<void> | null = null;
let waiting: (() => void)[] = [];

/** The built tools, in catalogue order; empty until the tools are loaded. */
export let allTools: readonly ToolDef[] = [];

export function toolByType(type: string): ToolDef | undefined {
  return loaded?.toolByType(type);
}

/** The catalogue, as it runs: from here on every tool is known. */
export function registerTools(tools: LoadedTools): void {
  if (loaded) return;
  loaded = tools;
  allTools = tools.allTools;
  const told = waiting;
  waiting = [];
  for (const fn of told) fn();
}

export function toolsLoaded(): boolean {
  return loaded !== null;
}

/** Fetches and runs the catalogue once; resolves when every tool is known. */
export function loadTools(): Promise<void> {
  if (loaded) return Promise.resolve();
  // A failed fetch is tried again by the next call.
  return (loading ??= import("./catalogue/catalogue").then(
    () => {},
    (err: unknown) => {
      loading = null;
      throw err;
    },
  ));
}

/** Calls `fn` once the tools are loaded: at once when they are, else when the catalogue runs. */
export function whenToolsLoaded(fn: () => void): void {
  if (loaded) fn();
  else waiting.push(fn);
}
