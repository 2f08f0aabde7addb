// Alerts on the real main page against the real core and the simulated feed: an alert made in
// the dialog fires on live ticks and is told as a notice, a webhook post, an e-mail and a
// Telegram message at once; an alert made in a chart window fires from the main window and
// survives the main window's own writes of the list.

import { rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { E2eRun, findBinaries, ORIGIN } from "./harness";
import { makeCerts, ScriptedHttp, SmtpServer, type TestCerts } from "./loopback";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] alert tests skipped: ${reason}`);

const TOKEN = "123456789:AAbbCCddEEffGGhhIIjjKKllMMnnOOppQQ";
const MAIL_PASSWORD = "pw-kept-natively";
const H1 = 16385;

type App = {
  state: {
    activeSelection(): { term: string; symbol: string; tf: number } | null;
    connectedTerminals(): { id: string }[];
    openSelection(s: { term: string; symbol: string; tf: number }): void;
  };
  coreClient: { subscribe(term: string, symbol: string, tf: number, h: { onBars(): void; onTick(t: { bid: number | null }): void }): () => void };
  settings: {
    delivery: {
      updateDeliverySettings(c: Record<string, unknown>): void;
      setTelegramToken(t: string): Promise<void>;
      setSmtpPassword(t: string): Promise<void>;
      telegramReady(): boolean;
      webhookReady(): boolean;
      emailReady(): boolean;
    };
  };
  alerts: { alerts: { alertList(): { id: string; symbol: string; active: boolean; fires?: number }[]; addAlert(f: unknown): { id: string } } };
};

async function mainPage(run: E2eRun, url = `${ORIGIN}/index.html`): Promise<Page> {
  const page = await run.context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => "__zvApp" in window);
  return page;
}

/** Puts the page's active chart on Bitcoin, which the simulated feed trades every day. */
async function onBitcoin(page: Page): Promise<{ term: string; bid: number }> {
  await page.waitForFunction(() => (window as unknown as { __zvApp: App }).__zvApp.state.connectedTerminals().length > 0, null, { timeout: 30_000 });
  return page.evaluate(
    (tf) =>
      new Promise<{ term: string; bid: number }>((resolve) => {
        const app = (window as unknown as { __zvApp: App }).__zvApp;
        const term = app.state.connectedTerminals()[0]!.id;
        app.state.openSelection({ term, symbol: "BTCUSD", tf });
        const stop = app.coreClient.subscribe(term, "BTCUSD", 1, {
          onBars() {},
          onTick(t) {
            if (t.bid === null) return;
            stop();
            resolve({ term, bid: t.bid });
          },
        });
      }),
    H1,
  );
}

describe.skipIf(!found)("alerts against the real core and the simulated feed", () => {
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

  afterAll(async () => {
    await run?.stop();
    await Promise.all([telegram?.stop(), sink?.stop(), smtp?.stop()]);
    delete process.env.ZENTAVIRA_TELEGRAM_API;
    delete process.env.CURL_CA_BUNDLE;
    if (certs) rmSync(certs.dir, { recursive: true, force: true });
  });

  it("fires a crossing made in the dialog on live ticks, with a notice, a webhook post, an e-mail and a Telegram message", async () => {
    telegram.routes({ [`/bot${TOKEN}/sendMessage`]: { status: 200, body: JSON.stringify({ ok: true, result: {} }) } });
    sink.routes({ "/hook": { status: 200, body: "" } });
    const page = await mainPage(run);
    await page.evaluate(
      async ({ token, password, hook, port }) => {
        const d = (window as unknown as { __zvApp: App }).__zvApp.settings.delivery;
        await d.setTelegramToken(token);
        await d.setSmtpPassword(password);
        d.updateDeliverySettings({
          telegramChat: "4242",
          webhook: hook,
          smtpHost: "localhost",
          smtpPort: port,
          smtpUser: "alice",
          mailFrom: "alerts@example.com",
          mailTo: "me@example.com",
        });
      },
      { token: TOKEN, password: MAIL_PASSWORD, hook: `${sink.base}/hook`, port: smtp.port },
    );
    await page.waitForFunction(() => {
      const d = (window as unknown as { __zvApp: App }).__zvApp.settings.delivery;
      return d.telegramReady() && d.webhookReady() && d.emailReady();
    });
    const { bid } = await onBitcoin(page);

    await page.keyboard.press("Alt+A");
    const dialog = page.getByRole("dialog", { name: "Create alert" });
    await dialog.waitFor();
    // Crossing the price the feed is at now: the walk comes back through it within moments.
    await dialog.locator(".alert-row input").first().fill(String(bid));
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.waitFor({ state: "detached" });

    const notice = page.locator(".alert-toast");
    await notice.first().waitFor({ timeout: 60_000 });
    expect(await notice.first().locator("strong").textContent()).toMatch(/^BTCUSD crossing /);
    await expect.poll(() => sink.requests().length, { timeout: 30_000 }).toBeGreaterThan(0);
    const posted = JSON.parse(sink.requests()[0]!.body);
    expect(posted).toMatchObject({ symbol: "BTCUSD", condition: expect.stringMatching(/^crossing /) });
    expect(typeof posted.value).toBe("number");
    await expect.poll(() => telegram.requests().filter((r) => r.path.endsWith("/sendMessage")).length, { timeout: 30_000 }).toBe(1);
    const sent = JSON.parse(telegram.requests().find((r) => r.path.endsWith("/sendMessage"))!.body);
    expect(sent).toMatchObject({ chat_id: 4242, parse_mode: "HTML" });
    expect(sent.text).toMatch(/^<b>BTCUSD crossing /);
    await expect.poll(() => smtp.mail() !== null && smtp.mail() !== undefined, { timeout: 30_000 }).toBe(true);
    expect(String(smtp.mail()!.content)).toContain("Sent by Zentavira.");
    const list = await page.evaluate(() => (window as unknown as { __zvApp: App }).__zvApp.alerts.alerts.alertList());
    expect(list).toMatchObject([{ symbol: "BTCUSD", active: false, fires: 1 }]);
    await page.close();
  });

  it("fires an alert made in a chart window from the main window, and keeps it through the main window's writes", async () => {
    const main = await mainPage(run);
    const { term, bid } = await onBitcoin(main);
    const chart = await mainPage(run, `${ORIGIN}/index.html?win=w2`);
    const made = await chart.evaluate(
      ({ term, bid }) =>
        (window as unknown as { __zvApp: App }).__zvApp.alerts.alerts.addAlert({
          term,
          symbol: "BTCUSD",
          condition: "above",
          price: bid / 2,
          note: "",
          digits: 2,
          notify: { system: false, telegram: false, webhook: false, email: false },
        }).id,
      { term, bid },
    );
    // The main window's own write right after must not drop the chart window's alert.
    await main.evaluate(
      ({ term, bid }) =>
        (window as unknown as { __zvApp: App }).__zvApp.alerts.alerts.addAlert({ term, symbol: "BTCUSD", condition: "above", price: bid * 10, note: "", digits: 2 }),
      { term, bid },
    );
    const fires = (page: Page) =>
      page.evaluate((id) => (window as unknown as { __zvApp: App }).__zvApp.alerts.alerts.alertList().find((a) => a.id === id)?.fires ?? 0, made);
    await expect.poll(() => fires(main), { timeout: 60_000 }).toBe(1);
    await expect.poll(() => fires(chart), { timeout: 10_000 }).toBe(1);
    await main.close();
    await chart.close();
  });
});
