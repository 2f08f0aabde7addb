// Where alerts go beyond the page: a paired Telegram chat, a webhook and e-mail. The settings
// that say where are stored (and mirrored) like every other setting; the bot token and the mail
// password are not: they live in the core's protected key store, the core puts them into its
// Telegram and mail requests, and the page only learns whether one is kept.

import { batch, createRoot, createSignal, type Accessor } from "solid-js";
import type { Mail } from "../../core/records";
import type { LocalStore } from "../../core/storage";
import type { DeliverySettings, PairingState } from "../../engine/workspace/settings";

export type { DeliverySettings, PairingState };

export const DELIVERY_KEY = "zentavira.delivery.v1";
/** Key-store entries of the two secrets. */
export const TELEGRAM_SECRET = "telegram-bot";
export const SMTP_SECRET = "smtp-password";
/** Where an older version kept the secrets in the page's storage; moved to the key store at start. */
export const LEGACY_SMTP_KEY = "zentavira-secret.smtp";
export const LEGACY_TELEGRAM_KEY = "zentavira-secret.telegram";

export const PAIRING_MINUTES = 3;
const PAIRING_POLL_SECONDS = 8;

export const DEFAULT_DELIVERY: Readonly<DeliverySettings> = Object.freeze({
  telegramBot: "",
  telegramChat: "",
  telegramName: "",
  webhook: "",
  smtpHost: "",
  smtpPort: 465,
  smtpUser: "",
  mailFrom: "",
  mailTo: "",
});

/** What delivery needs of the core client. */
export interface DeliveryCore {
  telegram(token: string, method: string, body?: unknown, secret?: string | null): Promise<unknown>;
  openTelegram(bot?: string | null, start?: string | null): boolean;
  sendWebhook(url: string, body: string): Promise<true>;
  sendEmail(mail: Mail, secret?: string | null): Promise<true>;
  setSecret(name: string, value: string | null): Promise<boolean>;
  hasSecret(name: string): Promise<boolean>;
}

