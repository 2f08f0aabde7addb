import { createMemo, createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { Portal } from "solid-js/web";
import type { Timeframe } from "../../core/wire";
import { marketKinds, type MarketKind } from "../../engine/markets/kinds";
import { TF_D1, TF_H1, timeframeInfo } from "../../engine/timeframes";
import type { AppState } from "../../engine/workspace/types";
import { BrokerLogo, Glyph, Icon, Select, SymbolIcon } from "../../kit";
import { clickSort, pctText, screenerColumns, screenerPresets, sortScreenerRows, type ScreenerRow, type ScreenerSort, type SortColumn } from "./metrics";
import { runScan, type ScanDeps, type ScanProgress } from "./scan";

export type ScreenerState = Pick<AppState, "connectedTerminals" | "symbolsOf" | "openSelection" | "activeSelection" | "terminalLabel">;

export interface ScreenerDialogProps {
  state: ScreenerState;
  loadBars: ScanDeps["loadBars"];
  watchItems: () => readonly { term: string; symbol: string }[];
  addToWatchlist: (item: { term: string; symbol: string }) => boolean;
  onClose: () => void;
}

export const SCAN_TIMEFRAMES: readonly Timeframe[] = Object.freeze([15, 16385, 16388, TF_D1, 32769]);

const tfName = (tf: Timeframe) => timeframeInfo(tf).name;

export function ScreenerDialog(props: ScreenerDialogProps) {
  const s = props.state;
  let filterInput!: HTMLInputElement;
  const [tf, setTf] = createSignal<Timeframe>(TF_D1);
  const [preset, setPreset] = createSignal(0);
  const [kind, setKind] = createSignal<MarketKind | "all">("all");
  const [text, setText] = createSignal("");
  const [sort, setSort] = createSignal<ScreenerSort>({ col: "change", desc: true });
  const [rows, setRows] = createSignal<ScreenerRow[]>([]);
  const [progress, setProgress] = createSignal<ScanProgress>({ done: 0, total: 0, running: false });
  const counter = { current: 0 };

  const scan = () =>
    void runScan(
      { connectedTerminals: s.connectedTerminals, symbolsOf: s.symbolsOf, watchItems: props.watchItems, loadBars: props.loadBars },
      tf(),
      counter,
      {
        publish: (r, p) => {
          setRows(r);
          setProgress(p);
        },
      },
    );

  onMount(() => {
    filterInput.focus();
    scan();
  });
  // Closing counts the scans up, which stops a running one at its next step.
  onCleanup(() => void counter.current++);

  const kinds = createMemo(() => {
    const present = new Set(rows().map((r) => r.kind));
    return marketKinds.filter((k) => present.has(k));
  });
  const shown = createMemo(() => {
    const p = screenerPresets[preset()]!;
    const k = kind();
    const q = text().trim().toLowerCase();
    const passing = rows().filter(
      (r) =>
        p.passes(r) &&
        (k === "all" || r.kind === k) &&
        (q === "" || r.symbol.name.toLowerCase().includes(q) || (r.symbol.desc ?? "").toLowerCase().includes(q)),
    );
    return sortScreenerRows(passing, sort());
  });

  const open = (r: ScreenerRow) => {
    s.openSelection({ term: r.term.id, symbol: r.symbol.name, tf: s.activeSelection()?.tf ?? TF_H1 });
    props.onClose();
  };
  const watched = (r: ScreenerRow) => props.watchItems().some((i) => i.term === r.term.id && i.symbol === r.symbol.name);
  const termName = (t: ScreenerRow["term"]) => (t.synthetic ? "Simulated feed" : s.terminalLabel(t) || t.name);

  const emptyText = () => {
    if (progress().running) return "Scanning";
    if (s.connectedTerminals().length === 0) return "Start a broker terminal to have something to scan.";
    if (rows().length === 0) return "Nothing to scan: no symbols are in Market Watch or the watchlist.";
    return "No symbol fits this filter.";
  };
  const sources = () => {
    const names = s.connectedTerminals().map((t) => termName(t));
    return names.length ? names.join(", ") : "your terminals";
  };
  const ariaSort = (col: SortColumn) => (sort().col === col ? (sort().desc ? "descending" : "ascending") : undefined);
  const mark = (col: SortColumn) => (sort().col === col ? (sort().desc ? " ↓" : " ↑") : "");

  const cell = (r: ScreenerRow, key: (typeof screenerColumns)[number]["key"]) => {
    const v = r[key];
    if (key === "last") return <td class="num">{r.last.toFixed(r.symbol.digits)}</td>;
    if (key === "rsi")
      return (
        <td class="num" classList={{ up: v !== null && v <= 30, down: v !== null && v >= 70 }}>
          {v === null ? "-" : v.toFixed(1)}
        </td>
      );
    if (key === "atr") return <td class="num">{v === null ? "-" : `${v.toFixed(2)}%`}</td>;
    if (key === "range") {
      const at = Math.min(100, Math.max(0, r.range));
      return (
        <td class="range-cell" title={`${r.range.toFixed(0)} of 100`}>
          <span class="range-bar">
            <span class="range-marker" style={{ left: `${at}%` }} />
          </span>
        </td>
      );
    }
    return (
      <td class="num" classList={{ up: v !== null && v > 0, down: v !== null && v < 0 }}>
        {pctText(v)}
      </td>
    );
  };

  return (
    <Portal>
      <div class="modal-backdrop" onPointerDown={(ev) => ev.target === ev.currentTarget && props.onClose()}>
        <div
          class="modal screener"
          role="dialog"
          aria-modal="true"
          aria-label="Screener"
          onKeyDown={(ev) => {
            if (ev.key === "Escape") {
              ev.stopPropagation();
              props.onClose();
            }
          }}
        >
          <header class="modal-head screener-head">
            <h2>Screener</h2>
            <input
              ref={filterInput}
              type="text"
              placeholder="Filter by name"
              aria-label="Filter by name"
              value={text()}
              onInput={(ev) => setText(ev.currentTarget.value)}
            />
            <Select
              label="Kind of market"
              value={kind()}
              options={[{ value: "all", label: "All markets" }, ...kinds().map((k) => ({ value: k, label: k }))]}
              onChange={(v) => setKind(v as MarketKind | "all")}
            />
            <Select
              label="Bars to scan"
              value={String(tf())}
              options={SCAN_TIMEFRAMES.map((code) => ({ value: String(code), label: `${tfName(code)} bars` }))}
              onChange={(v) => {
                setTf(Number(v));
                scan();
              }}
            />
            <button type="button" class="btn" disabled={progress().running} onClick={scan}>
              Scan again
            </button>
            <button type="button" class="icon-btn" aria-label="Close" title="Close" onClick={() => props.onClose()}>
              <Glyph name="close" />
            </button>
          </header>
          <div class="chips screener-presets" role="group" aria-label="What to look for">
            <For each={screenerPresets}>
              {(p, i) => (
                <button
                  type="button"
                  class="chip"
                  aria-pressed={preset() === i()}
                  onClick={() => {
                    setPreset(i());
                    if (p.sort) setSort(p.sort);
                  }}
                >
                  {p.label}
                </button>
              )}
            </For>
          </div>
          <div class="screener-table-wrap">
            <table class="screener-table">
              <thead>
                <tr>
                  <th aria-sort={ariaSort("symbol")}>
                    <button type="button" onClick={() => setSort(clickSort(sort(), "symbol"))}>
                      Symbol{mark("symbol")}
                    </button>
                  </th>
                  <For each={screenerColumns}>
                    {(c) => (
                      <th aria-sort={ariaSort(c.key)} title={c.tooltip}>
                        <button type="button" onClick={() => setSort(clickSort(sort(), c.key))}>
                          {c.header}
                          {mark(c.key)}
                        </button>
                      </th>
                    )}
                  </For>
                  <th />
                </tr>
              </thead>
              <tbody>
                <For each={shown()}>
                  {(r) => (
                    <tr title={`Open ${r.symbol.name}`} data-symbol={r.symbol.name} onClick={() => open(r)}>
                      <td class="sym-cell">
                        <SymbolIcon symbol={r.symbol.name} size={24} />
                        <span class="sym-text">
                          <b>{r.symbol.name}</b>
                          <span class="desc">{r.symbol.desc}</span>
                        </span>
                        <BrokerLogo term={r.term} size={18} />
                      </td>
                      <For each={screenerColumns}>{(c) => cell(r, c.key)}</For>
                      <td>
                        <button
                          type="button"
                          class="icon-btn"
                          title="Add to the watchlist"
                          aria-label={`Add ${r.symbol.name} to the watchlist`}
                          disabled={watched(r)}
                          onClick={(ev) => {
                            ev.stopPropagation();
                            props.addToWatchlist({ term: r.term.id, symbol: r.symbol.name });
                          }}
                        >
                          <Icon name="watchadd" size={16} />
                        </button>
                      </td>
                    </tr>
                  )}
                </For>
              </tbody>
            </table>
            <Show when={shown().length === 0}>
              <p class="screener-empty">{emptyText()}</p>
            </Show>
          </div>
          <footer class="screener-foot">
            <span>Scans the symbols in Market Watch of {sources()}, plus your watchlist.</span>
            <Show
              when={progress().running}
              fallback={
                <span class="screener-count">
                  {`${shown().length} of ${rows().length} symbols, on ${tfName(tf())} bars.`}
                </span>
              }
            >
              <span class="screener-count">{`Scanned ${progress().done} of ${progress().total}`}</span>
              <progress max={Math.max(1, progress().total)} value={progress().done} />
            </Show>
          </footer>
        </div>
      </div>
    </Portal>
  );
}
