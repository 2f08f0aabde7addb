// A page for tests that drive the web application's modules directly in the browser. It builds
// its own client and bar data, as the application's start-up does.
import { CoreClient } from "../../src/core/client";
import { LocalStore, pageLocalStorage } from "../../src/core/storage";
import { barData, BarBuffer, ticksToBars } from "../../src/engine/bars";
import { createChartPrefs } from "../../src/engine/chart/prefs-state";
import { createIndicatorDefaults } from "../../src/engine/indicators/defaults";
import { createIndicatorRegistry } from "../../src/engine/indicators/registry";
import { createServerClocks } from "../../src/engine/markets/page";
import { createScriptStore } from "../../src/features/scripts/store";
import { createAppState } from "../../src/features/workspace";
import * as platform from "../../src/platform";

const coreClient = new CoreClient();
const { loadBars, subscribeBars } = barData(coreClient);

/** What a window page keeps in local storage, built as start-up builds it (tests of two windows). */
function windowPage(windowId: string) {
  const store = new LocalStore(pageLocalStorage());
  const clocks = createServerClocks(store);
  const indicators = createIndicatorRegistry();
  const indicatorDefaults = createIndicatorDefaults(store);
  const app = createAppState({ core: coreClient, store, clocks, indicators, indicatorDefaults, windowId, openWindow: () => {} });
  return { store, clocks, indicators, indicatorDefaults, chartPrefs: createChartPrefs(store), scripts: createScriptStore(store), app };
}

const probe = { coreClient, CoreClient, loadBars, subscribeBars, BarBuffer, ticksToBars, platform, windowPage };

declare global {
  interface Window {
    zv: typeof probe;
  }
}

window.zv = probe;
