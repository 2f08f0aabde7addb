// The window page past its first requests: builds the page's state, then draws the frame. main.tsx
// runs it once the window's first look at its chart has painted or is ruled out (first-look.ts).
import type { FirstRequests } from "./first-requests";
import type { FirstLook } from "./first-look";
import { render } from "solid-js/web";
import { createEffect, createRoot } from "solid-js";
import { App, loadAroundCode } from "./frame/App";
import { startApp } from "./start";
import { Toasts } from "../features/alerts";
import { checkForUpdates, updateReady, updateStatus } from "../features/boot";
import { inDesktopShell } from "../platform";
import { FIRST_BARS_WAIT_MS, FRAME_WAIT_MS } from "./frame-waits";

export async function startPage(first: FirstRequests, look?: FirstLook): Promise<void> {
  // The page's script takes a while to run, and socket messages that came meanwhile wait behind it:
  // the terminal list among them, on which the first chart's bars are asked for. They are handled
  // before the page's state is built, so the bars travel while it is.
  await nextTask();
  const app = startApp({ firstSocket: first.takeSocket, firstShown: look?.handOver });
  // A look that gave up on the core's answers has spent the frame's waits already.
  const spent = look?.waitsSpent() ?? false;

  // The page tests reach the page's state through this handle; the product build leaves it out.
  if (import.meta.env.MODE === "e2e") (window as unknown as { __zvApp: unknown }).__zvApp = app;

  void terminalsKnown(app.state.terminalsKnown, spent ? 0 : FRAME_WAIT_MS).then(async () => {
    app.prefetchFirstChart();
    // The frame is built while the first chart's bars asked ahead are on their way, in a page root
    // of its own that takes the empty one's place once they are in (or their wait is over). Built
    // out of the page, it is not laid out, painted or measured: its first layout has the charts'
    // bars and their first paint the candles, as when it was built after them, but the building
    // itself, which holds the page's one thread for a while, now overlaps their wait instead of
    // following their answer. (Built in the page before them, its layout painted the charts
    // empty, and the bars' answer waited behind that layout and paint before they painted again.)
    await app.pickFirstChart();
    const root = document.createElement("div");
    root.id = "root";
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
          // Only the desktop program's core can open the user's browser; a plain browser opens a tab.
          openSite={() => inDesktopShell() && app.coreClient.openDeveloperSite()}
          updates={{
            ready: () => (updateReady() ? updateStatus().version : ""),
            supported: () => updateStatus().supported,
            check: () => void checkForUpdates(),
          }}
          activeAlerts={() => app.alerts.alerts.alertList().filter((a) => a.active).length}
          prefetchBars={app.prefetchBars}
          overlay={() => <Toasts deps={app.alerts.view} />}
        />
      ),
      root,
    );
    await first.answered(spent ? 0 : FIRST_BARS_WAIT_MS);
    document.getElementById("root")!.replaceWith(root);
    // The bars around the charts come after the first candles. Their code is asked for now, not
    // while the page waits for the bars: run as it arrived, it and its style sheet held the
    // page's one thread then, and the bars' answer waited behind them.
    loadAroundCode().catch(() => {});
  });
}

/**
 * Resolves once the core has said which terminals it has, or after `capMs` at the most. Building
 * the frame holds the page for a while; begun after that answer, the first chart's requests leave
 * as the frame is built and their answers are waiting when it is done.
 */
function terminalsKnown(known: () => boolean, capMs: number): Promise<void> {
  return new Promise((resolve) => {
    let dispose = () => {};
    const done = () => {
      clearTimeout(timer);
      dispose();
      resolve();
    };
    const timer = setTimeout(done, capMs);
    createRoot((d) => {
      dispose = d;
      createEffect(() => {
        if (known()) queueMicrotask(done);
      });
    });
  });
}

/** Resolves in a task of its own, after the tasks already waiting (a socket message, say). */
function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
