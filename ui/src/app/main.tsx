// The window page's entry: builds the page's state, then draws it.
import "../kit/fonts";
import { render } from "solid-js/web";
import { DialogHost } from "../kit/dialogs";
import { startApp } from "./start";

const app = startApp();

// The page tests reach the page's state through this handle; the product build leaves it out.
if (import.meta.env.MODE === "e2e") (window as unknown as { __zvApp: unknown }).__zvApp = app;

render(
  () => (
    <>
      <div class="app">Zentavira</div>
      <DialogHost host={app.dialogs} />
    </>
  ),
  document.getElementById("root")!,
);
