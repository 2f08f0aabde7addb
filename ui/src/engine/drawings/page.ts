// What every chart of a page shares for drawings: the set of open stores, the tools' looks and
// the drawing clipboard. Built once by the page's start-up and handed to each chart pane.

import type { DrawingClipboard, DrawingDeps } from "../chart/input/input";
import type { LocalStore } from "../../core/storage";
import { DrawingLooks } from "./looks";
import { DrawingStore, DRAWINGS_KEY_PREFIX, OpenDrawingStores } from "./store";
import { loadTools, toolByType } from "./tools";

export interface PageDrawings {
  stores: OpenDrawingStores;
  looks: DrawingLooks;
  clipboard: DrawingClipboard;
}

export function createPageDrawings(local: LocalStore): PageDrawings {
  // A chart with drawings paints once the tools' code is in: with drawings kept (of any symbol),
  // that code is asked for now, beside the first bars, rather than when the first chart paints.
  if (local.hasKey(DRAWINGS_KEY_PREFIX)) loadTools().catch(() => {});
  return { stores: new OpenDrawingStores(local), looks: new DrawingLooks(local), clipboard: { text: "" } };
}

/** What a chart view needs to make drawings with the page's tools, looks and clipboard. */
export function drawingDeps(page: PageDrawings): DrawingDeps {
  return { tool: toolByType, newDrawingStyle: (t) => page.looks.newDrawingStyle(t), clipboard: page.clipboard };
}

/** The chart a pane's store drives. */
export interface DrawingChart {
  setStore(store: DrawingStore | null): void;
  redraw(): void;
}

/**
 * A chart pane's drawings: one store for the pane's life, opened on the symbol it shows. Every
 * change counts a version for the panels and repaints the chart; a save that storage refused is
 * told to the user.
 */
export function createPaneDrawings(
  page: PageDrawings,
  chart: DrawingChart,
  hooks: { changed(): void; saveFailed(text: string): void },
): { store: DrawingStore; open(symbolKey: string): void; dispose(): void } {
  const store = new DrawingStore(page.stores);
  store.onChange = () => {
    chart.redraw();
    hooks.changed();
  };
  store.onSaveFailed = (text) => hooks.saveFailed(text);
  chart.setStore(store);
  return {
    store,
    open(symbolKey: string) {
      if (symbolKey === store.key) return;
      store.open(symbolKey);
      chart.setStore(store);
    },
    dispose() {
      store.close();
      chart.setStore(null);
    },
  };
}
