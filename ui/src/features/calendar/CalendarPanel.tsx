import { createEffect, createMemo, createSignal, For, on, onMount, Show } from "solid-js";
import type { AppState, CalendarSource } from "../../engine/workspace/types";
import { Icon, Select } from "../../kit";
import { clockText, countdownText, DAY, dayLabel, groupByDay, importanceChoices, importanceNames } from "./days";
import type { CalendarStore } from "./store";

export type CalendarPanelState = Pick<
  AppState,
  | "activeSelection"
  | "displayOffset"
  | "clockNow"
  | "isConnected"
  | "terminalList"
  | "calendarSource"
  | "setCalendarSource"
  | "showEvents"
  | "setShowEvents"
  | "setPanelShown"
>;

export function CalendarPanel(props: { state: CalendarPanelState; calendar: CalendarStore }) {
  const s = props.state;
  const c = props.calendar;
  const [minImportance, setMinImportance] = createSignal(2);
  const [chartOnly, setChartOnly] = createSignal(false);
  let listEl!: HTMLDivElement;

  // Ask again whenever something that picks the source changes; the store's throttles decide.
  createEffect(
    on([s.terminalList, s.calendarSource, () => s.activeSelection()?.term, s.isConnected], () => {
      if (s.isConnected()) c.refreshCalendar();
    }),
  );

  const currencies = createMemo(() => {
    const sel = s.activeSelection();
    return sel ? c.symbolCurrencies(sel.term, sel.symbol) : [];
  });
  const shown = createMemo(() => {
    const min = minImportance();
    const cur = chartOnly() ? new Set(currencies()) : null;
    return c.calendarRows().filter((r) => r.importance >= min && (!cur || cur.has(r.currency)));
  });
  const term = () => s.activeSelection()?.term ?? "";
  const days = createMemo(() => groupByDay(shown(), (utc) => s.displayOffset(term(), utc)));
  const minuteStart = () => Math.floor(s.clockNow() / 60_000) * 60;
  const next = createMemo(() => shown().find((r) => r.utc >= minuteStart()) ?? null);
  const today = () => {
    const t = minuteStart();
    return Math.floor((t + s.displayOffset(term(), t)) / DAY);
  };

  const jump = () => {
    const n = next();
    const target =
      (n && listEl?.querySelector<HTMLElement>(`[data-row-id="${CSS.escape(n.id)}"]`)) || listEl?.querySelector<HTMLElement>(".cal-day.today");
    if (target && listEl) listEl.scrollTop = target.offsetTop - listEl.offsetTop - (target.classList.contains("cal-row") ? 24 : 0);
  };
  onMount(() => queueMicrotask(jump));
  let jumped = false;
  createEffect(() => {
    if (!jumped && shown().length > 0) {
      jumped = true;
      queueMicrotask(jump);
    }
  });

  const status = () => c.calendarStatus();
  const emptyText = () => {
    if (status().loading) return "Loading the calendar";
    if (status().error) return status().error;
    return c.calendarSpan() ? "No release fits this filter." : "The calendar has not been loaded yet.";
  };
  // Without rows the error is already the list's own text; "From" only names a source that exists,
  // so a failure before any terminal was asked (none can serve) reads as just its error.
  const sourceLine = () => {
    const st = status();
    const error = shown().length > 0 && st.error ? `${st.error} ` : "";
    return (error + (st.source ? `From ${st.source}. ${st.note}` : "")).trim();
  };
  const paging = () => c.calendarSpan() !== null && c.calendarFromTerminal();

  return (
    <section class="calendar-panel" aria-label="Economic calendar">
      <header class="panel-head">
        <h2>Economic calendar</h2>
        <button type="button" class="icon-btn" title="Jump to what comes next" aria-label="Jump to what comes next" onClick={jump}>
          <Icon name="clock" size={18} />
        </button>
        <button type="button" class="icon-btn" title="Close the calendar" aria-label="Close the calendar" onClick={() => s.setPanelShown("calendar", false)}>
          <Icon name="close" size={18} />
        </button>
      </header>
      <div class="cal-filters">
        <label class="cal-from">
          From
          <Select
            label="Where the calendar comes from"
            value={s.calendarSource()}
            options={[
              { value: "forexfactory", label: "ForexFactory", hint: "This week" },
              { value: "terminal", label: "MetaTrader", hint: "Any week" },
            ]}
            onChange={(v) => s.setCalendarSource(v as CalendarSource)}
          />
        </label>
        <div class="segment" role="group" aria-label="Importance">
          <For each={importanceChoices}>
            {(ch) => (
              <button type="button" class="chip" aria-pressed={minImportance() === ch.value} onClick={() => setMinImportance(ch.value)}>
                {ch.label}
              </button>
            )}
          </For>
        </div>
        <label
          class="switch-row"
          title={currencies().length ? `Only releases for ${currencies().join(" and ")}` : "Open a chart first"}
        >
          <input
            type="checkbox"
            role="switch"
            disabled={currencies().length === 0}
            checked={chartOnly()}
            onChange={(ev) => setChartOnly(ev.currentTarget.checked)}
          />
          This chart's currencies
        </label>
        <label class="switch-row" title="Mark medium and high importance releases along the bottom of the chart">
          <input type="checkbox" role="switch" checked={s.showEvents()} onChange={(ev) => s.setShowEvents(ev.currentTarget.checked)} />
          Show on charts
        </label>
      </div>
      <div class="cal-list" ref={listEl}>
        <Show when={paging()}>
          <button type="button" class="btn cal-page" disabled={status().loading} onClick={() => c.pageCalendar(-1)}>
            Load the week before
          </button>
        </Show>
        <Show when={shown().length > 0} fallback={<p class="cal-empty">{emptyText()}</p>}>
          <For each={days()}>
            {(d) => (
              <div class="cal-day" classList={{ today: d.day === today() }} data-day={d.day}>
                <h3 class="cal-day-head">
                  {dayLabel(d.day)}
                  <Show when={d.day === today()}>
                    <span class="today-mark">Today</span>
                  </Show>
                </h3>
                <For each={d.rows}>
                  {({ row, local }) => {
                    const isNext = () => next()?.id === row.id;
                    return (
                      <div class="cal-row" classList={{ past: row.utc < minuteStart(), next: isNext() }} data-row-id={row.id}>
                        <span class="cal-time">
                          {clockText(local)}
                          <Show when={isNext()}>
                            <span class="countdown">{countdownText(row.utc - minuteStart())}</span>
                          </Show>
                        </span>
                        <span class="cal-currency" title={row.country}>
                          {row.currency}
                        </span>
                        <span class={`importance imp-${Math.max(0, Math.min(3, row.importance))}`} title={importanceNames[Math.max(0, Math.min(3, row.importance))]}>
                          <i />
                          <i />
                          <i />
                        </span>
                        <span class="cal-name">
                          {row.name}
                          <Show when={row.actual || row.forecast || row.previous}>
                            <span class="cal-values">
                              <Show when={row.actual}>
                                <span classList={{ up: row.surprise > 0, down: row.surprise < 0 }}>Actual {row.actual}</span>
                              </Show>
                              <Show when={row.forecast}>
                                <span>Forecast {row.forecast}</span>
                              </Show>
                              <Show when={row.previous}>
                                <span>Previous {row.previous}</span>
                              </Show>
                            </span>
                          </Show>
                        </span>
                      </div>
                    );
                  }}
                </For>
              </div>
            )}
          </For>
        </Show>
        <Show when={paging()}>
          <button type="button" class="btn cal-page" disabled={status().loading} onClick={() => c.pageCalendar(1)}>
            Load the week after
          </button>
        </Show>
      </div>
      <Show when={sourceLine()}>
        <p class="cal-source">{sourceLine()}</p>
      </Show>
    </section>
  );
}
