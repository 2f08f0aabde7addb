import { createSignal, For, onMount } from "solid-js";
import { Popup } from "../../kit";
import {
  compareDays,
  MONTH_NAMES,
  monthGrid,
  parseTimeOfDay,
  pickedTimestamp,
  WEEKDAY_HEADS,
  zoneToday,
  type CalendarDay,
} from "./choices";

export interface DatePickerProps {
  anchor: HTMLElement;
  /** The display zone's offset from UTC in seconds. */
  zoneOffset: number;
  zoneLabel: string;
  /** Display-zone wall clock (seconds) to the broker's server clock. */
  toServer: (time: number) => number;
  onGo: (serverTime: number) => void;
  onClose: () => void;
  /** The clock, in milliseconds (tests fix it). */
  now?: () => number;
}

/** "Go to a date": a month calendar and a time field; days after today in the display zone are refused. */
export function DatePicker(props: DatePickerProps) {
  const today = zoneToday((props.now ?? Date.now)(), props.zoneOffset);
  const [shown, setShown] = createSignal({ year: today.year, month: today.month });
  const [picked, setPicked] = createSignal<CalendarDay>(today);
  const [time, setTime] = createSignal("00:00");
  const parsed = () => parseTimeOfDay(time());
  let field!: HTMLInputElement;

  // Focused from inside the popup: its own mount makes it visible first, and a field in a hidden
  // layer cannot take the focus, which stayed on the calendar button and swallowed what was typed.
  const FocusTime = () => {
    onMount(() => {
      field.focus();
      field.select();
    });
    return null;
  };

  const step = (months: number) =>
    setShown((s) => {
      const n = s.year * 12 + s.month + months;
      return { year: Math.floor(n / 12), month: ((n % 12) + 12) % 12 };
    });

  const go = (day: CalendarDay = picked()) => {
    const t = parsed();
    if (!t || compareDays(day, today) > 0) return;
    props.onGo(props.toServer(pickedTimestamp(day, t)));
    props.onClose();
  };

  const dayOf = (d: number): CalendarDay => ({ ...shown(), day: d });

  return (
    <Popup anchor={props.anchor} onClose={props.onClose} minWidth={268} class="date-picker">
      <div
        class="date-dialog"
        role="dialog"
        aria-label="Go to a date"
        onKeyDown={(ev) => {
          if (ev.key === "Enter") {
            ev.preventDefault();
            go();
          }
        }}
      >
        <div class="date-head">
          <button type="button" class="date-step" title="Previous year" aria-label="Previous year" onClick={() => step(-12)}>
            «
          </button>
          <button type="button" class="date-step" title="Previous month" aria-label="Previous month" onClick={() => step(-1)}>
            ‹
          </button>
          <span class="date-month">
            {MONTH_NAMES[shown().month]} {shown().year}
          </span>
          <button type="button" class="date-step" title="Next month" aria-label="Next month" onClick={() => step(1)}>
            ›
          </button>
          <button type="button" class="date-step" title="Next year" aria-label="Next year" onClick={() => step(12)}>
            »
          </button>
        </div>
        <div class="date-grid" role="grid">
          <For each={WEEKDAY_HEADS}>{(h) => <span class="date-weekday">{h}</span>}</For>
          <For each={monthGrid(shown().year, shown().month)}>
            {(d) =>
              d === null ? (
                <span class="date-blank" />
              ) : (
                <button
                  type="button"
                  class="date-day"
                  classList={{
                    picked: compareDays(dayOf(d), picked()) === 0,
                    today: compareDays(dayOf(d), today) === 0,
                  }}
                  disabled={compareDays(dayOf(d), today) > 0}
                  onClick={() => setPicked(dayOf(d))}
                  onDblClick={() => go(dayOf(d))}
                >
                  {d}
                </button>
              )
            }
          </For>
        </div>
        <div class="date-foot">
          <input
            ref={field}
            type="text"
            aria-label="Time"
            spellcheck={false}
            autocomplete="off"
            classList={{ bad: parsed() === null }}
            value={time()}
            onInput={(ev) => setTime(ev.currentTarget.value)}
          />
          <FocusTime />
          <span class="date-zone">{props.zoneLabel}</span>
          <button type="button" class="btn primary" disabled={parsed() === null} onClick={() => go()}>
            Go to
          </button>
        </div>
      </div>
    </Popup>
  );
}