export interface DeliveryOptions {
  now?: () => number;
  randomBytes?: (n: number) => Uint8Array;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function readDelivery(v: unknown): DeliverySettings {
  const s = isObject(v) ? v : {};
  const out = { ...DEFAULT_DELIVERY };
  for (const k of Object.keys(DEFAULT_DELIVERY) as (keyof DeliverySettings)[]) {
    const x = s[k];
    if (k === "smtpPort") {
      if (typeof x === "number" && Number.isInteger(x) && x >= 1 && x <= 65535) out.smtpPort = x;
    } else if (typeof x === "string") (out as Record<string, unknown>)[k] = x;
  }
  return out;
}

const escapeHtml = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** The chat id as Telegram wants it: a number when it is one, else the text (a channel name). */
export function chatIdValue(chat: string): number | string {
  return /^-?\d+$/.test(chat) ? Number(chat) : chat;
}

/** The body of a Telegram message: the title in bold, then the text, both escaped and cut. */
export function telegramMessage(chat: string, title: string, body: string) {
  return {
    chat_id: chatIdValue(chat),
    text: `<b>${escapeHtml(title.slice(0, 300))}</b>\n${escapeHtml(body.slice(0, 3600))}`,
    parse_mode: "HTML",
    disable_web_page_preview: true,
  };
}

export function webhookAddressOk(address: string): boolean {
  return /^https?:\/\/\S+$/.test(address.trim());
}

function cryptoBytes(n: number): Uint8Array {
  const out = new Uint8Array(n);
  globalThis.crypto.getRandomValues(out);
  return out;
}

interface TelegramUpdate {
  update_id?: number;
  message?: TelegramMessage;
  channel_post?: TelegramMessage;
}
interface TelegramMessage {
  text?: string;
  chat?: { id?: number | string; title?: string; first_name?: string; last_name?: string; username?: string };
}

export function chatName(chat: TelegramMessage["chat"]): string {
  if (!chat) return "your chat";
  if (chat.title) return chat.title;
  const names = [chat.first_name, chat.last_name].filter((x): x is string => !!x);
  if (names.length > 0) return names.join(" ");
  return chat.username || "your chat";
}

export function createDelivery(core: DeliveryCore, store: LocalStore, options: DeliveryOptions = {}) {
  return createRoot(() => buildDelivery(core, store, options));
}

function buildDelivery(core: DeliveryCore, store: LocalStore, options: DeliveryOptions) {
  const now = options.now ?? Date.now;
  const randomBytes = options.randomBytes ?? cryptoBytes;
  const stored = store.value<unknown>(DELIVERY_KEY, () => ({}));
  const [deliverySettings, setSettings] = createSignal<DeliverySettings>(readDelivery(stored.get()));
  stored.subscribe((v) => setSettings(readDelivery(v)));
  const [tokenStored, setTokenStored] = createSignal(false);
  const [passwordStored, setPasswordStored] = createSignal(false);
  const [deliveryError, setDeliveryError] = createSignal("");
  const [pairingState, setPairingState] = createSignal<PairingState>({ stage: "idle" });
  let attempt = 0;

  function updateDeliverySettings(changes: Partial<DeliverySettings>): void {
    stored.update((fresh) => ({ ...readDelivery(fresh), ...changes }));
  }

  /** Asks the key store which secrets it keeps, after moving any an older version left in the page's storage. */
  async function refreshSecrets(): Promise<void> {
    for (const [legacy, name] of [
      [LEGACY_TELEGRAM_KEY, TELEGRAM_SECRET],
      [LEGACY_SMTP_KEY, SMTP_SECRET],
    ] as const) {
      const old = store.readText(legacy);
      if (old === null) continue;
      try {
        if (old.trim() !== "") await core.setSecret(name, legacy === LEGACY_TELEGRAM_KEY ? old.trim() : old);
        store.removeKey(legacy);
      } catch {
        // kept where it was until the core can take it
      }
    }
    const has = (name: string) => core.hasSecret(name).catch(() => false);
    const [t, p] = await Promise.all([has(TELEGRAM_SECRET), has(SMTP_SECRET)]);
    batch(() => {
      setTokenStored(t);
      setPasswordStored(p);
    });
  }

  async function setTelegramToken(text: string): Promise<void> {
    const v = text.trim();
    setTokenStored(await core.setSecret(TELEGRAM_SECRET, v === "" ? null : v));
  }

  async function setSmtpPassword(text: string): Promise<void> {
    setPasswordStored(await core.setSecret(SMTP_SECRET, text === "" ? null : text));
  }

  const telegramReady: Accessor<boolean> = () => tokenStored() && deliverySettings().telegramChat !== "";
  const webhookReady: Accessor<boolean> = () => webhookAddressOk(deliverySettings().webhook);
  const emailReady: Accessor<boolean> = () => {
    const s = deliverySettings();
    return s.smtpHost.trim() !== "" && s.mailFrom.trim() !== "" && s.mailTo.trim() !== "";
  };

  const telegram = (method: string, body: unknown = {}) => core.telegram("", method, body, TELEGRAM_SECRET);

  async function sendTelegramAlert(title: string, body: string): Promise<void> {
    await telegram("sendMessage", telegramMessage(deliverySettings().telegramChat, title, body));
  }

  async function postWebhookAlert(title: string, body: string, extra: Record<string, unknown> = {}): Promise<void> {
    const text = `${title}\n${body}`;
    await core.sendWebhook(deliverySettings().webhook.trim(), JSON.stringify({ content: text, text, title, body, ...extra }));
  }

  async function sendEmailAlert(subject: string, body: string): Promise<void> {
    const s = deliverySettings();
    await core.sendEmail(
      { host: s.smtpHost.trim(), port: s.smtpPort, user: s.smtpUser.trim(), password: "", from: s.mailFrom.trim(), to: s.mailTo.trim(), subject, body },
      SMTP_SECRET,
    );
  }

  function pairingCode(): string {
    return "zv" + [...randomBytes(6)].map((b) => b.toString(16).padStart(2, "0")).join("");
  }

  async function pairTelegram(token: string): Promise<void> {
    const mine = ++attempt;
    const current = () => mine === attempt;
    try {
      setPairingState({ stage: "checking" });
      await setTelegramToken(token);
      if (!current()) return;
      const me = (await telegram("getMe")) as { username?: string } | null;
      if (!current()) return;
      const bot = me?.username ?? "";
      const newest = (await telegram("getUpdates", { offset: -1, limit: 1, timeout: 0 })) as TelegramUpdate[] | null;
      if (!current()) return;
      let offset = Array.isArray(newest) && newest.length > 0 && typeof newest[0]!.update_id === "number" ? newest[0]!.update_id + 1 : 0;
      const code = pairingCode();
      setPairingState({ stage: "waiting", bot, code });
      core.openTelegram(bot, code);
      const end = now() + PAIRING_MINUTES * 60_000;
      while (now() < end) {
        const updates = (await telegram("getUpdates", {
          offset,
          timeout: PAIRING_POLL_SECONDS,
          allowed_updates: ["message", "channel_post"],
        })) as TelegramUpdate[] | null;
        if (!current()) return;
        for (const u of Array.isArray(updates) ? updates : []) {
          if (typeof u.update_id === "number") offset = u.update_id + 1;
          const m = u.message ?? u.channel_post;
          if (!m || typeof m.text !== "string" || !m.text.includes(code)) continue;
          void telegram("getUpdates", { offset, limit: 1, timeout: 0 }).catch(() => {});
          updateDeliverySettings({ telegramBot: bot, telegramChat: String(m.chat?.id ?? ""), telegramName: chatName(m.chat) });
          setPairingState({ stage: "idle" });
          void sendTelegramAlert("Zentavira is connected", "Alerts that have Telegram switched on will arrive here.").catch(() => {});
          return;
        }
      }
      if (current())
        setPairingState({ stage: "error", text: `Nothing arrived from Telegram in ${PAIRING_MINUTES} minutes. Press Connect to try again.` });
    } catch (e) {
      if (current()) setPairingState({ stage: "error", text: e instanceof Error ? e.message : String(e) });
    }
  }

  function cancelPairing(): void {
    attempt++;
    setPairingState({ stage: "idle" });
  }

  async function disconnectTelegram(): Promise<void> {
    cancelPairing();
    updateDeliverySettings({ telegramBot: "", telegramChat: "", telegramName: "" });
    await setTelegramToken("").catch(() => {});
  }

  return {
    deliverySettings,
    updateDeliverySettings,
    refreshSecrets,
    tokenStored,
    passwordStored,
    setTelegramToken,
    setSmtpPassword,
    telegramReady,
    webhookReady,
    emailReady,
    sendTelegramAlert,
    postWebhookAlert,
    sendEmailAlert,
    pairTelegram,
    cancelPairing,
    disconnectTelegram,
    pairingCode,
    pairingState,
    deliveryError,
    setDeliveryError,
    openTelegram: (bot?: string | null, start?: string | null) => core.openTelegram(bot, start),
    close: () => stored.close(),
  };
}

export type Delivery = ReturnType<typeof createDelivery>;
