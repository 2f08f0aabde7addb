// The scripts feature's state: the user's stored scripts and the window's runner.
import type { LocalStore } from "../../core/storage";
import { createScriptRunner, type RunnerOptions } from "./runner";
import { createScriptStore } from "./store";

export interface ScriptsDeps {
  store: LocalStore;
  /** Stand-ins for the worker and timers (tests); the real worker otherwise. */
  runner?: Partial<RunnerOptions>;
}

export function createScriptsState(deps: ScriptsDeps) {
  return {
    scripts: createScriptStore(deps.store),
    runner: createScriptRunner(deps.runner),
  };
}

export type ScriptsState = ReturnType<typeof createScriptsState>;
