// The symbol search dialog itself over 10,000 symbols, typed into with real key events from the
// bench. A keystroke is timed from its keydown to the rows updated with style and layout done
// (forced at the end of the input event, after the dialog's own handler), and on to the next
// frame painted (a message posted from that frame's animation callback runs after its paint).
import "../../../ui/src/app/styles/index.css";
import { render } from "solid-js/web";
import type { SymbolInfo, TerminalInfo } from "../../../ui/src/core/records";
import { SymbolSearchDialog, type SymbolSearchState } from "../../../ui/src/features/symbol-search";

export interface Keystroke {
  query: string;
  /** Key event to rows updated, styled and laid out. */
  laidOutMs: number;
  /** Key event to the next frame painted (includes waiting for that frame). */
  paintedMs: number;
  /** The rows shown after the keystroke. */
  rows: number;
}

const terminal = (id: string): TerminalInfo =>
  ({
    id, name: id, installPath: "", servers: [], ready: true, bridgeInstalled: true, connected: true, online: true,
    cached: false, server: "", company: id, gmtOffset: 0, demo: true, synthetic: false, proto: 4, ticks: true,
    legacyBridge: false, running: false, hidden: false, managed: false, serviceListed: false, bridgeCurrent: true,
  }) as TerminalInfo;

let keydownAt = 0;
let timing = false;
const done: Keystroke[] = [];
let waiting: (() => void) | null = null;
let results: HTMLElement | null = null;

/** How long the dialog took to open: to its rows painted, and to its warm-up done. */
export interface Opening {
  paintedMs: number;
  warmedMs: number | null;
}

const nextFrame = () => new Promise<number>((r) => requestAnimationFrame(() => {
  // A message posted from a frame's animation callback runs after that frame's paint.
  const ch = new MessageChannel();
  ch.port1.onmessage = () => r(performance.now());
  ch.port2.postMessage(0);
}));

/**
 * Mounts the dialog over one terminal with the given symbols; resolves once its rows are painted
 * and the rows it shows out of sight while warming up are gone (as a trader would look at the
 * dialog before typing), with how long each took from the mount.
 */
export async function mountSearch(symbols: SymbolInfo[]): Promise<Opening> {
  const t0 = performance.now();
  const root = document.createElement("div");
  document.body.append(root);
  const list = [terminal("Bench MT5")];
  const state: SymbolSearchState = {
    terminalList: () => list,
    connectedTerminals: () => list,
    symbolsOf: () => Promise.resolve(symbols),
    requestTerminalStart: () => Promise.resolve(false),
    openSelection: () => {},
    addCompare: () => {},
    activeSelection: () => null,
    terminalLabel: (t) => t?.name ?? "",
  };
  const watchlist = { name: () => "Main list", has: () => false, toggle: () => {} };
  render(
    () => <SymbolSearchDialog state={state} watchlist={watchlist} text="" compare={false} watch={false} onClose={() => {}} />,
    root,
  );
  // The warm-up's rows may come and go within one task: watch for their box leaving.
  let warmed: number | null = null;
  const gone = new MutationObserver((records) => {
    const left = records.some((r) => [...r.removedNodes].some((n) => n instanceof Element && n.classList.contains("search-warm")));
    if (left && warmed === null) warmed = performance.now();
  });
  gone.observe(document.body, { subtree: true, childList: true });
  let painted = await nextFrame();
  while (!document.querySelector(".search-results .result-row")) painted = await nextFrame();
  while (warmed === null && performance.now() - painted < 3000) await nextFrame();
  gone.disconnect();
  results = document.querySelector<HTMLElement>(".search-results");
  if (!timing) time();
  return { paintedMs: painted - t0, warmedMs: warmed === null ? null : warmed - t0 };
}

/**
 * A bare text field beside the dialog, focused, for typing the same keys into as a reference:
 * what the browser itself takes for a keystroke on this machine at this moment.
 */
export function focusBareField(): void {
  const field = document.createElement("input");
  field.style.cssText = "position: fixed; left: 0; top: 0; z-index: 10000";
  document.body.append(field);
  field.focus();
}

function time(): void {
  timing = true;
  window.addEventListener("keydown", () => (keydownAt = performance.now()), true);
  // Bubbling on the window runs after the dialog's handler (delegated to the document).
  window.addEventListener("input", () => {
    // The dialog's handler is done: what follows is the updated rows' style and layout, forced
    // here (a trace or a CPU profile counts them in this listener, not in the dialog's handler).
    const handled = performance.now();
    const query = (document.activeElement as HTMLInputElement).value;
    void results!.offsetHeight; // style and layout of the updated rows, now
    const laidOut = performance.now();
    performance.measure(`keystroke ${done.length}`, { start: keydownAt, end: laidOut });
    performance.measure(`keystroke ${done.length} handled`, { start: keydownAt, end: handled });
    // Rows kept hidden while nothing matches sit in a box hidden as a whole: they do not count.
    const rows = document.querySelectorAll(".search-results > :not([aria-hidden]) > .result-row").length;
    const at = keydownAt;
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        const k = { query, laidOutMs: laidOut - at, paintedMs: performance.now() - at, rows };
        done.push(k);
        const w = waiting;
        waiting = null;
        w?.();
      };
      ch.port2.postMessage(0);
    });
  });
}

/** Resolves once `n` keystrokes in all have been timed to their painted frame. */
export function settled(n: number): Promise<void> {
  return new Promise((resolve) => {
    const check = () => (done.length >= n ? resolve() : (waiting = check));
    check();
  });
}

export function keystrokes(): Keystroke[] {
  return done;
}
