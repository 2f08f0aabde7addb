// A window's alerts: the engine over the page's store and bars, the dialog, the side panel and
// the command that opens the dialog, wired into the window's registries.

import { createSignal } from "solid-js";
import type { LocalStore } from "../../core/storage";
import type { BarHandler, FlatBars, Timeframe } from "../../core/wire";
import type { TradeLine } from "../../engine/chart/view/types";
import type { IndicatorDef } from "../../engine/indicators/types";
import type { AppState } from "../../engine/workspace/types";
import type { DialogHostState } from "../../kit/dialogs";
import type { PanelRegistry } from "../../kit/panels";
import type { CommandRegistry } from "../../kit/registry";
import type { Delivery } from "./delivery";
import { createAlerts } from "./engine";
import type { AlertSoundState } from "./sound";
import { AlertDialog, AlertsPanel, type AlertDialogRequest, type AlertsViewDeps } from "./views";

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

  /** The lines of the active price alerts of a symbol, for its charts. */
  function alertLines(term: string, symbol: string): TradeLine[] {
    return alerts
      .alertList()
      .filter((a) => a.active && a.term === term && a.symbol === symbol && !a.source && !a.line && a.price > 0 && (a.condition === "cross" || a.condition === "up" || a.condition === "down" || a.condition === "above" || a.condition === "below"))
      .map((a) => ({ id: `alert:${a.id}`, draggable: false, price: a.price, color: state.themeColor("alert") || "#f2a33a", label: a.name || "Alert", dashed: true }));
  }

  return { alerts, view, alertDialog, openAlertDialog, showAlertsPanel, alertLines };
}

export type PageAlerts = ReturnType<typeof createPageAlerts>;
