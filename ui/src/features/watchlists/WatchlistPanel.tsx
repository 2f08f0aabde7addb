import { createEffect, createMemo, createSignal, For, onCleanup, Show } from "solid-js";
import { createStore } from "solid-js/store";
import type { SymbolInfo } from "../../core/records";
import type { BarHandler, Timeframe } from "../../core/wire";
import { marketKinds, type MarketKind } from "../../engine/markets/kinds";
import { TF_D1, TF_H1 } from "../../engine/timeframes";
import type { AppState } from "../../engine/workspace/types";
import { ContextMenu, Glyph, Icon, MenuButton, SymbolIcon, type MenuAction } from "../../kit";
import { colorLabels, itemKey, type ColorId, type WatchItem, type WatchlistModel } from "./model";
import { NameDialog, type NameRequest } from "../../kit";
import {
  buildRows,
  changeText,
  dropPlace,
  filterRows,
  groupRows,
  isFiltering,
  nextSort,
  quoteFromBars,
  type DropTarget,
  type Quote,
  type WatchRow,
} from "./rows";
import { shownName } from "../../base/text";

export type WatchlistPanelState = Pick<
  AppState,
  "connectedTerminals" | "terminalList" | "symbolsOf" | "terminalLabel" | "activeSelection" | "openSelection" | "setPanelShown"
>;

export interface WatchlistPanelProps {
  state: WatchlistPanelState;
  model: WatchlistModel;
  subscribe(term: string, symbol: string, tf: Timeframe, handlers: BarHandler): () => void;
  /** The latest daily bars, which give the previous close at once instead of at the next day's first bar. */
  loadBars?(term: string, symbol: string, tf: Timeframe, to: number, count: number): Promise<Float64Array>;
  onAddSymbols: () => void;
}

/** The change sort is re-applied this often rather than on every tick. */
const CHANGE_SORT_MS = 2_000;
const DRAG_START_PX = 6;

