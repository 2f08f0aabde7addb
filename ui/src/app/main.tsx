// The window page's entry: builds the page's state, then draws the frame.
import "../kit/fonts";
import "./styles/index.css";
import { render } from "solid-js/web";
import { App } from "./frame/App";
import { startApp } from "./start";

const { coreClient, state, panes } = startApp();

render(() => <App state={state} panes={panes} openSite={() => coreClient.openDeveloperSite()} />, document.getElementById("root")!);
