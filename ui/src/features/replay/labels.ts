// Texts of the replay bar, kept apart from the DOM so they can be checked in a table.

import { replaySpeeds } from "../../engine/replay/controller";
import type { SelectOption } from "../../kit";

/** "2 bars per second", "1 bar per second", "1 bar every 5 seconds". */
export function speedHint(speed: number): string {
  if (speed >= 1) return `${speed} ${speed === 1 ? "bar" : "bars"} per second`;
  return `1 bar every ${Math.round(1 / speed)} seconds`;
}

export const speedOptions: SelectOption<number>[] = replaySpeeds.map((s) => ({ value: s, label: `${s}x`, hint: speedHint(s) }));

/** The note beside the replay time. */
export function replayNote(status: string, loading: boolean, source: string): string {
  if (status === "ended") return "Reached the newest bar";
  if (loading) return "Loading finer bars";
  return `Candles form from ${source}`;
}

/** What a key does to a running replay, or null. */
export function replayKey(ev: { key: string; shiftKey: boolean; ctrlKey: boolean; altKey: boolean; metaKey: boolean }): "toggle" | "step" | "back" | null {
  if (ev.ctrlKey || ev.altKey || ev.metaKey) return null;
  if (ev.key === " " && !ev.shiftKey) return "toggle";
  if (ev.shiftKey && ev.key === "ArrowRight") return "step";
  if (ev.shiftKey && ev.key === "ArrowLeft") return "back";
  return null;
}
