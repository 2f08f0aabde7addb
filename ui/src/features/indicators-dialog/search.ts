// Which built-in indicators a query finds, apart from the DOM.

import type { IndicatorDef } from "../../engine/indicators/types";

/** Entries whose name or short name contains the query (trimmed, any case), in list order. */
export function findIndicators(list: readonly IndicatorDef[], text: string): IndicatorDef[] {
  const q = text.trim().toLowerCase();
  if (!q) return [...list];
  return list.filter((d) => d.name.toLowerCase().includes(q) || d.short.toLowerCase().includes(q));
}

/** A typed input value, clamped to the input's bounds; null when it is not a finite number. */
export function inputValue(text: string, min: number, max: number): number | null {
  const v = Number(text.trim().replace(",", "."));
  if (text.trim() === "" || !Number.isFinite(v)) return null;
  return Math.min(max, Math.max(min, v));
}

/** The most terminal indicators the dialog lists at once. */
export const TERMINAL_SHOWN = 80;

export interface TerminalMatch {
  path: string;
  /** The last part of the path. */
  name: string;
  /** The folders before it, or "Indicators" at the top. */
  place: string;
}

/** A terminal indicator path as the dialog shows it. */
export function terminalEntry(path: string): TerminalMatch {
  const parts = path.split("\\");
  const name = parts.pop() ?? path;
  return { path, name, place: parts.length > 0 ? parts.join(" / ") : "Indicators" };
}

/** The listed paths not on the chart that contain the query (any case), at most the first 80. */
export function findTerminalIndicators(paths: readonly string[], onChart: readonly string[], text: string): TerminalMatch[] {
  const q = text.trim().toLowerCase();
  const out: TerminalMatch[] = [];
  for (const p of paths) {
    if (out.length === TERMINAL_SHOWN) break;
    if (onChart.includes(p) || !p.toLowerCase().includes(q)) continue;
    out.push(terminalEntry(p));
  }
  return out;
}

export interface TerminalNoteInput {
  /** The chart's terminal as the terminal list has it; null without a chart or terminal. */
  terminal: { connected: boolean; proto: number; synthetic: boolean } | null;
  /** How many indicators the terminal listed. */
  listed: number;
  /** The chart's timeframe is a seconds or custom-minutes one. */
  ownTimeframe: boolean;
}

/** Why the terminal's indicators cannot be added now; empty when they can. */
export function terminalNote(n: TerminalNoteInput): string {
  const t = n.terminal;
  if (!t || (t.synthetic && n.listed === 0)) return "";
  if (!t.connected) return "Start this terminal to draw its indicators.";
  if (t.proto < 3) return "Update the bridge in this terminal (Broker terminals), then add the ZentaviraBridge service again.";
  if (n.ownTimeframe) return "They need one of MetaTrader's own timeframes.";
  return "";
}
