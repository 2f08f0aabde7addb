// The update state every page keeps: the native half's answer to each update command and its
// "update-state" event replace it whole. Outside the desktop shell nothing is asked.

import { createSignal } from "solid-js";
import { inDesktopShell, invoke, listen } from "../../platform";
import type { UpdatePhase, UpdateState } from "../../engine/workspace/settings";

export type { UpdatePhase, UpdateState };

export const INITIAL_UPDATE_STATE: Readonly<UpdateState> = Object.freeze({
  phase: "idle",
  current: "1.0.1",
  version: "",
  notes: "",
  published: 0,
  progress: 0,
  error: "",
  checkedAt: 0,
  auto: true,
  supported: false,
});

const PHASES: readonly UpdatePhase[] = ["idle", "checking", "available", "current", "downloading", "installing", "failed"];

/** A state from the native half, each field checked; a field of the wrong kind keeps the previous value. */
export function readUpdateState(v: unknown, prev: UpdateState): UpdateState {
  if (typeof v !== "object" || v === null) return prev;
  const o = v as Record<string, unknown>;
  const text = (k: keyof UpdateState) => (typeof o[k] === "string" ? (o[k] as string) : (prev[k] as string));
  const num = (k: keyof UpdateState) => (typeof o[k] === "number" && Number.isFinite(o[k]) ? (o[k] as number) : (prev[k] as number));
  const bool = (k: keyof UpdateState) => (typeof o[k] === "boolean" ? (o[k] as boolean) : (prev[k] as boolean));
  return {
    phase: PHASES.includes(o.phase as UpdatePhase) ? (o.phase as UpdatePhase) : prev.phase,
    current: text("current"),
    version: text("version"),
    notes: text("notes"),
    published: num("published"),
    progress: num("progress"),
    error: text("error"),
    checkedAt: num("checkedAt"),
    auto: bool("auto"),
    supported: bool("supported"),
  };
}

const [updateStatus, setUpdateStatus] = createSignal<UpdateState>({ ...INITIAL_UPDATE_STATE });
export { updateStatus };

const apply = (v: unknown) => setUpdateStatus((prev) => readUpdateState(v, prev));

async function command(cmd: string, args: Record<string, unknown> = {}): Promise<void> {
  if (!inDesktopShell()) return;
  try {
    apply(await invoke<UpdateState>(cmd, args));
  } catch (e) {
    const error = e instanceof Error ? e.message : String(e);
    setUpdateStatus((prev) => ({ ...prev, phase: "failed", error }));
  }
}

export const checkForUpdates = () => command("update_check");
export const installUpdate = () => command("update_install");
export const setAutoUpdate = (on: boolean) => command("update_set_auto", { on });

/** An update can be installed now. */
export const updateReady = () => updateStatus().supported && updateStatus().phase === "available";

let watching = false;
/** Asks for the state once and follows the native half's pushes for the page's life. */
export function watchUpdates(): void {
  if (watching || !inDesktopShell()) return;
  watching = true;
  listen("update-state", apply);
  void invoke<UpdateState>("update_state").then(apply, () => {});
}
