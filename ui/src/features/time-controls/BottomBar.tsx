import { createSignal, For, Show } from "solid-js";
import { formatUtcOffset, zoneLabel } from "../../engine/markets";
import type { TimeControlsState } from "./state";
import { Icon, Popup } from "../../kit";
import { applyRangePreset } from "./actions";
import { fixedZoneChoices, rangePresets } from "./choices";
import { DatePicker } from "./DatePicker";
import { ZoneMenu } from "./ZoneMenu";
import "./time-controls.css";

const two = (n: number) => String(n).padStart(2, "0");

/** The bar under the charts: time ranges, going to a date, the display clock and the log switch. */
export function BottomBar(props: { state: TimeControlsState }) {
  const s = props.state;
  const [zoneOpen, setZoneOpen] = createSignal(false);
  const [note, setNote] = createSignal("");
  let dateButton!: HTMLButtonElement;
  let clockButton!: HTMLButtonElement;

  const term = () => s.activeSelection()?.term ?? "";
  const nowSec = () => Math.floor(s.clockNow() / 1000);
  const offset = () => s.displayOffset(term(), Math.floor(nowSec() / 60) * 60);
  const clock = () => {
    const t = nowSec() + offset();
    const day = ((t % 86_400) + 86_400) % 86_400;
    return `${two(Math.floor(day / 3600))}:${two(Math.floor(day / 60) % 60)}:${two(day % 60)}`;
  };
  const label = () => zoneLabel(s.timeZone());

  const goTo = (serverTime: number) => {
    const ctl = s.activeController();
    if (!ctl) return;
    setNote("Loading that date");
    void ctl.goToTime(serverTime).finally(() => setNote(""));
  };

  return (
    <footer class="bottombar">
      <div class="range-group" role="group" aria-label="Time range">
        <For each={rangePresets}>
          {(p) => (
            <button type="button" class="range-btn" title={p.title} disabled={!s.activeSelection()} onClick={() => applyRangePreset(s, p, nowSec())}>
              {p.label}
            </button>
          )}
        </For>
      </div>
      <button
        ref={dateButton}
        type="button"
        class="date-button"
        title="Go to a date (Alt+G)"
        aria-label="Go to a date (Alt+G)"
        disabled={!s.activeSelection()}
        aria-expanded={s.datePickerOpen()}
        onClick={() => s.setDatePickerOpen(!s.datePickerOpen())}
      >
        <Icon name="calendar" size={16} />
      </button>
      <Show when={s.datePickerOpen() && s.activeSelection()}>
        <DatePicker
          anchor={dateButton}
          zoneOffset={offset()}
          zoneLabel={formatUtcOffset(offset())}
          toServer={(t) => s.displayToServer(term(), t)}
          onGo={goTo}
          onClose={() => s.setDatePickerOpen(false)}
          now={() => s.clockNow()}
        />
      </Show>
      <span class="bottom-note" role="status">
        {note()}
      </span>
      <span class="bottom-spacer" />
      <button
        ref={clockButton}
        type="button"
        class="clock-button"
        title={`Times are shown in ${label()}. Click to change the time zone.`}
        aria-expanded={zoneOpen()}
        onClick={() => setZoneOpen(!zoneOpen())}
      >
        <span class="clock-time">{clock()}</span> <span class="clock-zone">{formatUtcOffset(offset())}</span>
      </button>
      <Show when={zoneOpen()}>
        <Popup anchor={clockButton} align="end" minWidth={280} onClose={() => setZoneOpen(false)}>
          <ZoneMenu
            value={s.timeZone()}
            fixed={fixedZoneChoices(s.serverOffset(term()), s.clockNow())}
            onChoose={(v) => s.setTimeZone(v)}
            onDone={() => setZoneOpen(false)}
            nowMs={s.clockNow()}
          />
        </Popup>
      </Show>
      <button
        type="button"
        class="log-button"
        title="Logarithmic price scale: equal distances are equal percentage moves"
        aria-pressed={s.logScale()}
        onClick={() => s.setLogScale(!s.logScale())}
      >
        log
      </button>
    </footer>
  );
}
