// The maths of the timeframe visibility editor: switching a unit on or off and setting its
// range. A unit with no entry shows on all its timeframes; an empty value shows everywhere.

import { visibilityUnits, type DrawingVisibility, type VisibilityUnit } from "../engine/drawings/model";

const unitOf = (key: VisibilityUnit) => visibilityUnits.find((u) => u.key === key)!;

function tidy(v: DrawingVisibility): DrawingVisibility | undefined {
  return Object.keys(v).length > 0 ? v : undefined;
}

/** On removes the unit's entry (all its timeframes); off hides the whole unit. */
export function switchUnit(value: DrawingVisibility | undefined, key: VisibilityUnit, on: boolean): DrawingVisibility | undefined {
  const next: DrawingVisibility = { ...(value ?? {}) };
  if (on) delete next[key];
  else next[key] = false;
  return tidy(next);
}

/** A unit's range, rounded and kept in bounds; the full range is no entry at all. */
export function setUnitRange(value: DrawingVisibility | undefined, key: VisibilityUnit, from: number, to: number): DrawingVisibility | undefined {
  const u = unitOf(key);
  const a = Math.min(u.max, Math.max(1, Math.round(from)));
  const b = Math.min(u.max, Math.max(a, Math.round(to)));
  const next: DrawingVisibility = { ...(value ?? {}) };
  if (a === 1 && b === u.max) delete next[key];
  else next[key] = [a, b];
  return tidy(next);
}

/** The pair a unit's fields show: its own, or the whole unit. */
export function unitRange(value: DrawingVisibility | undefined, key: VisibilityUnit): [number, number] {
  const entry = value?.[key];
  return Array.isArray(entry) ? entry : [1, unitOf(key).max];
}
