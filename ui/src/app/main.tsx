// The window page's entry: builds the page's state, then draws the frame.
import "../kit/fonts";
import "./styles/index.css";
import { render } from "solid-js/web";
import { App } from "./frame/App";
import { startApp } from "./start";

const app = startApp();

render(
  () => (
    <App
      state={app.state}
      panes={app.panes}
      commands={app.commands}
      panels={app.panels}
      dialogs={app.dialogs}
      favorites={app.favorites}
      local={app.store}
      openSite={() => app.coreClient.openDeveloperSite()}
    />
  ),
  document.getElementById("root")!,
);
