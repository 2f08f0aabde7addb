import { beforeEach, describe, expect, it } from "vitest";
import { LocalStore } from "../../core/storage";
import { MemoryStorage } from "../../../tests/fixtures/memory-storage";
import { chatIdValue, createDelivery, SMTP_SECRET, TELEGRAM_SECRET, telegramMessage, webhookAddressOk, type DeliveryCore } from "./delivery";

/** A core stand-in with a key store and a scripted Bot API. */
class FakeCore implements DeliveryCore {
  secrets = new Map<string, string>();
  calls: { method: string; body: unknown; secret?: string | null; token: string }[] = [];
  opened: [string | null | undefined, string | null | undefined][] = [];
  updates: ((body: Record<string, unknown>) => unknown) | null = null;
  pending: (() => void)[] = [];
  async telegram(token: string, method: string, body: unknown = {}, secret?: string | null) {
    this.calls.push({ method, body, secret, token });
    if (method === "getMe") return { username: "zbot" };
    if (method === "getUpdates") {
      const b = body as Record<string, unknown>;
      if (b.timeout === 0) return [];
      // a long poll: answered when the test says so
      return new Promise((r) => this.pending.push(() => r(this.updates ? this.updates(b) : [])));
    }
    return true;
  }
  openTelegram(bot?: string | null, start?: string | null) {
    this.opened.push([bot, start]);
    return true;
  }
  async sendWebhook() {
    return true as const;
  }
  async sendEmail() {
    return true as const;
  }
  async setSecret(name: string, value: string | null) {
    if (value === null) this.secrets.delete(name);
    else this.secrets.set(name, value);
    return value !== null;
  }
  async hasSecret(name: string) {
    return this.secrets.has(name);
  }
  release() {
    const p = this.pending;
    this.pending = [];
    for (const f of p) f();
  }
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("alert delivery", () => {
  let storage: MemoryStorage;
  let store: LocalStore;
  beforeEach(() => {
    storage = new MemoryStorage();
    store = new LocalStore(storage, null);
  });

  it("builds Telegram messages: chat ids as numbers, titles cut and escaped", () => {
    expect(chatIdValue("-100123")).toBe(-100123);
    expect(chatIdValue("@channel")).toBe("@channel");
    const m = telegramMessage("5", "<" + "x".repeat(399), "a & b");
    expect(m.text).toBe(`<b>&lt;${"x".repeat(299)}</b>\na &amp; b`);
    expect(m).toMatchObject({ chat_id: 5, parse_mode: "HTML", disable_web_page_preview: true });
  });

  it.each([
    ["https://hooks.example/x", true],
    [" http://a ", true],
    ["https://", false],
    ["https://a b", false],
    ["ftp://a", false],
  ])("webhook address %j is ready: %s", (address, ok) => {
    expect(webhookAddressOk(address)).toBe(ok);
  });

  it("keeps the token and password in the key store, and moves ones an older version left in storage", async () => {
    storage.setItem("zentavira-secret.telegram", " 1:tok ");
    storage.setItem("zentavira-secret.smtp", " pw ");
    const core = new FakeCore();
    const d = createDelivery(core, store);
    await d.refreshSecrets();
    expect(core.secrets.get(TELEGRAM_SECRET)).toBe("1:tok");
    expect(core.secrets.get(SMTP_SECRET)).toBe(" pw ");
    expect(storage.getItem("zentavira-secret.telegram")).toBeNull();
    expect(storage.getItem("zentavira-secret.smtp")).toBeNull();
    expect([d.tokenStored(), d.passwordStored()]).toEqual([true, true]);
    await d.setSmtpPassword("");
    expect(d.passwordStored()).toBe(false);
    d.updateDeliverySettings({ smtpHost: "mail.example", mailFrom: "a@x", mailTo: "b@x", smtpUser: "me" });
    expect(d.emailReady()).toBe(true);
    expect(Object.values(storage.toObject()).join("")).not.toContain("tok");
    d.close();
  });

  it("pairs with the chat that sends the code, and a second pairing stops the first", async () => {
    const core = new FakeCore();
    const d = createDelivery(core, store, { randomBytes: (n) => new Uint8Array(n).fill(0xab) });
    void d.pairTelegram("first-token");
    await flush();
    expect(d.pairingState()).toEqual({ stage: "waiting", bot: "zbot", code: "zvabababababab" });
    const second = d.pairTelegram(" 2:second ");
    // The first attempt's poll now comes back with the code: it must not act on it.
    core.updates = (b) => [
      { update_id: 7, message: { text: "hello", chat: { id: 1 } } },
      { update_id: 8, message: { text: "/start zvabababababab", chat: { id: -42, first_name: "Ann", last_name: "Lee" } } },
    ];
    core.release();
    await flush();
    await flush();
    core.release();
    await second;
    expect(d.deliverySettings()).toMatchObject({ telegramBot: "zbot", telegramChat: "-42", telegramName: "Ann Lee" });
    expect(core.secrets.get(TELEGRAM_SECRET)).toBe("2:second");
    expect(d.telegramReady()).toBe(true);
    // Every Bot API call named the stored token, none carried it.
    expect(core.calls.every((c) => c.secret === TELEGRAM_SECRET && c.token === "")).toBe(true);
    const confirmations = core.calls.filter((c) => c.method === "sendMessage");
    expect(confirmations).toHaveLength(1);
    await d.disconnectTelegram();
    expect(d.telegramReady()).toBe(false);
    expect(core.secrets.has(TELEGRAM_SECRET)).toBe(false);
    d.close();
  });
});
