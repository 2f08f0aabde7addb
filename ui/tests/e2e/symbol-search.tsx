// Mounts the symbol search over a made-up app state, so page tests can drive the dialog's keys,
// filters, terminal starts and watch mode without a core.
import "../../src/app/styles/index.css";
import { createSignal, Show } from "solid-js";
import { render } from "solid-js/web";
import type { SymbolInfo, TerminalInfo } from "../../src/core/records";
import { SymbolSearchDialog, type SymbolSearchState } from "../../src/features/symbol-search";

interface Setup {
  terminals: Partial<TerminalInfo>[];
  symbols: Record<string, { name: string; desc?: string; path?: string; selected?: boolean }[] | string>;
  compare?: boolean;
  watch?: boolean;
  text?: string;
  /** Whether terminal starts succeed. */
  startOk?: boolean;
}

const log: string[] = [];
let unmount: (() => void) | null = null;
let resolveStart: ((ok: boolean) => void) | null = null;

function terminal(t: Partial<TerminalInfo>): TerminalInfo {
  return {
    id: "t", name: "Terminal", installPath: "", servers: [], ready: true, bridgeInstalled: true, connected: true, online: true,
    cached: false, server: "", company: "", gmtOffset: 0, demo: true, synthetic: false, proto: 4, ticks: true,
    legacyBridge: false, running: false, hidden: false, managed: false, serviceListed: false, bridgeCurrent: true,
    ...t,
  } as TerminalInfo;
}

const search = {
  log,
  mount(setup: Setup) {
    unmount?.();
    log.length = 0;
    const list = setup.terminals.map(terminal);
    const watched = new Set<string>();
    const [version, setVersion] = createSignal(0);
    const [open, setOpen] = createSignal(true);
    const state: SymbolSearchState = {
      terminalList: () => list,
      connectedTerminals: () => list.filter((t) => t.connected),
      symbolsOf: (term) => {
        const s = setup.symbols[term];
        if (typeof s === "string") return Promise.reject(new Error(s));
        return Promise.resolve((s ?? []).map((x) => ({ desc: "", path: "", digits: 5, selected: false, ...x }) as SymbolInfo));
      },
      requestTerminalStart: (term) => {
        log.push(`start:${term}`);
        return new Promise<boolean>((r) => (resolveStart = r));
      },
      openSelection: (sel) => log.push(`open:${sel.term}:${sel.symbol}:${sel.tf}`),
      addCompare: (c) => log.push(`compare:${c.term}:${c.symbol}`),
      activeSelection: () => null,
      terminalLabel: (t) => (t ? t.company || t.name : ""),
    };
    const watchlist = {
      name: () => "Main list",
      has: (term: string, symbol: string) => (version(), watched.has(`${term}|${symbol}`)),
      toggle: (term: string, symbol: string) => {
        const k = `${term}|${symbol}`;
        if (watched.has(k)) watched.delete(k);
        else watched.add(k);
        log.push(`watch:${k}:${watched.has(k)}`);
        setVersion((v) => v + 1);
      },
    };
    unmount = render(
      () => (
        <Show when={open()}>
          <SymbolSearchDialog
            state={state}
            watchlist={watchlist}
            text={setup.text ?? ""}
            compare={!!setup.compare}
            watch={!!setup.watch}
            onClose={() => (log.push("close"), setOpen(false))}
            onOpenBrokers={() => log.push("brokers")}
          />
        </Show>
      ),
      document.getElementById("root")!,
    );
  },
  finishStart(ok: boolean) {
    resolveStart?.(ok);
    resolveStart = null;
  },
};

declare global {
  interface Window {
    search: typeof search;
  }
}

window.search = search;
