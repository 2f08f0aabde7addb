import { createEffect, createMemo, createSignal, For, on, onCleanup, onMount, Show, untrack } from "solid-js";
import { Portal } from "solid-js/web";
import type { SymbolInfo, TerminalInfo } from "../../core/records";
import { BrokerLogo, Glyph, Icon, SymbolIcon } from "../../kit";
import { marketKinds, symbolClass, type MarketKind } from "../../engine/markets/kinds";
import { TF_H1 } from "../../engine/timeframes";
import type { AppState } from "../../engine/workspace/types";
import { PictureSamples, type PictureSample } from "./pictures";
import { idleSlice } from "./slices";
import { countText, MAX_ROWS, moveActive, startableTerminals, SymbolSearcher, type ResultRow } from "./search";
import { shownName } from "../../base/text";

/** What the dialog reads and calls of the app state. */
export type SymbolSearchState = Pick<
  AppState,
  | "connectedTerminals"
  | "terminalList"
  | "symbolsOf"
  | "requestTerminalStart"
  | "openSelection"
  | "addCompare"
  | "activeSelection"
  | "terminalLabel"
>;

/** The active watchlist, where one exists. */
export interface SymbolSearchWatchlist {
  name: () => string;
  has: (term: string, symbol: string) => boolean;
  toggle: (term: string, symbol: string) => void;
}

export interface SymbolSearchProps {
  state: SymbolSearchState;
  watchlist?: SymbolSearchWatchlist | null;
  text: string;
  compare: boolean;
  watch: boolean;
  onClose: () => void;
  /** Closes this dialog's caller and opens the broker terminals dialog; absent while that dialog is not there. */
  onOpenBrokers?: () => void;
}

/** A start mark stays this long after a start succeeded, while the terminal comes up. */
const STARTING_MS = 40_000;

/** A result row's height in px (as the style sheet sets it): rows are placed by their index. */
const ROW_HEIGHT = 46;
/** Rows built above and below the visible ones, so a short scroll shows rows already there. */
const OVERSCAN = 3;
/** Rows shown at a time out of sight while the dialog warms up: a few, so each idle slice stays short. */
const WARM_PLACES = [0, 1, 2];

