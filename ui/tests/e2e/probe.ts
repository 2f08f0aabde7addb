// A page for tests that drive the web application's modules directly in the browser. It builds
// its own client and bar data, as the application's start-up does.
import { CoreClient } from "../../src/core/client";
import { barData, BarBuffer, ticksToBars } from "../../src/engine/bars";
import * as platform from "../../src/platform";

const coreClient = new CoreClient();
const { loadBars, subscribeBars } = barData(coreClient);
const probe = { coreClient, CoreClient, loadBars, subscribeBars, BarBuffer, ticksToBars, platform };

declare global {
  interface Window {
    zv: typeof probe;
  }
}

window.zv = probe;
