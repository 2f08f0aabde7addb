// The drawings benchmark page: our chart in a 1200 × 600 host on fixture bars, its whole picture
// repainted each frame with a mix of every built drawing tool over the visible bars, beside the
// same frame with none. Each frame ends with a one-pixel read of the canvas, so the software
// rasteriser has really drawn it before the clock stops.

import { ChartView } from "../../../ui/src/engine/chart/view/ChartView";
import { defaultDrawingStyle, type Drawing, type DrawingPoint } from "../../../ui/src/engine/drawings/model";
import { DrawingStore, OpenDrawingStores } from "../../../ui/src/engine/drawings/store";
import { allTools, toolByType } from "../../../ui/src/engine/drawings/tools";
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

/** Drawings of every tool in turn, spread over the visible bars; texts and captions on some. */
function drawingsOver(view: ChartView, count: number): Drawing[] {
  const main = view.panes[0]!;
  const span = main.scale.max - main.scale.min;
  const first = Math.max(0, Math.ceil(view.indexAt(0)));
  const last = Math.floor(view.indexAt(view.plotW - 1));
  const width = Math.max(1, last - first);
  const types = allTools.map((t) => t.type).filter((t) => t !== "path");
  const help = view.input.seedHelp();
  const out: Drawing[] = [];
  for (let k = 0; k < count; k++) {
    const type = types[k % types.length]!;
    const tool = toolByType(type)!;
    const a = first + ((k * 37) % width);
    const at = (step: number, share: number): DrawingPoint => ({
      t: view.timeOfIndex(Math.min(last, a + step)),
      p: main.scale.min + span * (share % 1),
    });
    const base = ((k * 13) % 80) / 100 + 0.1;
    let points: DrawingPoint[];
    if (tool.seed) points = tool.seed(at(0, base), help);
    else if (tool.clicks === 0) points = Array.from({ length: 30 }, (_, i) => at(i, base + 0.05 * Math.sin(i / 3)));
    else points = Array.from({ length: Math.max(1, tool.clicks) }, (_, i) => at(6 + i * (4 + (k % 9)), base + 0.13 * (i % 2 ? 1 : -0.5) + 0.2));
    out.push({
      id: `d${k}`,
      type,
      points,
      style: { ...defaultDrawingStyle, text: k % 3 === 0 ? `Note ${k}` : "", labelsAlways: true },
    });
  }
  return out;
}

async function measure(n: number, drawings: number): Promise<number> {
  host.replaceChildren();
  collect();
  const el = document.createElement("div");
  el.style.cssText = `position:relative;width:${W}px;height:${H}px`;
  host.appendChild(el);
  const view = new ChartView(el, {}, { tool: toolByType, newDrawingStyle: () => ({ ...defaultDrawingStyle }), clipboard: { text: "" } });
  view.setData(fixtureBars(n, 60, 3));
  view.render();
  const store = new DrawingStore(new OpenDrawingStores(local));
  store.open("");
  store.list = drawingsOver(view, drawings);
  view.setStore(store);
  view.render();
  await frame();

  const times: number[] = [];
  for (let k = 0; k < FRAMES; k++) {
    const t0 = performance.now();
    view.dirtyMain = true;
    view.render();
    view.mctx.getImageData(0, 0, 1, 1);
    times.push(performance.now() - t0);
  }
  view.destroy();
  return median(times);
}

async function run(n: number, drawings: number) {
  // One unrecorded round first, so the code is compiled before it is measured.
  await measure(3000, drawings);
  const none = await measure(n, 0);
  const withDrawings = await measure(n, drawings);
  return { frames: FRAMES, none, drawings: withDrawings, tools: allTools.length - 1 };
}

declare global {
  interface Window {
    drawingsBench: { run: typeof run };
  }
}
window.drawingsBench = { run };
