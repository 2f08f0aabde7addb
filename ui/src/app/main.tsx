// The window page's entry: builds the page's state, then draws it.
import "../kit/fonts";
import { render } from "solid-js/web";
import { startApp } from "./start";

startApp();

render(() => <div class="app">Zentavira</div>, document.getElementById("root")!);
