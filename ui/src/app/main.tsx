// The window page's entry: builds the page's state, then draws it.
import "../kit/fonts";
import { render } from "solid-js/web";
import { DialogHost } from "../kit/dialogs";
import { startApp } from "./start";

const app = startApp();

render(
  () => (
    <>
      <div class="app">Zentavira</div>
      <DialogHost host={app.dialogs} />
    </>
  ),
  document.getElementById("root")!,
);
