// A page for tests that drive the web application's modules directly in the browser. It builds
// its own client and bar data, as the application's start-up does.
import { CoreClient } from "../../src/core/client";
import { barData, BarBuffer, ticksToBars } from "../../src/engine/bars";
import * as platform from "../../src/platform";
import { createAppState } from "../../src/features/workspace";
import { chartPrefs, setChartPrefs } from "../../src/engine/chart/prefs";
import { defaultParams, saveIndicatorDefaults } from "../../src/engine/indicators/defaults";
import { indicatorDef } from "../../src/engine/indicators/registry";
import { serverClocks } from "../../src/engine/markets/page";
import { saveScript, scriptList } from "../../src/features/scripts/store";

const coreClient = new CoreClient();
const { loadBars, subscribeBars } = barData(coreClient);
// What is shared between windows through local storage, for tests of two pages at once.
const shared = { createAppState, chartPrefs, setChartPrefs, defaultParams, saveIndicatorDefaults, indicatorDef, serverClocks, saveScript, scriptList };
const probe = { coreClient, CoreClient, loadBars, subscribeBars, BarBuffer, ticksToBars, platform, ...shared };

declare global {
  interface Window {
    zv: typeof probe;
  }
}

window.zv = probe;
