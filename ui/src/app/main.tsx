// The window page's start-up: storage first, then the core connection, then the settings.
import "./load-settings";
import "./fonts";
import { render } from "solid-js/web";
import { coreClient } from "./core";
import { restoreSettings } from "./settings-mirror";

coreClient.start();
void restoreSettings();

render(() => <div class="app">Zentavira</div>, document.getElementById("root")!);
