// The window page's entry: builds the page's state, then draws the frame.
import "../kit/fonts";
import "./styles/index.css";
import { render } from "solid-js/web";
import { App } from "./frame/App";
import { startApp } from "./start";
import { Toasts } from "../features/alerts";

const app = startApp();

// The page tests reach the page's state through this handle; the product build leaves it out.
if (import.meta.env.MODE === "e2e") (window as unknown as { __zvApp: unknown }).__zvApp = app;

render(
  () => (
    <App
      state={app.state}
      panes={app.panes}
      commands={app.commands}
      panels={app.panels}
      dialogs={app.dialogs}
      lists={app.lists}
      favorites={app.favorites}
      local={app.store}
      drawingActions={app.drawingActions}
      openSite={() => app.coreClient.openDeveloperSite()}
      prefetchBars={app.prefetchBars}
      overlay={() => <Toasts deps={app.alerts.view} />}
    />
  ),
  document.getElementById("root")!,
);
