// The reference: the same bars over a plain WebSocket, painted by the same chart engine, with
// nothing else on the page.
import { ChartView } from "../../../ui/src/engine/chart/view/ChartView";

const q = new URLSearchParams(location.search);
const symbol = q.get("symbol") ?? "XAUUSD";
const tf = Number(q.get("tf") ?? 16385);
const ws = new WebSocket(`ws://127.0.0.1:${q.get("port")}/?token=${q.get("token")}`);
ws.binaryType = "arraybuffer";
let view: ChartView | null = null;
let term = "";
let nextId = 1;
let painted: ((t: number) => void) | null = null;
let asked: ((t: number) => void) | null = null;

const bench = {
  firstCandles: 0,
  /** Loads another symbol and resolves with the ms from asking to its candles painted. */
  change(next: string): Promise<number> {
    const t0 = performance.now();
    return new Promise((resolve) => {
      asked = (t) => resolve(t - t0);
      ws.send(JSON.stringify({ t: "bars", id: nextId++, term, symbol: next, tf, to: 0, count: 3000 }));
    });
  },
};
(window as unknown as { bench: typeof bench }).bench = bench;

ws.onopen = () => ws.send(JSON.stringify({ t: "terminals" }));
ws.onmessage = (ev) => {
  if (typeof ev.data === "string") {
    const m = JSON.parse(ev.data);
    if (m.t !== "terminals" || term) return;
    const feed = (m.list as { id: string; connected: boolean }[]).find((t) => t.connected);
    if (!feed) return;
    term = feed.id;
    ws.send(JSON.stringify({ t: "bars", id: nextId++, term, symbol, tf, to: 0, count: 3000 }));
    return;
  }
  const buf = ev.data as ArrayBuffer;
  if (new DataView(buf).getUint32(0, true) !== 1) return;
  const bars = new Float64Array(buf, 16);
  if (!view) {
    view = new ChartView(document.getElementById("chart")!, {
      onLegend: (info) => {
        if (!info) return;
        const t = performance.now();
        if (!bench.firstCandles) {
          bench.firstCandles = t;
          (window as unknown as { __benchCandles?: (t: number) => void }).__benchCandles?.(t);
        }
        const p = painted;
        painted = null;
        p?.(t);
      },
    });
    view.model.setMeta({ digits: 2, tfSeconds: 3600, gmtOffset: 0, countdown: true, shift: () => 0 });
  }
  view.model.setData(bars);
  // Only a paint after this answer counts for the symbol change.
  painted = asked;
  asked = null;
};
