// The settings dialog on the real main page against the real core: rows that persist, Reset,
// Telegram pairing against a Bot API stand-in, webhook and e-mail test sends to loopback
// servers, the AI model list and ability test against a streaming server, the update panel
// (from a given state, and through the native update commands against the loopback HTTPS
// update server), and no secret in the page's storage or the core's mirrored store.

import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { E2eRun, findBinaries, ORIGIN, ROOT_DIR } from "./harness";
import { findUpdateHost, makeCerts, ScriptedHttp, SmtpServer, type TestCerts, UpdateHost, UpdateServer } from "./loopback";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] settings dialog tests skipped: ${reason}`);
const updateHost = findUpdateHost();
if (found && !updateHost) console.warn("[e2e] the update panel against the update server skipped: update-host not built");

const TOKEN = "123456789:AAbbCCddEEffGGhhIIjjKKllMMnnOOppQQ";
const MAIL_PASSWORD = "pw-kept-natively";

async function openSettings(run: E2eRun, tab?: string): Promise<Page> {
  const page = await run.context.newPage();
  await page.goto(`${ORIGIN}/index.html`);
  await page.locator(".topbar").waitFor();
  await openDialog(page, tab);
  return page;
}

async function openDialog(page: Page, tab?: string): Promise<void> {
  // As a trader does: the top bar's gear, then the tab.
  await page.locator(".topbar").getByRole("button", { name: "Chart settings" }).click();
  await page.getByRole("dialog", { name: "Chart settings" }).waitFor();
  if (tab) await page.locator(`.set-nav [data-tab="${tab}"]`).click();
}

/** The dialog: every query below stays inside it, as the frame has tabs and buttons of its own. */
const dlg = (page: Page) => page.getByRole("dialog", { name: "Chart settings" });

/** The dialog's own control of a row (its row is labelled the same). */
const control = (page: Page, label: string) => page.locator(`.set-dialog :is(input, select)[aria-label="${label}"]`);

/** A picture of the dialog, kept with the artifacts. */
const picture = (page: Page, name: string) => page.getByRole("dialog").screenshot({ path: join(ROOT_DIR, "test-artifacts", `settings-${name}.png`), animations: "disabled" });

const localValues = (page: Page) => page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));

describe.skipIf(!found)("settings dialog against the real core", () => {
  let run: E2eRun;
  let telegram: ScriptedHttp;
  let sink: ScriptedHttp;
  let models: ScriptedHttp;
  let smtp: SmtpServer;
  let certs: TestCerts;

  beforeAll(async () => {
    certs = makeCerts();
    [telegram, sink, models] = await Promise.all([ScriptedHttp.start(), ScriptedHttp.start(), ScriptedHttp.start()]);
    smtp = await SmtpServer.start(certs, "alice", MAIL_PASSWORD);
    // The core reads these when it starts: the Bot API stand-in and the test CA for the mail server.
    process.env.ZENTAVIRA_TELEGRAM_API = telegram.base;
    process.env.CURL_CA_BUNDLE = certs.ca;
    run = await E2eRun.start(found!);
  });

  afterAll(async () => {
    await run?.stop();
    await Promise.all([telegram?.stop(), sink?.stop(), models?.stop(), smtp?.stop()]);
    delete process.env.ZENTAVIRA_TELEGRAM_API;
    delete process.env.CURL_CA_BUNDLE;
    if (certs) rmSync(certs.dir, { recursive: true, force: true });
  });

  it("offers Reset only while the chart look differs from how it came", async () => {
    // First of all, while this profile and the core's store hold nothing changed.
    const page = await openSettings(run, "general");
    const reset = dlg(page).getByRole("button", { name: "Reset" });
    expect(await reset.isDisabled()).toBe(true);
    await dlg(page).getByRole("tab", { name: "Symbol" }).click();
    // A colour typed into the row's colour picker.
    await dlg(page).getByRole("button", { name: "Rising body", exact: true }).click();
    await page.getByRole("dialog", { name: "Rising body" }).getByRole("textbox", { name: "Colour code" }).fill("#112233");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Rising body" }).waitFor({ state: "detached" });
    await dlg(page).getByRole("tab", { name: "General" }).click();
    expect(await reset.isEnabled()).toBe(true);
    await reset.click();
    expect(await reset.isDisabled()).toBe(true);
    await dlg(page).getByRole("tab", { name: "Canvas" }).click();
    await dlg(page).getByRole("switch", { name: "Navigation buttons" }).uncheck();
    await dlg(page).getByRole("tab", { name: "General" }).click();
    expect(await reset.isEnabled()).toBe(true);
    await reset.click();
    await page.close();
  });

  it("opens on the asked tab, else on Symbol, and closes on Escape", async () => {
    const page = await openSettings(run, "updates");
    await expect.poll(() => dlg(page).getByRole("tab", { selected: true }).textContent()).toBe("Updates");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await openDialog(page);
    await expect.poll(() => dlg(page).getByRole("tab", { selected: true }).textContent()).toBe("Symbol");
    await page.close();
  });

  it("keeps its rows across a reload and applies them at once", async () => {
    const page = await openSettings(run, "scales");
    const priceLine = dlg(page).getByRole("switch", { name: "Last price line" });
    await priceLine.uncheck();
    await dlg(page).getByRole("tab", { name: "Canvas" }).click();
    await dlg(page).getByRole("group", { name: "Theme" }).getByRole("button", { name: "Dark" }).click();
    // The theme reaches the page at once.
    await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("dark");
    await dlg(page).getByRole("tab", { name: "Symbol" }).click();
    const brick = control(page, "Brick, range and box size");
    await brick.fill("0,5");
    await brick.press("Enter");
    await expect.poll(() => brick.inputValue()).toBe("0.5");
    await brick.fill("-2");
    await brick.press("Enter");
    await expect.poll(() => brick.inputValue()).toBe("");
    await control(page, "Brick, range and box size").fill("0,5");
    await control(page, "Brick, range and box size").press("Enter");

    const stored = await localValues(page);
    expect(JSON.parse(stored["zentavira.chart-prefs.v1"]!).priceLine).toBe(false);
    expect(JSON.parse(stored["zentavira.settings.v1"]!)).toMatchObject({ theme: "dark", renkoBrick: 0.5 });

    await page.reload();
    await page.locator(".topbar").waitFor();
    await openDialog(page, "scales");
    expect(await dlg(page).getByRole("switch", { name: "Last price line" }).isChecked()).toBe(false);
    await dlg(page).getByRole("tab", { name: "Symbol" }).click();
    expect(await control(page, "Brick, range and box size").inputValue()).toBe("0.5");
    await page.close();
  });

  it("pairs Telegram through the stand-in; a second pairing stops the first", async () => {
    telegram.routes({
      [`/bot${TOKEN}/getMe`]: { status: 200, body: JSON.stringify({ ok: true, result: { username: "zbot" } }) },
      [`/bot${TOKEN}/getUpdates`]: { status: 200, body: JSON.stringify({ ok: true, result: [] }) },
      [`/bot${TOKEN}/sendMessage`]: { status: 200, body: JSON.stringify({ ok: true, result: { message_id: 1 } }) },
    });
    const page = await openSettings(run, "alerts");
    await control(page, "Bot token").fill(TOKEN);
    await dlg(page).getByRole("button", { name: "Connect" }).click();
    const code = dlg(page).locator(".set-code code");
    await code.waitFor();
    const first = (await code.textContent())!.replace("/start ", "");
    expect(await control(page, "Bot token").isDisabled()).toBe(true);
    await picture(page, "telegram-waiting");

    await dlg(page).getByRole("button", { name: "Cancel" }).click();
    await dlg(page).getByRole("button", { name: "Connect" }).click();
    await expect.poll(async () => (await code.textContent().catch(() => "")) ?? "", { timeout: 20_000 }).toMatch(/^\/start zv[0-9a-f]{12}$/);
    const second = (await code.textContent())!.replace("/start ", "");
    expect(second).not.toBe(first);

    // Both codes arrive; only the running pairing acts, on its own code.
    telegram.routes({
      [`/bot${TOKEN}/getMe`]: { status: 200, body: JSON.stringify({ ok: true, result: { username: "zbot" } }) },
      [`/bot${TOKEN}/getUpdates`]: {
        status: 200,
        body: JSON.stringify({
          ok: true,
          result: [
            { update_id: 10, message: { text: `/start ${first}`, chat: { id: 1, first_name: "Old" } } },
            { update_id: 11, message: { text: "hello", chat: { id: 2, first_name: "Noise" } } },
            { update_id: 12, message: { text: `/start ${second}`, chat: { id: 4242, first_name: "Ann", last_name: "Lee" } } },
          ],
        }),
      },
      [`/bot${TOKEN}/sendMessage`]: { status: 200, body: JSON.stringify({ ok: true, result: { message_id: 1 } }) },
    });
    await dlg(page).getByText("Connected to").waitFor({ timeout: 30_000 });
    expect(await page.locator(".set-connected").textContent()).toBe(
      "Connected to Ann Lee through @zbot. Alerts that have Telegram switched on arrive there.",
    );
    const delivery = JSON.parse((await localValues(page))["zentavira.delivery.v1"]!);
    expect(delivery).toMatchObject({ telegramBot: "zbot", telegramChat: "4242", telegramName: "Ann Lee" });

    // The pairing's own greeting is not awaited: let it arrive before the test message goes.
    const greetings = () => telegram.requests().filter((r) => r.path.endsWith("/sendMessage")).length;
    await expect.poll(greetings, { timeout: 20_000 }).toBe(1);
    await page.locator('[data-test="telegram"]').click();
    await dlg(page).getByText("Sent. Check that it arrived.").waitFor();
    const sent = telegram.requests().filter((r) => r.path.endsWith("/sendMessage")).map((r) => JSON.parse(r.body));
    expect(sent.map((b) => [b.chat_id, b.text.split("\n")[0]])).toEqual([
      [4242, "<b>Zentavira is connected</b>"],
      [4242, "<b>Zentavira test alert</b>"],
    ]);
    // The page named the stored token; the core put it into every call.
    expect(telegram.requests().every((r) => r.path.startsWith(`/bot${TOKEN}/`))).toBe(true);
    await page.close();
  });

  it("posts a webhook test to a loopback sink", async () => {
    sink.routes({ "/hook": { status: 200, body: "" } });
    const page = await openSettings(run, "alerts");
    const send = page.locator('[data-test="webhook"]');
    expect(await send.isDisabled()).toBe(true);
    await control(page, "Webhook address").fill(`${sink.base}/hook`);
    await control(page, "Webhook address").press("Enter");
    await send.click();
    await dlg(page).getByText("Sent. Check that it arrived.").waitFor();
    const posted = sink.requests().map((r) => JSON.parse(r.body));
    expect(posted).toEqual([
      {
        content: "Zentavira test alert\nIf you can read this, the webhook works.",
        text: "Zentavira test alert\nIf you can read this, the webhook works.",
        title: "Zentavira test alert",
        body: "If you can read this, the webhook works.",
        test: true,
      },
    ]);
    await page.close();
  });

  it("sends an e-mail test through a loopback SMTP server with the password kept by the core", async () => {
    const page = await openSettings(run, "alerts");
    const field = async (label: string, value: string) => {
      await control(page, label).fill(value);
      await control(page, label).press("Enter");
    };
    await field("Mail server", "localhost");
    await field("Port", String(smtp.port));
    await field("User name", "alice");
    await field("Password", MAIL_PASSWORD);
    await dlg(page).getByText("A password is saved, protected on this PC.").waitFor();
    await field("Send from", "alerts@example.com");
    await field("Send to", "me@example.com");
    await page.locator('[data-test="email"]').click();
    await dlg(page).getByText("Sent. Check that it arrived.").waitFor({ timeout: 30_000 });
    const mail = smtp.mail()!;
    expect(mail).toMatchObject({ from: "alerts@example.com", to: ["me@example.com"], login: "alice" });
    expect(String(mail.content)).toContain("Subject: Zentavira test alert");
    await page.close();
  });

  it("keeps no secret in the page's storage or the core's mirrored store", async () => {
    const page = await openSettings(run, "alerts");
    const local = JSON.stringify(await localValues(page));
    await expect.poll(async () => Object.keys(await run.storedValues("app")).includes("zentavira.delivery.v1"), { timeout: 20_000 }).toBe(true);
    const mirrored = JSON.stringify(await run.storedValues("app"));
    for (const secret of [TOKEN, MAIL_PASSWORD]) {
      expect(local).not.toContain(secret);
      expect(mirrored).not.toContain(secret);
    }
    expect(local).not.toContain("zentavira-secret.");
    await page.close();
  });

  it("lists a provider's models and tests the chosen one against a streaming server", async () => {
    const stream = [
      'data: {"choices":[{"delta":{"content":"It is red"}}]}\n\n',
      'data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"report_status","arguments":"{\\"status\\":\\"ok\\"}"}}]},"finish_reason":"tool_calls"}]}\n\n',
      'data: {"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":2}}\n\n',
      "data: [DONE]\n\n",
    ];
    models.routes({
      "/v1/models": { status: 200, body: JSON.stringify({ data: [{ id: "zen/alpha-mini" }, { id: "zen/beta-large" }, { id: "other/Alpha-Large" }] }) },
      "/v1/chat/completions": { status: 200, headers: { "Content-Type": "text/event-stream" }, chunks: stream },
    });
    const page = await openSettings(run, "ai");
    await control(page, "Provider").selectOption({ label: "Another OpenAI-compatible API" });
    const address = control(page, "Address");
    // A plain-http address elsewhere than this PC is refused with the core's own rule.
    await address.fill("http://models.example/v1");
    await address.press("Enter");
    await dlg(page).getByText("The address must start with https://, or be a gateway on this PC (http://127.0.0.1...).").waitFor();
    await address.fill(`${models.base}/v1`);
    await address.press("Enter");
    await dlg(page).getByText("3 on offer: pick one below, or type its name").waitFor({ timeout: 20_000 });
    await control(page, "Find a model").fill("large ALPHA");
    await expect.poll(() => dlg(page).getByRole("listbox", { name: "Models" }).getByRole("option").allTextContents()).toEqual(["other/Alpha-Large"]);
    await dlg(page).getByRole("listbox", { name: "Models" }).getByRole("option", { name: "other/Alpha-Large" }).click();
    await expect.poll(() => control(page, "Model").inputValue()).toBe("other/Alpha-Large");
    await control(page, "Find a model").fill("nothing here");
    await dlg(page).getByText("No model has those words in its name.").waitFor();

    await dlg(page).getByRole("button", { name: "Test", exact: true }).click();
    const results = dlg(page).getByRole("list", { name: "Test results" });
    await results.waitFor({ timeout: 30_000 });
    const lines = await results.getByRole("listitem").allTextContents();
    expect(lines[0]).toMatch(/^It answers \(\d+\.\d s\)$/);
    expect(lines.slice(1)).toEqual(["It can use the app's tools", "It can look at the chart"]);
    await picture(page, "ai-tested");
    const ai = JSON.parse((await localValues(page))["zentavira.ai.v1"]!);
    expect(ai.abilities[`custom:other/Alpha-Large`]).toMatchObject({ tools: true, vision: true });
    const chats = models.requests().filter((r) => r.path === "/v1/chat/completions");
    expect(chats).toHaveLength(3);
    expect(chats.map((r) => JSON.parse(r.body).model)).toEqual(["other/Alpha-Large", "other/Alpha-Large", "other/Alpha-Large"]);
    await page.close();
  });

  it("shows the update panel from the native state, with release notes as text", async () => {
    const state = {
      phase: "available",
      current: "1.0.1",
      version: "1.0.2",
      notes: '<img src=x onerror="window.__pwned=1">Fixes',
      published: 1_765_584_000,
      progress: 0,
      error: "",
      checkedAt: 1_765_600_000_000,
      auto: true,
      supported: true,
    };
    let installs = 0;
    run.shell.commands.set("update_state", () => state);
    run.shell.commands.set("update_install", () => {
      installs++;
      return { ...state, phase: "downloading", progress: 0.42 };
    });
    const page = await openSettings(run, "updates");
    await dlg(page).getByText("Version 1.0.2 is available.").waitFor();
    const notes = page.locator(".set-release-notes");
    expect(await notes.textContent()).toBe(state.notes);
    expect(await notes.locator("img").count()).toBe(0);
    expect(await page.evaluate(() => "__pwned" in window)).toBe(false);
    await dlg(page).getByRole("button", { name: "Install and reopen" }).click();
    await dlg(page).getByRole("button", { name: "Downloading 42%" }).waitFor();
    expect(await dlg(page).getByRole("button", { name: "Downloading 42%" }).isDisabled()).toBe(true);
    expect(installs).toBe(1);
    await picture(page, "update-downloading");
    run.shell.commands.delete("update_state");
    run.shell.commands.delete("update_install");
    await page.close();
  });

  it.skipIf(!updateHost)("checks and installs through the native update commands against the loopback update server", async () => {
    // A release signed, but with a key of its own: the program trusts only Zentavira's key, whose
    // private half exists nowhere here, so the installation can go as far as the signature check.
    const server = await UpdateServer.start(certs);
    const host = await UpdateHost.start(updateHost!, { ca: certs.ca, env: { ZENTAVIRA_UPDATE_FEED: server.url("/latest.json") } });
    const unserve = host.serve(run.shell, run.context);
    try {
      const marker = join(server.dir, "installer-ran");
      const pkg = server.file("pkg.run", `#!/bin/sh\necho ran > '${marker}'\n`.padEnd(1000, "#"));
      execFileSync("minisign", ["-G", "-W", "-p", join(server.dir, "k.pub"), "-s", join(server.dir, "k.key")], { stdio: "ignore" });
      execFileSync("minisign", ["-S", "-s", join(server.dir, "k.key"), "-m", pkg], { stdio: "ignore" });
      const signature = readFileSync(`${pkg}.minisig`).toString("base64");
      const notes = '  Faster charts.\n<img src=x onerror="window.__pwned=1"> stays text\n';
      server.routes({
        // The answers wait for files the test writes, so it sees the check and the download under way.
        "/latest.json": {
          wait_for: "answer",
          body: JSON.stringify({
            version: "1.0.2",
            notes,
            pub_date: "2026-12-13T10:00:00Z",
            platforms: { "linux-x86_64-run": { url: server.url("/pkg"), signature } },
          }),
        },
        "/pkg": { body_file: "pkg.run", piece: 100, pause_at: 420, resume_when: "resume" },
      });

      const page = await openSettings(run, "updates");
      const status = dlg(page).locator("[data-update-status]");
      await expect.poll(() => status.textContent()).toBe("Not checked yet.");
      const check = dlg(page).getByRole("button", { name: "Check for updates" });
      await check.click();
      await dlg(page).getByRole("button", { name: "Checking" }).waitFor();
      expect(await dlg(page).getByRole("button", { name: "Checking" }).isDisabled()).toBe(true);
      expect(await status.textContent()).toBe("Asking the update server");
      server.file("answer");

      await expect.poll(() => status.textContent(), { timeout: 20_000 }).toBe("Version 1.0.2 is available.");
      const card = dlg(page).getByLabel("Update", { exact: true });
      expect(await card.getByRole("heading").textContent()).toBe("Version 1.0.2");
      await card.getByText("Published 13 Dec 2026").waitFor();
      await dlg(page).getByText(/Last checked \d/).waitFor();
      // The notes arrive trimmed and are shown as text: the markup in them never runs.
      const shown = page.locator(".set-release-notes");
      expect(await shown.textContent()).toBe(notes.trim());
      expect(await shown.locator("img").count()).toBe(0);
      expect(await page.evaluate(() => "__pwned" in window)).toBe(false);
      await picture(page, "update-offered");

      // Every status the page shows from here on, as it shows it.
      await status.evaluate((el) => {
        const seen: string[] = [];
        (window as unknown as { __statuses: string[] }).__statuses = seen;
        new MutationObserver(() => {
          if (seen[seen.length - 1] !== el.textContent) seen.push(el.textContent ?? "");
        }).observe(el, { childList: true, characterData: true, subtree: true });
      });
      await card.getByRole("button", { name: "Install and reopen" }).click();
      const downloading = card.getByRole("button", { name: "Downloading 42%" });
      await downloading.waitFor({ timeout: 20_000 });
      expect(await downloading.isDisabled()).toBe(true);
      expect(await status.textContent()).toBe("Downloading version 1.0.2: 42%");
      expect(await card.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("42");
      expect(await card.locator(".set-progress > div").evaluate((el) => (el as HTMLElement).style.width)).toBe("42%");
      await picture(page, "update-download-under-way");
      server.file("resume");

      const refused = "The update did not carry Zentavira's signature, so it was not installed.";
      await expect.poll(() => status.textContent(), { timeout: 20_000 }).toBe(refused);
      expect(await status.evaluate((el) => el.closest(".set-hint")!.classList.contains("bad"))).toBe(true);
      await picture(page, "update-refused");
      const statuses = await page.evaluate(() => (window as unknown as { __statuses: string[] }).__statuses);
      // How the pieces arrive is the network's affair; the page shows 0 % first, then rising
      // whole percents through the pause at 42 % up to 100 %.
      const percents = statuses.filter((t) => t.startsWith("Downloading version 1.0.2: ")).map((t) => Number(/(\d+)%$/.exec(t)![1]));
      expect(percents[0]).toBe(0);
      expect(percents).toContain(42);
      expect(percents.at(-1)).toBe(100);
      expect(percents.every((p, i) => i === 0 || p > percents[i - 1]!)).toBe(true);
      expect(statuses.slice(-2)).toEqual(["Installing version 1.0.2. Zentavira closes and opens again.", refused]);
      expect(existsSync(marker)).toBe(false);
      expect(server.requests()).toEqual(["/latest.json", "/pkg"]);
      // The state itself: every whole percent once, then installing at 1 and failed keeping it.
      const phases = host.events.map((e) => e.phase);
      expect(phases.slice(0, 3)).toEqual(["checking", "available", "downloading"]);
      expect(phases.slice(-2)).toEqual(["installing", "failed"]);
      expect(host.events.at(-1)).toMatchObject({ version: "1.0.2", progress: 1, error: refused });

      // The automatic-update switch reaches the native setting file.
      await dlg(page).getByRole("switch", { name: "Install updates when Zentavira starts" }).uncheck();
      await expect.poll(() => (existsSync(join(host.configDir, "updates.json")) ? readFileSync(join(host.configDir, "updates.json"), "utf8") : "")).toBe('{"auto":false}');
      expect(await dlg(page).getByRole("switch", { name: "Install updates when Zentavira starts" }).isChecked()).toBe(false);
      await page.close();
    } finally {
      unserve();
      await host.stop();
      await server.stop();
    }
  });

  it("keeps a mail password's outer blanks all the way to the mail server", async () => {
    const password = "  pw with outer blanks ";
    const strict = await SmtpServer.start(certs, "bob", password);
    try {
      const page = await openSettings(run, "alerts");
      const field = async (label: string, value: string) => {
        await control(page, label).fill(value);
        await control(page, label).press("Enter");
      };
      await field("Mail server", "localhost");
      await field("Port", String(strict.port));
      await field("User name", "bob");
      await field("Password", password);
      await dlg(page).getByText("A password is saved, protected on this PC. Type a new one to replace it.").waitFor();
      await field("Send from", "alerts@example.com");
      await field("Send to", "me@example.com");
      await page.locator('[data-test="email"]').click();
      // The server takes only the whole password: a trimmed one would be refused.
      await dlg(page).getByText("Sent. Check that it arrived.").waitFor({ timeout: 30_000 });
      expect(strict.mail()).toMatchObject({ login: "bob", to: ["me@example.com"] });
      await page.close();
    } finally {
      await strict.stop();
    }
  });
});
