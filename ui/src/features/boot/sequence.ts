// The main page's boot: one note per step for the splash, with bounded waits for the core
// connection, the first terminal list, the auto-started terminals and the active tab's charts,
// then "Ready" and the report that the page is done. Every wait ends at its limit whatever
// the outcome, so a slow terminal or a chart that never loads cannot hold the boot open; the
// native half's watchdog is the last guard.

import type { TerminalInfo } from "../../core/records";

export const POLL_MS = 100;
export const CONNECT_WAIT_MS = 8000;
export const TERMINALS_WAIT_MS = 4000;
export const TERMINAL_START_WAIT_MS = 12_000;
export const CHARTS_WAIT_MS = 10_000;
/**
 * All waits together stay within this. The native watchdog ends the boot 30 s after start
 * whatever the page says; keeping the page's own waits to 24 s leaves room for its "Ready" and
 * the splash's last slides (up to about 5.7 s) before then, so a slow terminal start neither
 * leaves the splash up nor has the watchdog show main while the page is still booting.
 */
export const BOOT_BUDGET_MS = 24_000;

/** What the boot reads of the app state. */
export interface BootState {
  windowId: string;
  isConnected(): boolean;
  terminalsKnown(): boolean;
  terminalList(): TerminalInfo[];
  terminalLabel(t: TerminalInfo | null | undefined): string;
  autoStart(): string[];
  terminalStartErrors(): Record<string, string>;
  /** Per chart of the active tab: whether it has a symbol, and its pane's load status (null when no controller yet). */
  activeCharts(): { hasSymbol: boolean; status: string | null }[];
}

export interface BootDeps {
  state: BootState;
  /** Sends a note to the native half; failures are the caller's to ignore. */
  note(text: string, progress: number): Promise<void>;
  done(): Promise<void>;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
}

const realSleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Polls `cond` every 100 ms until it holds or `limitMs` is over. */
async function waitFor(cond: () => boolean, limitMs: number, now: () => number, sleep: (ms: number) => Promise<void>): Promise<boolean> {
  const end = now() + limitMs;
  for (;;) {
    if (cond()) return true;
    if (now() >= end) return false;
    await sleep(Math.min(POLL_MS, Math.max(0, end - now())));
  }
}

const loaded = (status: string | null) => status !== null && status !== "loading" && status !== "idle";

/** Runs the boot of the main window; any other window does nothing. */
export async function bootSequence(deps: BootDeps): Promise<void> {
  const { state } = deps;
  if (state.windowId !== "main") return;
  const now = deps.now ?? Date.now;
  const sleep = deps.sleep ?? realSleep;
  const note = (text: string, progress: number) => deps.note(text, progress).catch(() => {});
  const deadline = now() + BOOT_BUDGET_MS;
  const wait = (cond: () => boolean, limitMs: number) => waitFor(cond, Math.max(0, Math.min(limitMs, deadline - now())), now, sleep);

  await note("Starting Zentavira", 0.1);
  await note("Connecting to the data core", 0.22);
  await wait(() => state.isConnected(), CONNECT_WAIT_MS);

  await note("Finding your broker terminals", 0.4);
  await wait(() => state.terminalsKnown(), TERMINALS_WAIT_MS);

  const listed = new Set(state.terminalList().map((t) => t.id));
  const starting = state.autoStart().filter((id) => listed.has(id));
  for (let i = 0; i < starting.length; i++) {
    const id = starting[i]!;
    const info = state.terminalList().find((t) => t.id === id);
    const label = state.terminalLabel(info) || "a terminal";
    await note(`Starting ${label} in the background`, 0.5 + (0.2 * i) / starting.length);
    await wait(() => state.terminalList().some((t) => t.id === id && t.connected) || !!state.terminalStartErrors()[id], TERMINAL_START_WAIT_MS);
  }

  const charts = state.activeCharts().filter((c) => c.hasSymbol).length;
  if (charts > 0) {
    await note(charts === 1 ? "Loading your chart" : `Loading your ${charts} charts`, 0.78);
    await wait(() => state.activeCharts().every((c) => !c.hasSymbol || loaded(c.status)), CHARTS_WAIT_MS);
  }

  await note("Ready", 1);
  await deps.done().catch(() => {});
}
