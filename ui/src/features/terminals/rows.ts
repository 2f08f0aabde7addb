// The broker terminals dialog's rows as plain data: order, state texts and help lines.
import type { TerminalInfo } from "../../core/records";

export const REFRESH_MS = 2_500;

const rank = (t: TerminalInfo, autoStart: readonly string[]) =>
  t.connected ? 0 : t.running ? 1 : autoStart.includes(t.id) ? 2 : t.bridgeInstalled ? 3 : 4;

/** Terminals with a trade server, best placed first (the sort keeps the list's order within a rank). */
export function dialogRows(list: readonly TerminalInfo[], autoStart: readonly string[]): { rows: TerminalInfo[]; others: number } {
  const ready = list.filter((t) => t.ready);
  const rows = ready
    .map((t, i) => ({ t, i, r: rank(t, autoStart) }))
    .sort((a, b) => a.r - b.r || a.i - b.i)
    .map((x) => x.t);
  return { rows, others: list.length - ready.length };
}

export function needsUpdate(t: TerminalInfo): boolean {
  return t.connected && (t.proto < 4 || t.legacyBridge);
}

export function stateText(t: TerminalInfo): string {
  if (t.synthetic || (t.connected && t.online)) return t.hidden ? "Connected, in the background" : "Connected";
  if (t.connected) return "Terminal is offline";
  if (t.running) return t.bridgeInstalled && t.serviceListed ? "Running, not sending data yet" : "Needs setting up";
  return "Not running";
}

export function stateDot(t: TerminalInfo): "good" | "warn" | "" {
  if (t.connected && t.online) return "good";
  if ((t.connected && !t.online) || (t.running && !t.connected)) return "warn";
  return "";
}

export function updateHelp(t: TerminalInfo): string {
  const why =
    t.proto >= 3 && !t.legacyBridge
      ? "This terminal runs an earlier bridge. It works, but a chart can show a hole in its bars right after the terminal starts."
      : t.proto >= 3
        ? "This terminal still runs the bridge from before the app was renamed. It works, and should be replaced with the current one."
        : t.ticks
          ? "This terminal runs an older bridge, so the economic calendar and the terminal's own indicators are not available from it yet."
          : "This terminal runs an older bridge, so tick-accurate replay, seconds charts, practice trading, the economic calendar and the terminal's own indicators are not available from it yet.";
  return `${why} Update bridge replaces it for you.`;
}

export function footerText(others: number): string {
  const base = "Zentavira reads prices through a small read-only service inside each terminal, which it sets up itself. It never places orders.";
  if (others <= 0) return base;
  const one = others === 1;
  return `${base} ${others} other MetaTrader 5 ${one ? "copy has" : "copies have"} never logged in to a broker and ${one ? "is" : "are"} not listed.`;
}

export interface GuideStep {
  title: string;
  text: string;
  done: boolean;
  art: "install" | "open" | "done";
}

/** The guide's three steps for a terminal, as they stand now. */
export function guideSteps(t: TerminalInfo | undefined, label: string, updateMode: boolean, window: string, autoStart: boolean): GuideStep[] {
  const update = !!t && needsUpdate(t);
  const connected = !!t?.connected;
  return [
    {
      title: updateMode ? "Let Zentavira update the bridge" : "Let Zentavira set it up",
      text: `Zentavira puts one small read-only file into ${label} and lists it as a service the terminal starts by itself. It reads prices; it cannot place orders. Nothing has to be done inside MetaTrader.`,
      done: !!t && !update && (connected || (t.bridgeInstalled && t.serviceListed)),
      art: "install",
    },
    {
      title: "The terminal starts and logs in",
      text:
        window === "hidden"
          ? `Zentavira starts ${label} out of sight. It logs in with the account it remembers. If it asks for a login instead, choose Show window, log in and tick Save password; it is remembered from then on.`
          : `Zentavira starts ${label}. It logs in with the account it remembers.`,
      done: connected,
      art: "open",
    },
    {
      title: "Connected",
      text: `${label} is sending data. ${autoStart ? "Zentavira starts it by itself from now on." : "Turn on Start with Zentavira in the list of terminals to have it started for you each time."}`,
      done: connected && !update,
      art: "done",
    },
  ];
}
