// A window's alerts: the engine over the page's store and bars, the dialog, the side panel and
// the command that opens the dialog, wired into the window's registries.

import { createSignal, lazy } from "solid-js";
import type { LocalStore } from "../../core/storage";
import type { BarHandler, FlatBars, Timeframe } from "../../core/wire";
import type { TradeLine } from "../../engine/chart/view/types";
import type { Drawing } from "../../engine/drawings";
import type { IndicatorDef } from "../../engine/indicators/types";
import type { AppState } from "../../engine/workspace/types";
import type { DialogHostState } from "../../kit/dialogs";
import type { PanelRegistry } from "../../kit/panels";
import type { CommandRegistry } from "../../kit/registry";
import type { Delivery } from "./delivery";
import { alertPriceLines, drawingAlertOffer, drawingAlertTitle, drawingAlerts, droppedAlertLine } from "./drawn";
import { createAlerts, lockedWatchTurn } from "./engine";
import type { AlertSoundState } from "./sound";
import type { AlertDialogRequest, AlertsViewDeps } from "./views";

// Neither the dialog nor the panel shows when the window opens: their code is fetched when one
// is first opened (or once the window is idle), not with the start-up script.
const AlertDialog = lazy(() => import("./views").then((m) => ({ default: m.AlertDialog })));
const AlertsPanel = lazy(() => import("./views").then((m) => ({ default: m.AlertsPanel })));

export const ALERT_DIALOG = "alert";
export const ALERT_COMMAND = "alert.create";

export interface PageAlertsDeps {
  store: LocalStore;
  isMain: boolean;
  state: AppState;
  sound: AlertSoundState;
  delivery: Delivery;
  showDesktopNotification(title: string, body: string): Promise<void> | void;
  subscribeBars(term: string, symbol: string, tf: Timeframe, handler: BarHandler): () => void;
  loadBars(term: string, symbol: string, tf: Timeframe, to: number, count: number): Promise<FlatBars>;
  indicatorDef(id: string): IndicatorDef | undefined;
  dialogs: DialogHostState;
  panels: PanelRegistry;
  commands: CommandRegistry;
}

export function createPageAlerts(deps: PageAlertsDeps) {
  const { state, sound, delivery } = deps;
  const alerts = createAlerts({
    store: deps.store,
    isMain: deps.isMain,
    watchTurn: lockedWatchTurn(typeof navigator === "undefined" ? undefined : navigator.locks),
    subscribeBars: deps.subscribeBars,
    loadBars: deps.loadBars,
    indicatorDef: deps.indicatorDef,
    outlets: {
      alertSound: sound.alertSound,
      toastSeconds: sound.toastSeconds,
      playAlertSound: sound.playAlertSound,
      showDesktopNotification: deps.showDesktopNotification,
      telegramReady: delivery.telegramReady,
      webhookReady: delivery.webhookReady,
      emailReady: delivery.emailReady,
      sendTelegramAlert: delivery.sendTelegramAlert,
      postWebhookAlert: delivery.postWebhookAlert,
      sendEmailAlert: delivery.sendEmailAlert,
      setDeliveryError: delivery.setDeliveryError,
    },
  });

  const [alertDialog, setAlertDialog] = createSignal<AlertDialogRequest | null>(null);
  function openAlertDialog(request: AlertDialogRequest | null): void {
    setAlertDialog(request);
    if (request) deps.dialogs.open(ALERT_DIALOG);
    else if (deps.dialogs.current() === ALERT_DIALOG) deps.dialogs.close();
  }
  function showAlertsPanel(on: boolean): void {
    if (on) state.setPanelShown("alerts", true);
    else if (state.openPanel() === "alerts") state.setPanelShown("alerts", false);
  }

  const view: AlertsViewDeps = {
    state,
    alerts,
    indicatorDef: deps.indicatorDef,
    alertSound: sound.alertSound,
    setAlertSound: sound.setAlertSound,
    telegramReady: delivery.telegramReady,
    webhookReady: delivery.webhookReady,
    emailReady: delivery.emailReady,
    deliveryError: delivery.deliveryError,
    alertDialog,
    openAlertDialog,
    showAlertsPanel,
  };

  deps.dialogs.dialogs.add({
    id: ALERT_DIALOG,
    render: (close) => (
      <AlertDialog
        deps={view}
        onClose={() => {
          setAlertDialog(null);
          close();
        }}
      />
    ),
  });
  deps.panels.add({ id: "alerts", title: "Alerts", icon: "bell", render: () => <AlertsPanel deps={view} /> });
  deps.commands.add({
    id: ALERT_COMMAND,
    title: "Create an alert",
    keys: "Alt + A",
    section: "Chart",
    run: () => {
      if (state.activeSelection()) openAlertDialog({});
    },
  });

  /** The lines of the waiting price alerts of a symbol, for its charts. */
  function alertLines(term: string, symbol: string): TradeLine[] {
    return alertPriceLines(alerts.alertList(), term, symbol, state.themeColor("alert") || "#f2a33a");
  }

  /** A dragged alert line moves its alert: the new price, waiting afresh, in one write. */
  function moveAlertLine(lineId: string, price: number): void {
    const drop = droppedAlertLine(lineId, price);
    if (drop) alerts.updateAlert(drop.id, drop.changes);
  }

  /** The drawing selected on the active chart, with what it offers to alerts. */
  function selectedDrawing() {
    const id = state.activeDrawing();
    const d = id ? state.activeController()?.drawings?.store.list.find((x) => x.id === id) : undefined;
    const offer = d ? drawingAlertOffer(d) : null;
    return d && offer ? { drawing: d, offer } : null;
  }

  /** What the style bar's alert button offers for a drawing: its title, or null for none. */
  function drawingAlertButton(d: Drawing): string | null {
    const offer = drawingAlertOffer(d);
    return offer ? drawingAlertTitle(offer) : null;
  }

  /** Adds the selected drawing's alerts on the active chart and opens the alerts panel. */
  function alertSelectedDrawing(): void {
    const sel = state.activeSelection();
    const picked = selectedDrawing();
    if (!sel || !picked) return;
    const digits = state.cachedSpec(`${sel.term}|${sel.symbol}`)?.digits;
    alerts.addAlerts(drawingAlerts(picked.drawing, { term: sel.term, symbol: sel.symbol, tf: sel.tf, digits }));
    showAlertsPanel(true);
  }

  /** Fetches the dialog's and the panel's code ahead of a first open. */
  const preloadViews = () => void AlertDialog.preload();

  return { alerts, view, preloadViews, alertDialog, openAlertDialog, showAlertsPanel, alertLines, moveAlertLine, drawingAlertButton, alertSelectedDrawing };
}

export type PageAlerts = ReturnType<typeof createPageAlerts>;