export function WatchlistPanel(props: WatchlistPanelProps) {
  const s = props.state;
  const m = props.model;
  const [text, setText] = createSignal("");
  const [kind, setKind] = createSignal<MarketKind | null>(null);
  const [labels, setLabels] = createSignal<ReadonlySet<ColorId>>(new Set());
  const [quotes, setQuotes] = createStore<Record<string, Quote>>({});
  const [infos, setInfos] = createStore<Record<string, Record<string, SymbolInfo>>>({});
  const [ask, setAsk] = createSignal<NameRequest | null>(null);
  const [menu, setMenu] = createSignal<{ x: number; y: number; actions: MenuAction[] } | null>(null);
  const [drag, setDrag] = createSignal<{ key: string; target: DropTarget | null } | null>(null);
  const [sortTick, setSortTick] = createSignal(0);
  let suppressClick = false;

  const terms = createMemo(() => new Map(s.terminalList().map((t) => [t.id, t])));
  const termName = (id: string) => {
    const t = terms().get(id);
    if (!t) return "Terminal not found";
    return t.synthetic ? "Simulated feed" : s.terminalLabel(t) || t.name;
  };
  const list = () => m.activeWatchlist();

  // Symbol details: each terminal with items that is connected, or ready with stored data, once.
  const asked = new Set<string>();
  createEffect(() => {
    const wanted = new Set(list().items.map((i) => i.term));
    for (const id of wanted) {
      const t = terms().get(id);
      if (!t || asked.has(id) || !(t.connected || (t.ready && t.cached))) continue;
      asked.add(id);
      s.symbolsOf(id).then(
        (symbols) => setInfos(id, Object.fromEntries(symbols.map((x) => [x.name, x]))),
        () => {},
      );
    }
  });

  // Live quotes: one daily subscription per item of a connected terminal.
  const subs = new Map<string, () => void>();
  createEffect(() => {
    const wanted = new Map<string, WatchItem>();
    for (const it of list().items) if (terms().get(it.term)?.connected) wanted.set(itemKey(it), it);
    for (const [key, stop] of subs) {
      if (!wanted.has(key)) {
        stop();
        subs.delete(key);
      }
    }
    for (const [key, it] of wanted) {
      if (subs.has(key)) continue;
      props.loadBars?.(it.term, it.symbol, TF_D1, 0, 2).then(
        (bars) => subs.has(key) && setQuotes(key, (q) => quoteFromBars(q ?? { price: null, prev: null }, bars)),
        () => {},
      );
      subs.set(
        key,
        props.subscribe(it.term, it.symbol, TF_D1, {
          onBars: (bars) => setQuotes(key, (q) => quoteFromBars(q ?? { price: null, prev: null }, bars)),
          onTick: (tick) => {
            if (tick.bid !== null) setQuotes(key, (q) => ({ prev: q?.prev ?? null, price: tick.bid }));
          },
        }),
      );
    }
  });
  onCleanup(() => {
    for (const stop of subs.values()) stop();
    subs.clear();
  });
  const sortTimer = setInterval(() => setSortTick((n) => n + 1), CHANGE_SORT_MS);
  onCleanup(() => clearInterval(sortTimer));

  const rows = createMemo(() => buildRows(list(), (term, symbol) => infos[term]?.[symbol], (key) => quotes[key]));
  // The change sort reads the changes of its last tick, so rows do not jump on every price.
  const sortedChanges = createMemo(() => {
    sortTick();
    const sort = m.watchSort();
    return sort?.by === "change" ? new Map(rows().map((r) => [r.key, r.change])) : null;
  });
  const kinds = createMemo(() => {
    const present = new Set(rows().map((r) => r.kind));
    return marketKinds.filter((k) => present.has(k));
  });
  const usedLabels = createMemo(() => colorLabels.filter((c) => list().items.some((i) => i.label === c.id)).map((c) => c.id));
  createEffect(() => {
    const k = kind();
    if (k !== null && !kinds().includes(k)) setKind(null);
  });
  createEffect(() => {
    const used = new Set(usedLabels());
    const kept = [...labels()].filter((l) => used.has(l));
    if (kept.length !== labels().size) setLabels(new Set(kept));
  });
  const filter = () => ({ text: text(), kind: kind(), labels: labels() });
  const filtering = () => isFiltering(filter());
  const groups = createMemo(() => {
    const changes = sortedChanges();
    const shown = filterRows(rows(), filter()).map((r) => (changes ? { ...r, change: changes.get(r.key) ?? null } : r));
    const byKey = new Map(rows().map((r) => [r.key, r]));
    return groupRows(list(), shown, m.watchSort()).map((g) => ({ ...g, rows: g.rows.map((r) => ({ ...r, change: byKey.get(r.key)!.change })) }));
  });
  // Rows are drawn by key: prices change many times a second, and a row (with its open menu)
  // must live on through them.
  const groupKeys = createMemo(
    () => groups().map((g) => ({ section: g.section, keys: g.rows.map((r) => r.key) })),
    undefined,
    {
      equals: (a, b) =>
        a.length === b.length && a.every((g, i) => g.section === b[i]!.section && g.keys.length === b[i]!.keys.length && g.keys.every((k, j) => k === b[i]!.keys[j])),
    },
  );
  const rowMap = createMemo(() => new Map(groups().flatMap((g) => g.rows.map((r) => [r.key, r] as const))));
  const canDrag = () => !filtering() && m.watchSort() === null;

  const selection = () => s.activeSelection();
  const open = (it: WatchItem) => s.openSelection({ term: it.term, symbol: it.symbol, tf: selection()?.tf ?? TF_H1 });
  const clearFilters = () => {
    setText("");
    setKind(null);
    setLabels(new Set<ColorId>());
  };

  // Drag and drop of rows: started after a 6 px move, target from the element under the pointer.
  let panelEl!: HTMLDivElement;
  const targetAt = (x: number, y: number): DropTarget | null => {
    const el = document.elementFromPoint(x, y) as HTMLElement | null;
    if (!el || !panelEl.contains(el)) return null;
    const row = el.closest<HTMLElement>("[data-key]");
    if (row) {
      const r = row.getBoundingClientRect();
      return { kind: "row", key: row.dataset.key!, after: y >= r.top + r.height / 2 };
    }
    const head = el.closest<HTMLElement>("[data-section]");
    if (head) return { kind: "section", section: head.dataset.section || null };
    return null;
  };
  const onRowPointerDown = (ev: PointerEvent, key: string) => {
    if (ev.button !== 0 || !canDrag() || (ev.target as HTMLElement).closest("button")) return;
    const x0 = ev.clientX;
    const y0 = ev.clientY;
    let started = false;
    const move = (e: PointerEvent) => {
      if (!started && Math.hypot(e.clientX - x0, e.clientY - y0) < DRAG_START_PX) return;
      started = true;
      setDrag({ key, target: targetAt(e.clientX, e.clientY) });
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      const d = drag();
      setDrag(null);
      if (!started || !d) return;
      suppressClick = true;
      setTimeout(() => (suppressClick = false), 0);
      if (!d.target) return;
      const dragged = list().items.find((i) => itemKey(i) === d.key);
      const place = dragged && dropPlace(groups(), d.key, d.target);
      if (dragged && place) m.moveWatchItem(dragged, place);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const dropClass = (key: string) => {
    const t = drag()?.target;
    return t?.kind === "row" && t.key === key ? (t.after ? "drop-after" : "drop-before") : "";
  };
  const dropInto = (section: string | null) => {
    const t = drag()?.target;
    return t?.kind === "section" && t.section === section;
  };

  const askName = (r: NameRequest) => setAsk(r);

  const headActions = (): MenuAction[] => {
    const l = list();
    const connected = s.connectedTerminals();
    const n = l.items.length;
    return [
      { label: "Add symbols", icon: "plus", run: () => props.onAddSymbols() },
      {
        label: "Add from Market Watch",
        disabled: connected.length === 0,
        children: connected.map((t) => ({
          label: termName(t.id),
          run: () =>
            void s.symbolsOf(t.id).then(
              (symbols) => m.addManyToWatchlist(symbols.filter((x) => x.selected).map((x) => ({ term: t.id, symbol: x.name }))),
              () => {},
            ),
        })),
      },
      {
        label: "Add a section",
        run: () =>
          askName({
            title: "New section",
            hint: "Sections split a list into groups, such as Majors, Metals or Setups for this week.",
            action: "Add section",
            onDone: (name) => m.addWatchSection(name),
          }),
      },
      {
        label: "Name the labels",
        children: colorLabels.map((c) => ({
          label: m.labelName(c.id),
          color: c.color,
          run: () =>
            askName({
              title: `Name the ${c.name.toLowerCase()} label`,
              hint: "Say what this colour means to you, such as Longs, Shorts or News this week. Leave the colour's name to undo.",
              action: "Save",
              initial: m.labelName(c.id),
              onDone: (name) => m.setLabelName(c.id, name),
            }),
        })),
      },
      {
        label: "Rename this list",
        divider: true,
        run: () =>
          askName({ title: "Rename watchlist", hint: "The new name of this list.", action: "Rename", initial: l.name, onDone: (name) => m.renameWatchlist(l.id, name) }),
      },
      { label: "Duplicate this list", run: () => void m.createWatchlist(`${l.name} copy`, l.id) },
      { label: "Clear this list", disabled: n === 0, children: [{ label: `Remove all ${n} symbols`, danger: true, run: () => m.clearWatchlist(l.id) }] },
      {
        label: "Delete this list",
        danger: true,
        disabled: m.allWatchlists().length === 1,
        children: [{ label: `Delete "${l.name}"`, danger: true, run: () => m.deleteWatchlist(l.id) }],
      },
      { label: "Close panel", divider: true, run: () => s.setPanelShown("watch", false) },
    ];
  };

  const switchActions = (): MenuAction[] => [
    ...m.allWatchlists().map((l) => ({
      label: l.name,
      icon: l.id === list().id ? "check" : undefined,
      hint: String(l.items.length),
      run: () => m.selectWatchlist(l.id),
    })),
    {
      label: "New list",
      divider: true,
      run: () =>
        askName({
          title: "New watchlist",
          hint: "A list of its own, for example one per strategy or market.",
          action: "Create",
          onDone: (name) => void m.createWatchlist(name),
        }),
    },
  ];

  const rowActions = (it: WatchItem): MenuAction[] => {
    const l = list();
    const others = m.allWatchlists().filter((o) => o.id !== l.id);
    const has = (o: typeof l) => o.items.some((i) => i.term === it.term && i.symbol === it.symbol);
    const actions: MenuAction[] = [
      { label: `Open ${it.symbol}`, run: () => open(it) },
      {
        label: "Label",
        children: [
          ...colorLabels.map((c) => ({
            label: m.labelName(c.id),
            color: c.color,
            hint: it.label === c.id ? "On" : undefined,
            run: () => m.setWatchLabel(it, it.label === c.id ? null : c.id),
          })),
          { label: "No label", divider: true, disabled: !it.label, run: () => m.setWatchLabel(it, null) },
        ],
      },
      {
        label: "Move to section",
        children: [
          { label: "Top of the list", disabled: !it.section || !l.sections.some((x) => x.id === it.section), run: () => m.moveWatchItem(it, {}) },
          ...l.sections.map((x) => ({ label: x.name, disabled: it.section === x.id, run: () => m.moveWatchItem(it, { section: x.id }) })),
          {
            label: "New section",
            divider: true,
            run: () =>
              askName({
                title: "New section",
                hint: "Sections split a list into groups, such as Majors, Metals or Setups for this week.",
                action: "Add section",
                onDone: (name) => m.moveWatchItem(it, { section: m.addWatchSection(name) }),
              }),
          },
        ],
      },
    ];
    if (others.length > 0) {
      actions.push(
        { label: "Copy to list", children: others.map((o) => ({ label: o.name, disabled: has(o), hint: has(o) ? "Has it" : undefined, run: () => void m.copyToWatchlist(it, o.id) })) },
        {
          label: "Move to list",
          children: others.map((o) => ({
            label: o.name,
            disabled: has(o),
            hint: has(o) ? "Has it" : undefined,
            run: () => {
              m.copyToWatchlist(it, o.id);
              m.removeFromWatchlist(it);
            },
          })),
        },
      );
    }
    actions.push({ label: "Remove from the list", hint: "Del", danger: true, divider: true, run: () => m.removeFromWatchlist(it) });
    return actions;
  };

  const sectionActions = (id: string): MenuAction[] => {
    const l = list();
    const at = l.sections.findIndex((x) => x.id === id);
    const sec = l.sections[at]!;
    const count = l.items.filter((i) => i.section === id).length;
    const sel = selection();
    const actions: MenuAction[] = [
      {
        label: "Rename",
        run: () => askName({ title: "Rename section", hint: "The new name of this section.", action: "Rename", initial: sec.name, onDone: (n) => m.renameWatchSection(id, n) }),
      },
      { label: "Move up", disabled: at === 0, run: () => m.moveWatchSection(id, -1) },
      { label: "Move down", disabled: at === l.sections.length - 1, run: () => m.moveWatchSection(id, 1) },
    ];
    if (sel) {
      const there = l.items.find((i) => i.term === sel.term && i.symbol === sel.symbol);
      actions.push({
        label: `Put ${sel.symbol} here`,
        disabled: there?.section === id,
        run: () => (there ? m.moveWatchItem(there, { section: id }) : m.addToWatchlist({ term: sel.term, symbol: sel.symbol, section: id })),
      });
    }
    actions.push({ label: "Remove section", divider: true, hint: count > 0 ? "Symbols stay" : undefined, run: () => m.removeWatchSection(id) });
    if (count > 0) actions.push({ label: `Remove it and its ${count === 1 ? "symbol" : `${count} symbols`}`, danger: true, run: () => m.removeWatchSection(id, true) });
    return actions;
  };

  const sortMark = (col: "name" | "change") => {
    const sort = m.watchSort();
    return sort?.by === col ? (sort.down ? "↓" : "↑") : "";
  };
  const chartMissing = () => {
    const sel = selection();
    return sel && !list().items.some((i) => i.term === sel.term && i.symbol === sel.symbol) ? sel : null;
  };

  const Row = (p: { row: WatchRow }) => {
    const it = () => p.row.item;
    const t = () => terms().get(it().term);
    const connected = () => !!t()?.connected;
    const labelText = () => (it().label ? m.labelName(it().label!) : "");
    const name = () => `${it().symbol}, ${termName(it().term)}${it().label ? `, labelled ${labelText()}` : ""}`;
    const tooltip = () =>
      [p.row.info?.desc || it().symbol, `${termName(it().term)}${connected() ? "" : " (not running)"}`, it().label ? `Label: ${labelText()}` : null]
        .filter(Boolean)
        .join("\n");
    const price = () => quotes[p.row.key]?.price ?? null;
    const selected = () => selection()?.term === it().term && selection()?.symbol === it().symbol;
    return (
      <div
        class={`watch-row ${dropClass(p.row.key)}`}
        classList={{ selected: selected(), muted: !connected(), dragging: drag()?.key === p.row.key }}
        role="button"
        tabIndex={0}
        aria-label={name()}
        title={tooltip()}
        data-key={p.row.key}
        onPointerDown={(ev) => onRowPointerDown(ev, p.row.key)}
        onClick={() => {
          if (suppressClick) return;
          open(it());
        }}
        onKeyDown={(ev) => {
          if (ev.target !== ev.currentTarget) return;
          if (ev.key === "Enter") open(it());
          else if (ev.key === "Delete") m.removeFromWatchlist(it());
        }}
        onContextMenu={(ev) => {
          ev.preventDefault();
          setMenu({ x: ev.clientX, y: ev.clientY, actions: rowActions(it()) });
        }}
      >
        <span class="label-strip" style={{ background: it().label ? m.labelColor(it().label!) : "transparent" }} />
        <SymbolIcon symbol={it().symbol} size={22} />
        <span class="watch-name">
          <span class="watch-symbol">{shownName(it().symbol)}</span>
          <span class="watch-term">{shownName(termName(it().term))}</span>
        </span>
        <span class="watch-figures">
          <span class="watch-price">{price() === null ? "-" : price()!.toFixed(p.row.info?.digits ?? 2)}</span>
          <span class="watch-change" classList={{ up: (p.row.change ?? 0) >= 0 && p.row.change !== null, down: (p.row.change ?? 0) < 0 }}>
            {changeText(p.row.change)}
          </span>
        </span>
        <MenuButton class="icon-btn row-menu" label={`Label, move or remove ${it().symbol}`} actions={() => rowActions(it())} align="end">
          <Icon name="dots" size={16} />
        </MenuButton>
      </div>
    );
  };

  return (
    <div class="watchlist-panel" ref={panelEl} aria-label="Watchlist">
      <header class="panel-head">
        <MenuButton class="btn watch-switch" label="Switch watchlist" actions={switchActions}>
          <span>{list().name}</span>
          <Icon name="caret" size={16} />
        </MenuButton>
        <button type="button" class="icon-btn" title="Add symbols to this list" aria-label="Add symbols to this list" onClick={() => props.onAddSymbols()}>
          <Icon name="plus" size={18} />
        </button>
        <MenuButton label="Sections, labels and list options" actions={headActions} align="end">
          <Icon name="dots" size={18} />
        </MenuButton>
      </header>

      <Show when={list().items.length > 0}>
        <div class="watch-filters">
          <div class="filter-field">
            <input
              type="text"
              placeholder="Filter this list"
              aria-label="Filter this list"
              value={text()}
              onInput={(ev) => setText(ev.currentTarget.value)}
              onKeyDown={(ev) => {
                if (ev.key === "Escape" && text() !== "") {
                  ev.stopPropagation();
                  setText("");
                }
              }}
            />
            <Show when={text() !== ""}>
              <button type="button" class="icon-btn" aria-label="Clear the filter" onClick={() => setText("")}>
                <Glyph name="close" />
              </button>
            </Show>
          </div>
          <Show when={kinds().length > 1}>
            <MenuButton
              class="btn"
              label={kind() ? `Showing ${kind()} only` : "Show one kind of market"}
              actions={() => [
                { label: "All markets", icon: kind() === null ? "check" : undefined, run: () => setKind(null) },
                ...kinds().map((k) => ({ label: k, icon: kind() === k ? "check" : undefined, run: () => setKind(k) })),
              ]}
            >
              {kind() ?? "All markets"}
            </MenuButton>
          </Show>
          <For each={usedLabels()}>
            {(id) => (
              <button
                type="button"
                class="label-chip"
                aria-pressed={labels().has(id)}
                aria-label={`Show only ${m.labelName(id)}`}
                title={`Show only ${m.labelName(id)}`}
                style={{ background: m.labelColor(id) }}
                onClick={() =>
                  setLabels((prev) => {
                    const next = new Set(prev);
                    if (!next.delete(id)) next.add(id);
                    return next;
                  })
                }
              />
            )}
          </For>
        </div>
        <div class="watch-columns" data-section="" classList={{ "drop-into": dropInto(null) }}>
          <button type="button" class="col-head" title="Sort by name" onClick={() => m.setWatchSort(nextSort(m.watchSort(), "name"))}>
            Symbol {sortMark("name")}
          </button>
          <button type="button" class="col-head end" title="Sort by the day's change" onClick={() => m.setWatchSort(nextSort(m.watchSort(), "change"))}>
            Last, day {sortMark("change")}
          </button>
        </div>
      </Show>

      <div class="watch-list">
        <For each={groupKeys()}>
          {(g) => {
            const sec = () => (g.section === null ? null : list().sections.find((x) => x.id === g.section) ?? null);
            return (
              <Show
                when={sec()}
                fallback={<For each={g.keys}>{(k) => <Show when={rowMap().get(k)}>{(r) => <Row row={r()} />}</Show>}</For>}
              >
                {(x) => (
                  <Show when={!filtering() || g.keys.length > 0}>
                    <div class="watch-section" classList={{ "drop-into": dropInto(x().id) }}>
                      <div class="section-head" data-section={x().id}>
                        <button
                          type="button"
                          class="section-toggle"
                          title={x().collapsed ? "Show this section" : "Hide this section"}
                          aria-expanded={!x().collapsed}
                          onClick={() => m.toggleWatchSection(x().id)}
                        >
                          <Icon name="caret" size={14} class={x().collapsed ? "collapsed" : ""} />
                          <span>{x().name}</span>
                          <span class="count">{g.keys.length}</span>
                        </button>
                        <MenuButton label={`Options for ${x().name}`} actions={() => sectionActions(x().id)} align="end">
                          <Icon name="dots" size={16} />
                        </MenuButton>
                      </div>
                      <Show when={!x().collapsed}>
                        <Show when={g.keys.length > 0} fallback={<p class="section-empty">Drag symbols here, or use a symbol's menu.</p>}>
                          <For each={g.keys}>{(k) => <Show when={rowMap().get(k)}>{(r) => <Row row={r()} />}</Show>}</For>
                        </Show>
                      </Show>
                    </div>
                  </Show>
                )}
              </Show>
            );
          }}
        </For>
        <Show when={list().items.length === 0}>
          <div class="panel-empty">
            <p>Keep the symbols you follow here, with live prices and the day's change. Split them into sections and mark them with colour labels.</p>
            <button type="button" class="btn primary" onClick={() => props.onAddSymbols()}>
              Add symbols
            </button>
          </div>
        </Show>
        <Show when={list().items.length > 0 && filtering() && groups().every((g) => g.rows.length === 0)}>
          <div class="panel-empty">
            <p>Nothing in this list matches the filter.</p>
            <button type="button" class="btn" onClick={clearFilters}>
              Show everything
            </button>
          </div>
        </Show>
        <Show when={chartMissing()}>
          {(sel) => (
            <button type="button" class="btn add-chart" onClick={() => m.addToWatchlist({ term: sel().term, symbol: sel().symbol })}>
              Add {sel().symbol}
            </button>
          )}
        </Show>
      </div>

      <Show when={menu()}>{(mm) => <ContextMenu x={mm().x} y={mm().y} actions={mm().actions} onClose={() => setMenu(null)} />}</Show>
      <Show when={ask()}>{(r) => <NameDialog {...r()} onClose={() => setAsk(null)} />}</Show>
    </div>
  );
}
