// A page for tests that drive the web application's modules directly in the browser.
import { coreClient, CoreClient } from "../../src/app/core";
import { loadBars, subscribeBars, BarBuffer, ticksToBars } from "../../src/chart/bars";
import * as platform from "../../src/platform";

const probe = { coreClient, CoreClient, loadBars, subscribeBars, BarBuffer, ticksToBars, platform };

declare global {
  interface Window {
    zv: typeof probe;
  }
}

window.zv = probe;
