// Mounts the date picker and the interval dialog on demand so a page test can drive them.
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { BottomBar, DatePicker, IntervalDialog, ZoneMenu, fixedZoneChoices, type ChartSelectionLike } from "../../../src/features/time-controls";

const log: string[] = [];
let unmount: (() => void) | null = null;

function mount(view: () => unknown): void {
  unmount?.();
  log.length = 0;
  unmount = render(view as () => never, document.getElementById("root")!);
}

const api = {
  log,
  /** The picker on a fixed clock, in a display zone `offset` seconds east of UTC. */
  datePicker(nowMs: number, offset: number) {
    mount(() => (
      <DatePicker
        anchor={document.getElementById("anchor")!}
        zoneOffset={offset}
        zoneLabel="zone"
        toServer={(t) => t + 7_200}
        onGo={(t) => log.push(`go ${t}`)}
        onClose={() => log.push("close")}
        now={() => nowMs}
      />
    ));
  },
  zoneMenu(value: string) {
    mount(() => <ZoneMenu value={value} fixed={fixedZoneChoices(7_200, Date.UTC(2026, 0, 15))} onChoose={(v) => log.push(`zone ${v}`)} onDone={() => log.push("done")} nowMs={Date.UTC(2026, 0, 15)} />);
  },
  /** The bar over a made-up app state: a one-hour chart, a clock at 2026-03-10 21:59:30 UTC, a zone 2 h east. */
  bottomBar() {
    const [selection, setSelection] = createSignal<ChartSelectionLike | null>({ term: "t1", symbol: "EURUSD", tf: 16385 });
    const [zone, setZone] = createSignal("server");
    const [log10, setLog] = createSignal(false);
    const [picker, setPicker] = createSignal(false);
    const state = {
      activeSelection: selection,
      activeChart: () => ({ setSpan: (s: number | null) => log.push(`span ${s}`) }),
      activeController: () => ({
        showSpan: (s: number) => log.push(`show ${s}`),
        goToTime: (t: number) => (log.push(`goto ${t}`), Promise.resolve(true)),
      }),
      openSelection: (s: ChartSelectionLike) => (log.push(`open ${s.tf}`), setSelection(s)),
      rememberTimeframe: (c: number) => log.push(`remember ${c}`),
      clockNow: () => Date.UTC(2026, 2, 10, 21, 59, 30),
      serverOffset: () => 7_200,
      displayOffset: () => 7_200,
      displayToServer: (_t: string, time: number) => time,
      timeZone: zone,
      setTimeZone: (v: string) => (log.push(`zone ${v}`), setZone(v)),
      logScale: log10,
      setLogScale: (v: boolean) => setLog(v),
      datePickerOpen: picker,
      setDatePickerOpen: (v: boolean) => setPicker(v),
    };
    mount(() => <BottomBar state={state} />);
  },
  interval(text: string) {
    mount(() => <IntervalDialog text={text} onUse={(code) => log.push(`use ${code}`)} onClose={() => log.push("close")} />);
  },
};

declare global {
  interface Window {
    timeControls: typeof api;
  }
}
window.timeControls = api;
