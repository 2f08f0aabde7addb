// Mounts the date picker and the interval dialog on demand so a page test can drive them.
import { render } from "solid-js/web";
import { DatePicker, IntervalDialog } from "../../../src/features/time-controls";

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
