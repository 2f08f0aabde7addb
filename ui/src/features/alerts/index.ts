// Alerts beyond the chart: the chime and its settings, and the outside deliveries with the
// Telegram pairing.
export {
  createAlertSound,
  playChime,
  type AlertSoundState,
  SOUND_KEY,
  VOLUME_KEY,
  TOAST_SECONDS_KEY,
} from "./sound";
export {
  createDelivery,
  readDelivery,
  telegramMessage,
  chatIdValue,
  webhookAddressOk,
  DEFAULT_DELIVERY,
  DELIVERY_KEY,
  TELEGRAM_SECRET,
  SMTP_SECRET,
  LEGACY_SMTP_KEY,
  LEGACY_TELEGRAM_KEY,
  PAIRING_MINUTES,
  type Delivery,
  type DeliveryCore,
  type DeliverySettings,
  type PairingState,
} from "./delivery";
export { createAlerts, ALERTS_KEY, type AlertsState, type AlertToast, type AlertOutlets } from "./engine";
export { createPageAlerts, ALERT_DIALOG, ALERT_COMMAND, type PageAlerts } from "./page";
export { Toasts } from "./toasts";
export type { AlertsViewDeps, AlertDialogRequest } from "./views";
export * from "./model";
