import { render } from "solid-js/web";

render(() => <div class="app">Zentavira</div>, document.getElementById("root")!);
