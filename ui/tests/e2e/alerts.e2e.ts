// Alerts on the real main page against the real core and the simulated feed: with the outside
// deliveries set up in the settings dialog, an alert made in the dialog fires on live ticks and
// is told as a notice, a webhook post, an e-mail and a Telegram message at once; an alert made
// in a chart window's dialog fires from the main window and survives the main window's own
// writes of the list, and a chart window's write right after a firing does not count it again;
// of two main windows on one list only one watches.

import { rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { ALERTS_KEY, createAlert, nextBid, onBitcoin, openWindow, storedAlerts } from "./alerts-page";
import { E2eRun, findBinaries } from "./harness";
import { makeCerts, ScriptedHttp, SmtpServer, type TestCerts } from "./loopback";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] alert tests skipped: ${reason}`);

const TOKEN = "123456789:AAbbCCddEEffGGhhIIjjKKllMMnnOOppQQ";
const MAIL_PASSWORD = "pw-kept-natively";

const sendMessage = `/bot${TOKEN}/sendMessage`;
const ok = (result: unknown) => ({ status: 200, body: JSON.stringify({ ok: true, result }) });

/**
 * Sets up every outside delivery in the settings dialog's "alerts" tab as a trader does: the
 * Telegram pairing against the Bot API stand-in, the webhook address and the mail server.
 */
async function setUpDeliveries(page: Page, telegram: ScriptedHttp, hook: string, smtpPort: number): Promise<void> {
  telegram.routes({ [`/bot${TOKEN}/getMe`]: ok({ username: "zbot" }), [`/bot${TOKEN}/getUpdates`]: ok([]), [sendMessage]: ok({ message_id: 1 }) });
  await page.locator(".topbar").getByRole("button", { name: "Chart settings" }).click();
  const dialog = page.getByRole("dialog", { name: "Chart settings" });
  await dialog.waitFor();
  await page.locator('.set-nav [data-tab="alerts"]').click();
  const control = (label: string) => page.locator(`.set-dialog :is(input, select)[aria-label="${label}"]`);
  const field = async (label: string, value: string) => {
    await control(label).fill(value);
    await control(label).press("Enter");
  };

  await control("Bot token").fill(TOKEN);
  await dialog.getByRole("button", { name: "Connect" }).click();
  const code = dialog.locator(".set-code code");
  await expect.poll(async () => (await code.textContent().catch(() => "")) ?? "", { timeout: 20_000 }).toMatch(/^\/start zv[0-9a-f]{12}$/);
  const text = (await code.textContent())!;
  telegram.routes({
    [`/bot${TOKEN}/getMe`]: ok({ username: "zbot" }),
    [`/bot${TOKEN}/getUpdates`]: ok([{ update_id: 7, message: { text, chat: { id: 4242, first_name: "Ann" } } }]),
    [sendMessage]: ok({ message_id: 1 }),
  });
  await dialog.getByText("Connected to").waitFor({ timeout: 30_000 });

  await field("Webhook address", hook);
  await field("Mail server", "localhost");
  await field("Port", String(smtpPort));
  await field("User name", "alice");
  await field("Password", MAIL_PASSWORD);
  await dialog.getByText("A password is saved, protected on this PC.").waitFor();
  await field("Send from", "alerts@example.com");
  await field("Send to", "me@example.com");
  await dialog.getByRole("button", { name: "Close", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
}

/** The Telegram messages of fired alerts (the pairing sends one of its own). */
const alertMessages = (telegram: ScriptedHttp) =>
  telegram
    .requests()
    .filter((r) => r.path === sendMessage)
    .map((r) => JSON.parse(r.body) as { chat_id: unknown; parse_mode: string; text: string })
    .filter((m) => m.text.startsWith("<b>BTCUSD"));

// Each test sets deliveries up through real pairings and then waits for the feed's walk to cross
// a level, which on a busy machine takes longer than the suite's usual minute.
describe.skipIf(!found)("alerts against the real core and the simulated feed", { timeout: 300_000 }, () => {
  let run: E2eRun;
  let telegram: ScriptedHttp;
  let sink: ScriptedHttp;
  let smtp: SmtpServer;
  let certs: TestCerts;

  beforeAll(async () => {
    certs = makeCerts();
    [telegram, sink] = await Promise.all([ScriptedHttp.start(), ScriptedHttp.start()]);
    smtp = await SmtpServer.start(certs, "alice", MAIL_PASSWORD);
    process.env.ZENTAVIRA_TELEGRAM_API = telegram.base;
    process.env.CURL_CA_BUNDLE = certs.ca;
    run = await E2eRun.start(found!);
  });

  // A test that failed leaves no window behind: its alerts would fire beside the next test's.
  afterEach(async () => {
    await Promise.all(run.context.pages().map((p) => p.close()));
  });

  afterAll(async () => {
    await run?.stop();
    await Promise.all([telegram?.stop(), sink?.stop(), smtp?.stop()]);
    delete process.env.ZENTAVIRA_TELEGRAM_API;
    delete process.env.CURL_CA_BUNDLE;
    if (certs) rmSync(certs.dir, { recursive: true, force: true });
  });

  it("fires a crossing made in the dialog on live ticks, with a notice, a webhook post, an e-mail and a Telegram message", async () => {
    sink.routes({ "/hook": { status: 200, body: "" } });
    const page = await openWindow(run.context);
    await setUpDeliveries(page, telegram, `${sink.base}/hook`, smtp.port);
    await onBitcoin(page);

    // Crossing the price the feed is at as the dialog is filled in: the walk comes back through
    // it, most often within moments, though it can drift away from it for a minute or more (a
    // bid read before the dialog opened, on a busy machine, was left behind for good once).
    await createAlert(page, { value: async () => String(await nextBid(page)) });

    const notice = page.locator(".alert-toast");
    await notice.first().waitFor({ timeout: 150_000 });
    expect(await notice.first().locator("strong").textContent()).toMatch(/^BTCUSD crossing /);
    await expect.poll(() => sink.requests().length, { timeout: 30_000 }).toBeGreaterThan(0);
    const posted = JSON.parse(sink.requests()[0]!.body);
    expect(posted).toMatchObject({ symbol: "BTCUSD", condition: expect.stringMatching(/^crossing /) });
    expect(typeof posted.value).toBe("number");
    await expect.poll(() => alertMessages(telegram).length, { timeout: 30_000 }).toBe(1);
    expect(alertMessages(telegram)[0]).toMatchObject({ chat_id: 4242, parse_mode: "HTML", text: expect.stringMatching(/^<b>BTCUSD crossing /) });
    await expect.poll(() => smtp.mail() !== null && smtp.mail() !== undefined, { timeout: 30_000 }).toBe(true);
    expect(String(smtp.mail()!.content)).toContain("Sent by Zentavira.");
    expect(await storedAlerts(page)).toMatchObject([{ symbol: "BTCUSD", active: false, fires: 1 }]);
    await page.close();
  });

  it("fires an alert made in a chart window from the main window, and keeps it through the main window's writes", async () => {
    const main = await openWindow(run.context);
    const { bid } = await onBitcoin(main);
    const chart = await openWindow(run.context, "w2");
    await onBitcoin(chart);
    const level = String(Math.floor(bid / 2));
    await createAlert(chart, { when: "Greater than", value: level, name: "Made in the chart window" });
    // The main window's own write right after must not drop the chart window's alert.
    await createAlert(main, { when: "Greater than", value: String(Math.ceil(bid * 10)), name: "Made in the main window" });
    const made = async (page: Page) => (await storedAlerts(page)).find((a) => a.name === "Made in the chart window");
    await expect.poll(async () => (await made(main))?.fires ?? 0, { timeout: 60_000 }).toBe(1);
    await expect.poll(async () => (await made(chart))?.fires ?? 0, { timeout: 10_000 }).toBe(1);
    expect((await storedAlerts(main)).flatMap((a) => (a.name ? [a.name] : [])).sort()).toEqual(["Made in the chart window", "Made in the main window"]);
    // Fired from the main window: its notice shows there.
    await expect.poll(() => main.locator(".alert-toast strong").allInnerTexts()).toContain("Made in the chart window");
    await main.close();
    await chart.close();
  });

  it("counts a firing once when a chart window moves another alert's line right after it", async () => {
    const main = await openWindow(run.context);
    const { bid } = await onBitcoin(main);
    const chart = await openWindow(run.context, "w2");
    await onBitcoin(chart);
    await createAlert(chart, { when: "Greater than", value: String(Math.ceil(bid * 10)), name: "Dragged in the chart window" });
    await createAlert(chart, { when: "Greater than", value: String(Math.floor(bid / 2)), name: "Fired from the main window" });
    const named = async (page: Page, name: string) => (await storedAlerts(page)).find((a) => a.name === name);
    // The chart window drags its other alert's line as soon as the firing reaches it, while the
    // main window's record of the firing is still fresh.
    const moved = Math.ceil(bid * 11);
    await chart.evaluate(
      ({ key, price }) =>
        new Promise<void>((resolve) => {
          type Stored = { id: string; name?: string; fires?: number };
          const list = () => JSON.parse(localStorage.getItem(key) ?? "[]") as Stored[];
          const onStorage = () => {
            if (!list().some((a) => a.name === "Fired from the main window" && a.fires === 1)) return;
            window.removeEventListener("storage", onStorage);
            const other = list().find((a) => a.name === "Dragged in the chart window")!;
            (window.__zvApp as { alerts: { moveAlertLine(line: string, price: number): void } }).alerts.moveAlertLine(`alert:${other.id}`, price);
            resolve();
          };
          window.addEventListener("storage", onStorage);
          onStorage();
        }),
      { key: ALERTS_KEY, price: moved },
    );
    await expect.poll(async () => (await named(main, "Dragged in the chart window"))?.price, { timeout: 10_000 }).toBe(moved);
    // The main window has taken the chart window's write in (and written back whatever it would).
    await expect.poll(() => main.evaluate(() => (window.__zvApp as { alerts: { alerts: { alertList(): { price: number }[] } } }).alerts.alerts.alertList().map((a) => a.price)), { timeout: 10_000 }).toContain(moved);
    for (const page of [main, chart]) expect(await named(page, "Fired from the main window")).toMatchObject({ active: false, fires: 1 });
    expect((await main.locator(".alert-toast strong").allInnerTexts()).filter((t) => t === "Fired from the main window")).toHaveLength(1);
  });

  it("lets one main window of a list watch at a time, the second once the first is gone", async () => {
    type Watching = { alerts: { alerts: { watchKeys(): string[] } } };
    const watchKeys = (page: Page) => page.evaluate(() => (window.__zvApp as Watching).alerts.alerts.watchKeys());
    const first = await openWindow(run.context);
    const { bid } = await onBitcoin(first);
    const second = await openWindow(run.context);
    await onBitcoin(second);
    await createAlert(second, { when: "Greater than", value: String(Math.ceil(bid * 10)), name: "Watched by one window" });
    await expect.poll(() => watchKeys(first), { timeout: 10_000 }).toContainEqual(expect.stringMatching(/\|BTCUSD$/));
    expect(await watchKeys(second)).toEqual([]);
    await first.close();
    await expect.poll(() => watchKeys(second), { timeout: 10_000 }).toContainEqual(expect.stringMatching(/\|BTCUSD$/));
  });
});