/** Finds a symbol on every connected terminal and opens it, compares it or adds it to the watchlist. */
export function SymbolSearchDialog(props: SymbolSearchProps) {
  const s = props.state;
  let input!: HTMLInputElement;
  let list: HTMLDivElement | undefined;
  let rowsBox: HTMLDivElement | undefined;
  // The query the rows are ranked for. A typed key changes it only after the frame showing the
  // key in the field: ranking and rebuilding the rows, then laying out and painting the dialog's
  // whole list (and the blurred frame beneath it) is several times the work of painting the
  // field's text, and done in the key's own frame it held back the typed letter by all of that.
  // The field's frame comes first; the rows follow in the next one. Whatever acts on the rows (Enter, the arrow
  // keys, a press on a row, Clear) takes the field's text first, so it never acts on the rows of
  // an older query (a press anywhere in the dialog takes it).
  const [query, setQuery] = createSignal(props.text);
  let typed: string | null = null;
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let fallback: ReturnType<typeof setTimeout> | undefined;
  const applyTyped = () => {
    if (frame) cancelAnimationFrame(frame);
    clearTimeout(timer);
    clearTimeout(fallback);
    frame = 0;
    timer = fallback = undefined;
    if (typed === null) return;
    const q = typed;
    typed = null;
    setQuery(q);
  };
  const type = (value: string) => {
    typed = value;
    if (frame || timer !== undefined || fallback !== undefined) return;
    if (typeof requestAnimationFrame !== "function") {
      timer = setTimeout(applyTyped, 0);
      return;
    }
    // After the next frame is painted: an animation frame's callbacks run as that frame is made,
    // and a task posted from them runs once it is painted. A page that makes no frames (hidden)
    // takes the text a little later.
    frame = requestAnimationFrame(() => {
      frame = 0;
      timer = setTimeout(applyTyped, 0);
    });
    fallback = setTimeout(applyTyped, 250);
  };
  const [broker, setBroker] = createSignal<string | null>(null);
  const [kind, setKind] = createSignal<MarketKind | null>(null);
  const [active, setActive] = createSignal(0);
  // Per terminal id: its list, or the text of its failure (kept, not shown). Plain lists, as the
  // page keeps them: ranking reads every symbol, and these are the lists prepared while idle.
  const [lists, setLists] = createSignal<ReadonlyMap<string, readonly SymbolInfo[] | string>>(new Map());
  const keep = (id: string, got: readonly SymbolInfo[] | string) => setLists((prev) => new Map(prev).set(id, got));
  const [starting, setStarting] = createSignal<ReadonlySet<string>>(new Set());
  const timers = new Set<ReturnType<typeof setTimeout>>();
  /** Cancels of the idle slices asked for. */
  const idle = new Set<() => void>();
  // One image per picture the warm-up found, held while the dialog is open. A picture's image
  // document lives only while something refers to it: once the warm-up's rows moved on, a
  // collection could drop it, and the keystroke showing that picture again parsed it anew in the
  // image loader's work after the dialog's handler (up to tens of ms for the first one).
  const held: HTMLImageElement[] = [];
  let alive = true;
  onCleanup(() => {
    alive = false;
    typed = null;
    applyTyped();
    held.length = 0;
    for (const t of timers) clearTimeout(t);
    for (const cancel of idle) cancel();
  });

  const watchMode = () => props.watch && !!props.watchlist;
  const connected = () => s.connectedTerminals();
  const startable = () => startableTerminals(s.terminalList());
  const label = (t: TerminalInfo) => s.terminalLabel(t) || t.name;

  // Ask each connected terminal for its symbols once.
  const asked = new Set<string>();
  createEffect(() => {
    for (const t of connected()) {
      if (asked.has(t.id)) continue;
      asked.add(t.id);
      const id = t.id;
      s.symbolsOf(id).then(
        (symbols) => alive && keep(id, symbols),
        (e: unknown) => alive && keep(id, e instanceof Error ? e.message : String(e)),
      );
    }
  });

  const loading = () => connected().some((t) => !lists().has(t.id));

  // Ranked into the searcher's own buffers, keystroke after keystroke; only the first rows are
  // ever made into row objects, and only the rows in view are built.
  const searcher = new SymbolSearcher();
  const sources = () => {
    const got = lists();
    return connected().flatMap((term) => {
      const l = got.get(term.id);
      return Array.isArray(l) ? [{ term, symbols: l as readonly SymbolInfo[] }] : [];
    });
  };
  const ranking = createMemo(() => searcher.rank(sources(), query(), broker()));
  // Once the lists are there, the dialog warms up while the page is idle, one short slice at a
  // time, so the first real keystrokes run code already compiled and find styles and pictures
  // ready: a throw-away searcher ranks a short query (and the longer one it grows into), then the
  // symbols are searched for one showing each flag or coin picture, and those are shown a few at
  // a time in rows out of sight, which also runs the code that updates a row.
  const [warmRows, setWarmRows] = createSignal<readonly ResultRow[]>([]);
  const [warmWidth, setWarmWidth] = createSignal(0);
  let warmBox: HTMLDivElement | undefined;
  let warmed = false;
  const later = (step: (more: () => boolean) => void) => {
    if (!alive) return;
    const cancel = idleSlice((more) => {
      idle.delete(cancel);
      if (alive) step(more);
    }, 100);
    idle.add(cancel);
  };
  const asRow = (x: PictureSample): ResultRow => ({ term: x.term, symbol: x.symbol, rank: 0, kind: symbolClass(x.symbol) });
  createEffect(() => {
    const got = lists();
    if (warmed || got.size === 0) return;
    warmed = true;
    later(() => {
      const spare = new SymbolSearcher();
      const from = untrack(sources);
      let some: ResultRow[] = [];
      for (const q of ["a", "ab", ""]) {
        const r = spare.rank(from, q, null);
        const rows = r.rows(null, 0, Math.min(MAX_ROWS, r.total));
        if (some.length === 0) some = rows.slice(0, WARM_PLACES.length * 2);
      }
      // The rows shown now come first: the next keystroke most likely shows some of them.
      const samples = new PictureSamples([...untrack(shown).map((r) => ({ term: r.term, symbols: [r.symbol] })), ...from]);
      const search = (more: () => boolean) => {
        if (!samples.step(more)) return later(search);
        if (typeof Image === "function")
          for (const src of samples.seen) {
            const img = new Image();
            img.src = src;
            held.push(img);
          }
        // At least two sets, so a row's update runs even without pictures.
        const rows = [...samples.found.map(asRow), ...some];
        setWarmWidth(list?.clientWidth ?? 0);
        let at = 0;
        const show = (more: () => boolean) => {
          do {
            if (at >= rows.length) return setWarmRows([]);
            setWarmRows(rows.slice(at, (at += WARM_PLACES.length)));
            void warmBox?.offsetHeight; // style and layout now, while idle
          } while (more());
          later(show);
        };
        show(more);
      };
      later(search);
    });
  });
  const kinds = () => ranking().kinds;
  // A chip for every kind seen since the dialog opened, in the usual order, each hidden while its
  // kind is not among the matches: a query that brings a kind back only shows its chip again.
  const chipKinds = createMemo<readonly MarketKind[]>(
    (prev) => (kinds().every((k) => prev.includes(k)) ? prev : marketKinds.filter((k) => prev.includes(k) || kinds().includes(k))),
    [],
  );
  const matchCount = () => ranking().count(kind());
  const shown = createMemo(() => ranking().rows(kind(), 0, Math.min(MAX_ROWS, matchCount())), undefined, {
    equals: (a, b) => a.length === b.length && a.every((r, i) => r.term.id === b[i]!.term.id && r.symbol.name === b[i]!.symbol.name),
  });

  // The rows in view (and a few either side) of the scrolled list.
  const [scrollTop, setScrollTop] = createSignal(0);
  const [viewHeight, setViewHeight] = createSignal(16 * ROW_HEIGHT);
  const first = createMemo(() => Math.max(0, Math.floor(scrollTop() / ROW_HEIGHT) - OVERSCAN));
  const inView = createMemo(() => {
    const end = Math.min(shown().length, Math.ceil((scrollTop() + viewHeight()) / ROW_HEIGHT) + OVERSCAN);
    return shown().slice(first(), end);
  });
  // Places for rows: as many as were ever in view at once, so emptying the query (or a query
  // with no match) and typing again reuses the rows' elements instead of building them anew.
  const noMatch = () => shown().length === 0;
  const places = createMemo<number[]>((prev) => (inView().length > prev.length ? Array.from({ length: inView().length }, (_, k) => k) : prev), []);

  // A filter whose kind or terminal is gone is dropped; new rows start at the top.
  createEffect(() => {
    const k = kind();
    if (k !== null && !kinds().includes(k)) setKind(null);
  });
  createEffect(() => {
    const b = broker();
    if (b !== null && !connected().some((t) => t.id === b)) setBroker(null);
  });
  createEffect(
    on(
      shown,
      () => {
        setActive(0);
        // Back to the top, touching the list only when it is scrolled: a scroll position is a
        // layout read or write, which a keystroke should not force.
        if (untrack(scrollTop) !== 0) {
          if (list) list.scrollTop = 0;
          setScrollTop(0);
        }
      },
      { defer: true },
    ),
  );

  onMount(() => {
    input.focus();
    const end = input.value.length;
    input.setSelectionRange(end, end);
  });

  // The list exists only while a terminal is connected: it is measured whenever it is there.
  const watchList = (el: HTMLDivElement) => {
    list = el;
    if (typeof ResizeObserver === "undefined") return;
    const seen = new ResizeObserver(() => setViewHeight(el.clientHeight));
    seen.observe(el);
    onCleanup(() => seen.disconnect());
  };

  const scrollToActive = () => {
    if (!list || !rowsBox) return;
    // Where the active row is in the list's scrolled content, whether or not it is built yet.
    const top = rowsBox.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop + active() * ROW_HEIGHT;
    if (top < list.scrollTop) list.scrollTop = top;
    else if (top + ROW_HEIGHT > list.scrollTop + list.clientHeight) list.scrollTop = top + ROW_HEIGHT - list.clientHeight;
    setScrollTop(list.scrollTop);
  };

  const toggleWatch = (r: ResultRow) => {
    if (props.compare || !props.watchlist) return;
    props.watchlist.toggle(r.term.id, r.symbol.name);
  };

  const choose = (r: ResultRow) => {
    if (watchMode()) {
      toggleWatch(r);
      return;
    }
    if (props.compare) s.addCompare({ term: r.term.id, symbol: r.symbol.name });
    else s.openSelection({ term: r.term.id, symbol: r.symbol.name, tf: s.activeSelection()?.tf ?? TF_H1 });
    props.onClose();
  };

  const start = (t: TerminalInfo) => {
    if (t.running) {
      props.onClose();
      props.onOpenBrokers?.();
      return;
    }
    if (starting().has(t.id)) return;
    setStarting((prev) => new Set(prev).add(t.id));
    const clear = () => {
      if (!alive) return;
      setStarting((prev) => {
        const next = new Set(prev);
        next.delete(t.id);
        return next;
      });
    };
    void s.requestTerminalStart(t.id).then(
      (ok) => {
        if (!ok) return clear();
        const timer = setTimeout(() => (timers.delete(timer), clear()), STARTING_MS);
        timers.add(timer);
      },
      () => clear(),
    );
    input.focus();
  };

  const onKeyDown = (ev: KeyboardEvent) => {
    if (ev.key === "Escape") {
      ev.preventDefault();
      ev.stopPropagation();
      props.onClose();
      return;
    }
    // Keys that act on the rows see the rows of the text in the field.
    if (ev.key === "Enter" || moveActive(ev.key, 0, 1) !== null) applyTyped();
    const next = moveActive(ev.key, active(), shown().length);
    if (next !== null) {
      ev.preventDefault();
      setActive(next);
      scrollToActive();
      return;
    }
    if (ev.key === "Enter") {
      const r = shown()[active()];
      if (!r) return;
      ev.preventDefault();
      if (ev.shiftKey) toggleWatch(r);
      else choose(r);
    }
  };

  const listName = () => props.watchlist?.name() ?? "";

  /**
   * One result row's elements: `row` is what it shows (kept while hidden), `live` whether it is
   * shown, `pick` the row a click or the keys act on (none while hidden).
   */
  const Row = (p: { row: () => ResultRow | undefined; live: () => boolean; index: () => number; pick: () => ResultRow | undefined }) => {
    // What the row's parts read, each passed on only when it changes: the rows of one query mostly
    // share their terminal, and a row's symbol changes its texts and icon but not its broker.
    const name = createMemo(() => p.row()?.symbol.name ?? "");
    const term = createMemo(() => p.row()?.term);
    const on = () => p.live() && active() === p.index();
    const watched = createMemo(() => !!term() && !!props.watchlist?.has(term()!.id, name()));
    return (
      <div
        classList={{ "result-row": p.live(), "result-place": !p.live(), active: on() }}
        aria-hidden={!p.live() || undefined}
        role="option"
        aria-selected={on()}
        aria-setsize={shown().length}
        aria-posinset={p.index() + 1}
        data-row={p.index()}
        onPointerMove={() => p.live() && setActive(p.index())}
        onClick={() => {
          const r = p.pick();
          if (r) choose(r);
        }}
      >
        <SymbolIcon symbol={name()} size={30} />
        <span class="result-name">{shownName(name())}</span>
        <span class="result-desc">{shownName(p.row()?.symbol.desc || name())}</span>
        <span class="result-kind">{p.row()?.kind}</span>
        <span class="result-broker">
          {term() ? shownName(label(term()!)) : ""}
          <BrokerLogo term={term()} size={24} />
        </span>
        <Show when={!props.compare && props.watchlist}>
          <button
            type="button"
            class="icon-btn"
            aria-pressed={watched()}
            aria-label={watched() ? `${name()} is on ${listName()}. Remove it` : `Add ${name()} to ${listName()}`}
            title={watched() ? `On ${listName()}. Click to remove it` : `Add to ${listName()}`}
            onClick={(ev) => {
              ev.stopPropagation();
              const r = p.pick();
              if (r) toggleWatch(r);
            }}
          >
            <Icon name={watched() ? "watched" : "watchadd"} size={18} />
          </button>
        </Show>
      </div>
    );
  };
  const placeholder = () =>
    watchMode()
      ? `Symbol to add to ${listName()}, e.g. XAUUSD or gold`
      : props.compare
        ? "Symbol to draw over this chart, e.g. EURUSD"
        : "Symbol or description, e.g. XAUUSD or gold";
  const showBrokers = () => connected().length > 1 || startable().length > 0;

  return (
    <Portal>
      <div
        class="modal-backdrop"
        onPointerDown={(ev) => {
          if (ev.target === ev.currentTarget) props.onClose();
        }}
      >
        <div
          class="modal symbol-search"
          onPointerDown={applyTyped}
          role="dialog"
          aria-modal="true"
          aria-label={props.compare ? "Compare with a symbol" : "Search symbols"}
          onKeyDown={onKeyDown}
        >
          <div class="search-field">
            <Icon name="search" size={18} />
            <input
              ref={input}
              type="text"
              value={query()}
              placeholder={placeholder()}
              aria-label={placeholder()}
              spellcheck={false}
              autocomplete="off"
              onInput={(ev) => type(ev.currentTarget.value)}
            />
            {/* Kept while the query is empty, only hidden: typing the first letter or clearing builds nothing. */}
            <button
              type="button"
              class="btn"
              style={{ display: query() === "" ? "none" : undefined }}
              onClick={() => {
                typed = null;
                applyTyped();
                setQuery("");
                input.focus();
              }}
            >
              Clear
            </button>
            <button type="button" class="icon-btn" aria-label="Close search" title="Close search" onClick={() => props.onClose()}>
              <Glyph name="close" />
            </button>
          </div>

          <div class="search-filters" hidden={kinds().length <= 1 && !showBrokers()}>
            <Show when={chipKinds().length > 1}>
              <div class="chips" role="group" aria-label="Kind of market" hidden={kinds().length <= 1}>
                <button type="button" class="chip" aria-pressed={kind() === null} onClick={() => setKind(null)}>
                  All
                </button>
                <For each={chipKinds()}>
                  {(k) => (
                    <button
                      type="button"
                      class="chip"
                      style={{ display: kinds().includes(k) ? undefined : "none" }}
                      aria-pressed={kind() === k}
                      onClick={() => setKind(k)}
                    >
                      {k}
                    </button>
                  )}
                </For>
              </div>
            </Show>
            <Show when={showBrokers()}>
              <div class="chips" role="group" aria-label="Broker">
                <Show when={connected().length > 1}>
                  <button type="button" class="chip" aria-pressed={broker() === null} onClick={() => setBroker(null)}>
                    All brokers
                  </button>
                  <For each={connected()}>
                    {(t) => (
                      <button type="button" class="chip" aria-pressed={broker() === t.id} onClick={() => setBroker(t.id)}>
                        <BrokerLogo term={t} size={18} />
                        {label(t)}
                      </button>
                    )}
                  </For>
                </Show>
                <For each={startable()}>
                  {(t) => {
                    const name = () => label(t);
                    const state = () => (t.running ? "Set up" : starting().has(t.id) ? "Starting" : "Start");
                    return (
                      <button
                        type="button"
                        class="chip"
                        disabled={starting().has(t.id)}
                        title={
                          t.running
                            ? `${name()} is running but not sending data, so its symbols are not listed. Click to set it up in Broker terminals.`
                            : `${name()} is not running, so its symbols are not listed. Click to start it.`
                        }
                        onClick={() => start(t)}
                      >
                        <BrokerLogo term={t} size={18} />
                        {name()} <b>{state()}</b>
                      </button>
                    );
                  }}
                </For>
              </div>
            </Show>
          </div>

          <Show
            when={connected().length > 0}
            fallback={
              <div class="search-empty">
                <span>
                  {startable().length > 0
                    ? "No broker terminal is running, so there are no symbols to search. Start one above."
                    : "No broker terminal is connected, so there are no symbols to search yet."}
                </span>
                <Show when={props.onOpenBrokers}>
                  <button
                    type="button"
                    class="btn"
                    onClick={() => {
                      props.onClose();
                      props.onOpenBrokers!();
                    }}
                  >
                    Show broker terminals
                  </button>
                </Show>
              </div>
            }
          >
            <div
              ref={watchList}
              class="search-results"
              role="listbox"
              aria-label="Symbols"
              onScroll={(ev) => setScrollTop(ev.currentTarget.scrollTop)}
            >
              <Show when={shown().length === 0}>
                <div class="search-empty">
                  {loading() ? "Loading symbols from your terminals" : `No symbol matches "${query().trim()}".`}
                </div>
              </Show>
              {/* Tall enough for every shown row; only those in view are built, pushed down to their place.
                  While nothing matches the rows are kept as they were and hidden as a whole, so
                  the next query that matches only shows them again. */}
              <div
                ref={rowsBox}
                class="result-rows"
                aria-hidden={noMatch() || undefined}
                style={{
                  "box-sizing": "border-box",
                  height: `${shown().length * ROW_HEIGHT}px`,
                  "padding-top": `${first() * ROW_HEIGHT}px`,
                  // Hidden but still laid out: showing them again lays nothing out anew. Their
                  // contents are hidden rather than made invisible: visibility is inherited, so
                  // hiding or showing them restyled every element of every row.
                  "content-visibility": noMatch() ? "hidden" : undefined,
                }}
              >
                <For each={places()}>
                  {(at) => {
                    // A place keeps its elements while the dialog is open and shows whichever row
                    // is there now; without one it is hidden, ready for when rows come back.
                    const r = () => inView()[at];
                    // What the place shows: its row, or while hidden the last row it had.
                    const shownRow = createMemo<ResultRow | undefined>((prev) => r() ?? prev);
                    const live = createMemo<boolean>((prev) => (noMatch() ? prev : !!r()), false);
                    return <Row row={shownRow} live={live} index={() => first() + at} pick={r} />;
                  }}
                </For>
              </div>
            </div>
            <div class="search-foot">
              {countText(matchCount())}
              {matchCount() > MAX_ROWS
                ? ""
                : watchMode()
                  ? "Click one, or press Enter, to add it or take it off. Esc when you are done."
                  : props.compare
                    ? "Use the arrow keys and Enter to compare with one."
                    : props.watchlist
                      ? "Use the arrow keys and Enter to open one, Shift+Enter to add it to the watchlist."
                      : "Use the arrow keys and Enter to open one."}
            </div>
          </Show>
        </div>
        <Show when={warmRows().length > 0}>
          <div ref={warmBox} class="search-warm" aria-hidden="true" inert style={{ width: `${warmWidth()}px` }}>
            {/* The Clear button's text, in the weight only it uses here: it first shows on the
                first key, which would otherwise wait on the browser for that font. */}
            <button type="button" class="btn" tabIndex={-1}>
              Clear
            </button>
            <For each={WARM_PLACES}>
              {(at) => {
                const r = createMemo<ResultRow | undefined>((prev) => warmRows()[at] ?? prev);
                return <Row row={r} live={() => !!r()} index={() => -1} pick={() => undefined} />;
              }}
            </For>
          </div>
        </Show>
      </div>
    </Portal>
  );
}
