// The window page's entry: builds the page's state, then draws it.
import "../kit/fonts";
import { Show } from "solid-js";
import { render } from "solid-js/web";
import { SettingsDialog } from "../features/settings";
import { startApp } from "./start";

const app = startApp();
const s = app.state;

// The page tests reach the page's state through this handle; the product build leaves it out.
if (import.meta.env.MODE === "e2e") (window as unknown as { __zvApp: unknown }).__zvApp = app;

render(
  () => (
    <div class="app">
      <Show when={s.settingsOpen()}>
        <SettingsDialog deps={app.settings} onClose={() => s.setSettingsOpen(false)} />
      </Show>
    </div>
  ),
  document.getElementById("root")!,
);
