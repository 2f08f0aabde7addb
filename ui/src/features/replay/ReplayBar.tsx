// The control bar of a chart's replay: shown while the active chart replays or picks its start.
// It drives the chart through the controller its pane publishes; Space and Shift with the
// arrow keys do the same from the keyboard when nothing else takes the key.

import { onCleanup, Show } from "solid-js";
import { formatDate, Icon, Select, type DateLook } from "../../kit";
import type { ChartModel } from "../../engine/workspace/types";
import { replayKey, replayNote, speedOptions } from "./labels";
import "./replay.css";

export interface ReplayBarProps {
  model: ChartModel;
  tfSeconds: number;
  /** Seconds to add to a bar time to show it in the chosen display zone. */
  shift?: (time: number) => number;
  look?: DateLook;
}

const DAY = 86_400;

function typing(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  const tag = el.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || el.isContentEditable;
}

export function ReplayBar(props: ReplayBarProps) {
  const state = () => props.model.replay();
  const ctl = () => props.model.controller();
  const ended = () => state().status === "ended";
  const timeText = () => {
    const t = state().time;
    if (!(t > 0)) return "";
    const shifted = props.tfSeconds < DAY && props.shift ? t + props.shift(t) : t;
    return formatDate(shifted, Math.min(props.tfSeconds, 3_600), props.look);
  };

  const onKey = (ev: KeyboardEvent) => {
    const s = state().status;
    if (s === "off" || s === "picking" || typing(ev.target)) return;
    if (document.querySelector(".popup, .modal-backdrop")) return;
    const action = replayKey(ev);
    if (!action) return;
    ev.preventDefault();
    ev.stopPropagation();
    if (action === "toggle") ctl()?.replayToggle?.();
    else if (action === "step") ctl()?.replayStep?.();
    else ctl()?.replayBack?.();
  };
  window.addEventListener("keydown", onKey, true);
  onCleanup(() => window.removeEventListener("keydown", onKey, true));

  return (
    <div class="replay-bar" role="toolbar" aria-label="Replay">
      <Show
        when={state().status !== "picking"}
        fallback={
          <>
            <span class="replay-note">Click the bar to start the replay from</span>
            <div class="replay-spacer" />
            <button type="button" class="btn" onClick={() => ctl()?.replayCancelPick?.()}>
              Cancel
            </button>
          </>
        }
      >
        <button type="button" class="icon-btn" title="Back one bar (Shift + Left)" aria-label="Back one bar" onClick={() => ctl()?.replayBack?.()}>
          <Icon name="back" size={18} />
        </button>
        <button
          type="button"
          class="icon-btn"
          title={state().status === "playing" ? "Pause (Space)" : "Play (Space)"}
          aria-label={state().status === "playing" ? "Pause" : "Play"}
          disabled={ended()}
          onClick={() => ctl()?.replayToggle?.()}
        >
          <Icon name={state().status === "playing" ? "pause" : "play"} size={18} />
        </button>
        <button
          type="button"
          class="icon-btn"
          title="Forward one bar (Shift + Right)"
          aria-label="Forward one bar"
          disabled={ended()}
          onClick={() => ctl()?.replayStep?.()}
        >
          <Icon name="forward" size={18} />
        </button>
        <Select label="Replay speed" value={state().speed} options={speedOptions} minWidth={220} onChange={(v) => ctl()?.replaySpeed?.(v)} />
        <span class="replay-time" data-testid="replay-time">
          {timeText()}
        </span>
        <span class="replay-note">{replayNote(state().status, state().loading, state().source)}</span>
        <div class="replay-spacer" />
        <button type="button" class="btn" title="Choose another starting bar" onClick={() => ctl()?.replayPick?.()}>
          New start
        </button>
        <button type="button" class="btn primary" onClick={() => ctl()?.replayExit?.()}>
          Exit replay
        </button>
      </Show>
    </div>
  );
}
