// The interaction benchmark page: our chart in a 1200 × 600 host on fixture bars, driven by real
// pointer events on its overlay canvas. Each frame ends with a one-pixel read of the canvases it
// painted, so the software rasteriser has really drawn it before the clock stops.

import { ChartView } from "../../../ui/src/engine/chart/view/ChartView";
import { defaultDrawingStyle, type Drawing } from "../../../ui/src/engine/drawings/model";
import { DrawingStore, OpenDrawingStores } from "../../../ui/src/engine/drawings/store";
import { toolByType } from "../../../ui/src/engine/drawings/catalogue/catalogue";
import { LocalStore } from "../../../ui/src/core/storage";
import { fixtureBars } from "../../../ui/tests/e2e/pages/chart-fixture";

const W = 1200;
const H = 600;
const FRAMES = 60;
const host = document.getElementById("host")!;
// Nothing of the benchmark lands in the page's storage.
const local = new LocalStore(null, null);

const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
const collect = () => (window as unknown as { gc?: () => void }).gc?.();

function median(v: number[]): number {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

function pointer(view: ChartView, type: string, x: number, y: number, buttons = 0): void {
  const r = view.over.getBoundingClientRect();
  view.over.dispatchEvent(
    new PointerEvent(type, { clientX: r.left + x, clientY: r.top + y, button: 0, buttons, pointerId: 1, bubbles: true, isPrimary: true }),
  );
}

/** Trend lines over the visible bars, so every one of them is painted and hit-tested. */
function drawingsOver(view: ChartView, count: number): Drawing[] {
  const main = view.panes[0]!;
  const span = main.scale.max - main.scale.min;
  const first = Math.max(0, Math.ceil(view.indexAt(0)));
  const last = Math.floor(view.indexAt(view.plotW - 1));
  const out: Drawing[] = [];
  for (let k = 0; k < count; k++) {
    const a = first + ((k * 37) % Math.max(1, last - first));
    const b = Math.min(last, a + 5 + (k % 40));
    out.push({
      id: `d${k}`,
      type: "trend",
      points: [
        { t: view.timeOfIndex(a), p: main.scale.min + span * (((k * 13) % 100) / 100) },
        { t: view.timeOfIndex(b), p: main.scale.min + span * (((k * 29 + 7) % 100) / 100) },
      ],
      style: { ...defaultDrawingStyle },
    });
  }
  return out;
}

async function measure(n: number, drawings: number): Promise<{ move: number; pan: number }> {
  host.replaceChildren();
  collect();
  const el = document.createElement("div");
  el.style.cssText = `position:relative;width:${W}px;height:${H}px`;
  host.appendChild(el);
  const view = new ChartView(el, {});
  view.setData(fixtureBars(n, 60, 3));
  view.render();
  const store = new DrawingStore(new OpenDrawingStores(local));
  store.open("");
  store.list = drawingsOver(view, drawings);
  view.setStore(store);
  view.render();
  await frame();

  const moves: number[] = [];
  for (let k = 0; k < FRAMES; k++) {
    const t0 = performance.now();
    pointer(view, "pointermove", 80 + ((k * 53) % 1000), 60 + ((k * 31) % 460));
    view.render();
    view.over.getContext("2d")!.getImageData(0, 0, 1, 1);
    view.mctx.getImageData(0, 0, 1, 1);
    moves.push(performance.now() - t0);
  }

  // A press on an empty part of the plot, then a drag of 6 px a frame.
  view.setStore(null);
  pointer(view, "pointerdown", 600, 590 - 40, 1);
  view.setStore(store);
  const pans: number[] = [];
  for (let k = 0; k < FRAMES; k++) {
    const t0 = performance.now();
    pointer(view, "pointermove", 600 - (k + 1) * 6, 550, 1);
    view.render();
    view.mctx.getImageData(0, 0, 1, 1);
    view.over.getContext("2d")!.getImageData(0, 0, 1, 1);
    pans.push(performance.now() - t0);
  }
  pointer(view, "pointerup", 600 - FRAMES * 6, 550);
  view.destroy();
  return { move: median(moves), pan: median(pans) };
}

async function run(n: number, drawings: number) {
  // One unrecorded round first, so the code is compiled before it is measured.
  await measure(3000, drawings);
  const none = await measure(n, 0);
  const withDrawings = await measure(n, drawings);
  return { frames: FRAMES, move: { none: none.move, drawings: withDrawings.move }, pan: { none: none.pan, drawings: withDrawings.pan } };
}

declare global {
  interface Window {
    interactionBench: { run: typeof run };
  }
}
window.interactionBench = { run };
