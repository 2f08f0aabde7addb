// Shapes of settings that one feature keeps and another edits: the alert deliveries (kept by
// the alerts, edited in the settings dialog) and the update state (kept by the boot sequence,
// shown in the settings dialog). Features never import each other, so both sides take the
// shapes from here.

/** Where the outside deliveries of a fired alert go. */
export interface DeliverySettings {
  telegramBot: string;
  telegramChat: string;
  telegramName: string;
  webhook: string;
  smtpHost: string;
  smtpPort: number;
  smtpUser: string;
  mailFrom: string;
  mailTo: string;
}

/** How far the pairing with a Telegram bot has come. */
export type PairingState =
  | { stage: "idle" }
  | { stage: "checking" }
  | { stage: "waiting"; bot: string; code: string }
  | { stage: "error"; text: string };

export type UpdatePhase = "idle" | "checking" | "available" | "current" | "downloading" | "installing" | "failed";

/** The native half's update state, as every page keeps it. */
export interface UpdateState {
  phase: UpdatePhase;
  current: string;
  version: string;
  /** Release notes: plain text, shown as text only. */
  notes: string;
  /** Seconds since 1970, 0 when unknown. */
  published: number;
  progress: number;
  error: string;
  /** Milliseconds since 1970, 0 = never. */
  checkedAt: number;
  auto: boolean;
  supported: boolean;
}
