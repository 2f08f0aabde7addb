// Test page of chart input: one real chart widget on fixed fixture bars, with the symbol's
// drawing store, the tools' looks and the page's clipboard wired as a chart pane wires them.
// The page test drives it with real pointer, wheel and key input and reads the state here.

import { ChartView } from "../../../src/engine/chart/view/ChartView";
import { LocalStore, pageLocalStorage } from "../../../src/core/storage";
import { DrawingLooks } from "../../../src/engine/drawings/looks";
import { DrawingStore, OpenDrawingStores } from "../../../src/engine/drawings/store";
import type { ToolDef } from "../../../src/engine/drawings/tools";
import { toolByType } from "../../../src/engine/drawings/catalogue/catalogue";
import type { Drawing } from "../../../src/engine/drawings/model";
import type { ChartOptions, ChartContextMenu } from "../../../src/engine/chart/view/types";
import { fixtureBars, fixtureNow } from "./chart-fixture";

const KEY = "t1|EURUSD";
const local = new LocalStore(pageLocalStorage());
const stores = new OpenDrawingStores(local);
const looks = new DrawingLooks(local);
const clipboard = { text: "" };
const log: string[] = [];
const saveFailures: string[] = [];

/** A two-point box, as the box tools of the catalogue are: eight handles when selected. */
const boxTool: ToolDef = {
  type: "box",
  name: "Box",
  group: "shapes",
  clicks: 2,
  box: true,
  draw: (env, d, [a, b]) => {
    env.c.strokeStyle = d.style.color;
    env.c.strokeRect(Math.min(a!.x, b!.x), Math.min(a!.y, b!.y), Math.abs(b!.x - a!.x), Math.abs(b!.y - a!.y));
  },
  hit: (_env, _d, [a, b], x, y) =>
    x >= Math.min(a!.x, b!.x) - 4 && x <= Math.max(a!.x, b!.x) + 4 && y >= Math.min(a!.y, b!.y) - 4 && y <= Math.max(a!.y, b!.y) + 4,
};
const tool = (type: string) => (type === "box" ? boxTool : toolByType(type));

const host = document.getElementById("chart")!;
const view = new ChartView(
  host,
  {
    onToolChange: () => log.push("tool ended"),
    onModeDone: () => {
      log.push("mode done");
      view.setOptions({ mode: "none" });
    },
    onPickCancel: () => {
      log.push("pick cancelled");
      view.setPickMode(false);
    },
    onPickBar: (i) => log.push(`picked ${i}`),
    onSelect: (d) => log.push(`selected ${(d as Drawing | null)?.id ?? "none"}`),
    onContextMenu: (m: ChartContextMenu) => log.push(`menu ${m.index}${m.drawing ? ` ${m.drawing}` : ""}`),
    onTradeLineDrop: (id, price) => log.push(`trade ${id} ${price.toFixed(2)}`),
  },
  { tool, newDrawingStyle: (t) => looks.newDrawingStyle(t), clipboard },
);
const bars = fixtureBars(2000);
view.now = () => fixtureNow(bars);
view.setMeta({ digits: 2, tfSeconds: 3600, gmtOffset: 0, countdown: false, shift: () => 0 });
view.setData(bars);

function newStore(): DrawingStore {
  const s = new DrawingStore(stores);
  s.onChange = () => view.redraw();
  s.onSaveFailed = (t) => saveFailures.push(t);
  s.open(KEY);
  return s;
}
let store = newStore();
view.setStore(store);

const api = {
  view,
  get store() {
    return store;
  },
  log,
  saveFailures,
  clipboard,
  /** A fresh store of the same key, as a chart reopening the symbol. */
  reopen() {
    store.close();
    store = newStore();
    view.setStore(store);
  },
  setTool(t: string | null) {
    view.setTool(t);
  },
  setOptions(o: Partial<ChartOptions>) {
    view.setOptions(o);
  },
  /**
   * A second chart made on a host out of the page with the same bars, frames drawn while it is
   * out, then put in place: the sizes of its picture while out and once a frame in the page is
   * drawn, and the size of its host there.
   */
  async madeOutOfPage() {
    const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const out = document.createElement("div");
    out.style.cssText = "position:relative;width:400px;height:300px";
    const chart = new ChartView(out);
    chart.setMeta({ digits: 2, tfSeconds: 3600, gmtOffset: 0, countdown: false, shift: () => 0 });
    chart.setData(bars);
    for (let i = 0; i < 3; i++) await frame();
    const whileOut = { w: chart.main.width, h: chart.main.height };
    document.body.append(out);
    for (let i = 0; i < 2; i++) await frame();
    const inPage = { w: chart.main.width, h: chart.main.height };
    chart.destroy();
    out.remove();
    return { whileOut, inPage };
  },
  /** A settled frame: no fling, zoom or glide still moving. */
  settled() {
    return view.velocity === 0 && view.targetRight === null && Math.abs(view.targetSpacing - view.spacing) < 1e-9;
  },
  render() {
    view.render();
  },
  list() {
    return store.list.map((d) => JSON.parse(JSON.stringify(d)) as Drawing);
  },
  /** Pixel position of a time and price on the price pane. */
  at(t: number, p: number) {
    return { x: view.xOf(view.indexOfTime(t)), y: view.yIn(view.panes[0]!, p) };
  },
  state() {
    const main = view.panes[0]!;
    return {
      right: view.right,
      spacing: view.spacing,
      targetSpacing: view.targetSpacing,
      velocity: view.velocity,
      min: main.scale.min,
      max: main.scale.max,
      auto: main.scale.auto,
      plotW: view.plotW,
      plotBottom: view.plotBottom,
      panes: view.panes.map((p) => ({ top: p.top, h: p.h })),
      selected: view.input.selectedId,
      creating: view.input.creating ? view.input.creating.points.length : -1,
      tool: view.input.tool,
      pickMode: view.pickMode,
      mode: view.opts.mode,
      cursor: view.over.style.cursor,
    };
  },
};

declare global {
  interface Window {
    chartInput: typeof api;
  }
}
view.render();
window.chartInput = api;
