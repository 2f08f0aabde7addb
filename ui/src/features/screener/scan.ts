// One screener scan: list the targets, load their latest bars five at a time, and publish what
// has been found at most four times a second. A scan stops at its next step once a newer scan
// has started (or the dialog has closed), so an older scan's rows never reach the table.
import type { SymbolInfo, TerminalInfo } from "../../core/records";
import type { Timeframe } from "../../core/wire";
import { symbolClass } from "../../engine/markets/kinds";
import { scanMetrics, type ScreenerRow } from "./metrics";

export const SCAN_BARS = 260;
export const SCAN_LOADERS = 5;
export const PUBLISH_MS = 250;

export interface ScanProgress {
  done: number;
  total: number;
  running: boolean;
}

export interface ScanDeps {
  connectedTerminals(): TerminalInfo[];
  symbolsOf(term: string): Promise<SymbolInfo[]>;
  /** The active watchlist's items. */
  watchItems(): readonly { term: string; symbol: string }[];
  loadBars(term: string, symbol: string, tf: Timeframe, to: number, count: number): Promise<Float64Array>;
  /** Lets the page draw between bar arrays, so a long scan never holds the main thread. */
  yieldToPage?: () => Promise<void>;
}

export interface ScanCounter {
  current: number;
}

export interface ScanSink {
  publish(rows: ScreenerRow[], progress: ScanProgress): void;
}

const yieldMacrotask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Runs one scan; `counter` is shared by every scan of a dialog and counts them. */
export async function runScan(deps: ScanDeps, tf: Timeframe, counter: ScanCounter, sink: ScanSink): Promise<void> {
  const mine = ++counter.current;
  const newest = () => counter.current === mine;
  const rows: ScreenerRow[] = [];
  sink.publish([], { done: 0, total: 0, running: true });

  const watched = new Set(deps.watchItems().map((i) => `${i.term}|${i.symbol}`));
  const targets: { term: TerminalInfo; symbol: SymbolInfo }[] = [];
  const lists = await Promise.all(
    deps.connectedTerminals().map((term) =>
      deps.symbolsOf(term.id).then(
        (symbols) => ({ term, symbols }),
        () => null,
      ),
    ),
  );
  for (const l of lists) {
    if (!l) continue;
    for (const symbol of l.symbols) if (symbol.selected || watched.has(`${l.term.id}|${symbol.name}`)) targets.push({ term: l.term, symbol });
  }
  if (!newest()) return;

  let done = 0;
  let published = 0;
  let shownRunning = targets.length > 0;
  const progress = (): ScanProgress => ({ done, total: targets.length, running: done < targets.length });
  const publish = () => {
    const p = progress();
    published = rows.length;
    shownRunning = p.running;
    sink.publish([...rows], p);
  };
  sink.publish([], { done: 0, total: targets.length, running: targets.length > 0 });
  const timer = setInterval(() => {
    if (newest()) publish();
  }, PUBLISH_MS);

  const pause = deps.yieldToPage ?? yieldMacrotask;
  let next = 0;
  const worker = async () => {
    while (next < targets.length && newest()) {
      const t = targets[next++]!;
      try {
        const bars = await deps.loadBars(t.term.id, t.symbol.name, tf, 0, SCAN_BARS);
        if (!newest()) return;
        const m = scanMetrics(bars);
        if (m) rows.push({ term: t.term, symbol: t.symbol, kind: symbolClass(t.symbol), ...m });
      } catch {
        // a symbol whose bars fail is left out
      }
      done++;
      await pause();
    }
  };
  try {
    await Promise.all(Array.from({ length: SCAN_LOADERS }, worker));
  } finally {
    clearInterval(timer);
  }
  if (newest() && (rows.length !== published || shownRunning)) publish();
}
