// The "alerts" tab: the chart's alert lines, how a fired alert is heard and shown, and the
// outside deliveries (Telegram with its pairing, a webhook, e-mail) with their test sends.

import { createSignal, Match, Show, Switch, type Setter } from "solid-js";
import { Choice, ControlRow, Heading, Note, SwitchRow, TextField } from "./controls";
import type { SettingsDeps } from "./deps";

export type TestMessage = { section: string; text: string; bad: boolean } | null;

const NOTICE_TIMES = [
  { value: 5, label: "5 seconds" },
  { value: 12, label: "12 seconds" },
  { value: 30, label: "30 seconds" },
  { value: 60, label: "1 minute" },
  { value: 0, label: "Until dismissed" },
];

export function AlertsTab(props: { deps: SettingsDeps; message: TestMessage; setMessage: Setter<TestMessage> }) {
  const a = props.deps.alerts;
  const d = props.deps.delivery;
  void d.refreshSecrets().catch(() => {});

  const test = (section: string, send: () => Promise<void>) => {
    props.setMessage({ section, text: "Sending...", bad: false });
    send().then(
      () => props.setMessage({ section, text: "Sent. Check that it arrived.", bad: false }),
      (e: unknown) => props.setMessage({ section, text: e instanceof Error ? e.message : String(e), bad: true }),
    );
  };
  const shown = (section: string) => (props.message?.section === section ? props.message : null);
  const TestLine = (p: { section: string }) => (
    <Show when={shown(p.section)}>
      {(m) => (
        <p class="set-test" classList={{ bad: m().bad }} role={m().bad ? "alert" : "status"}>
          {m().text}
        </p>
      )}
    </Show>
  );

  return (
    <>
      <Heading>Chart line visibility</Heading>
      <SwitchRow
        label="Alert lines"
        hint="A dashed line at each waiting price alert; drag it to move the alert"
        checked={props.deps.chartPrefs.prefs().alertLines}
        onChange={(v) => props.deps.chartPrefs.set({ alertLines: v })}
      />
      <Heading>Notifications</Heading>
      <SwitchRow label="Sound" hint="A chime when an alert fires" checked={a.alertSound()} onChange={(v) => a.setAlertSound(v)} />
      <ControlRow label="Alert volume">
        <input
          type="range"
          class="set-range"
          aria-label="Alert volume"
          min={0}
          max={100}
          step={5}
          value={Math.round(a.alertVolume() * 100)}
          disabled={!a.alertSound()}
          onInput={(e) => a.setAlertVolume(Number(e.currentTarget.value) / 100)}
        />
        <span class="set-range-value" aria-hidden="true">
          {Math.round(a.alertVolume() * 100)}
        </span>
        <button type="button" class="set-button" disabled={!a.alertSound()} onClick={() => a.playAlertSound()}>
          Test
        </button>
      </ControlRow>
      <ControlRow label="Notices stay for" hint="How long a fired alert stays in the corner of the app">
        <Choice label="Notices stay for" value={a.toastSeconds()} options={NOTICE_TIMES} onChange={(v) => a.setToastSeconds(v)} />
      </ControlRow>
      <Note>Each alert chooses its own notice, sound and Windows notification when it is created.</Note>

      <TelegramSection deps={props.deps} test={test} clearMessage={() => props.setMessage(null)} />
      <TestLine section="telegram" />

      <Heading>Webhook</Heading>
      <Note>
        A web address that each alert is posted to as JSON, for chat apps and automations (Discord, Slack and the like). The message is given as
        "content", "text", "title" and "body".
      </Note>
      <ControlRow label="Address">
        <TextField label="Webhook address" placeholder="https://" value={d.deliverySettings().webhook} onCommit={(t) => d.updateDeliverySettings({ webhook: t })} width={280} />
      </ControlRow>
      <ControlRow label="Try it" hint="Posts a sample alert to the address">
        <button
          type="button"
          class="set-button"
          data-test="webhook"
          disabled={!d.webhookReady()}
          onClick={() => test("webhook", () => d.postWebhookAlert("Zentavira test alert", "If you can read this, the webhook works.", { test: true }))}
        >
          Send a test
        </button>
      </ControlRow>
      <TestLine section="webhook" />

      <EmailSection deps={props.deps} test={test} />
      <TestLine section="email" />
    </>
  );
}

function TelegramSection(props: { deps: SettingsDeps; test: (section: string, send: () => Promise<void>) => void; clearMessage: () => void }) {
  const d = props.deps.delivery;
  const [token, setToken] = createSignal("");
  const [copied, setCopied] = createSignal(false);
  const busy = () => d.pairingState().stage === "checking" || d.pairingState().stage === "waiting";
  const waiting = () => {
    const st = d.pairingState();
    return st.stage === "waiting" ? st : null;
  };
  const failed = () => {
    const st = d.pairingState();
    return st.stage === "error" ? st.text : null;
  };
  const copy = (line: string) => {
    void navigator.clipboard?.writeText(line).catch(() => {});
    setCopied(true);
    setTimeout(() => setCopied(false), 1500);
  };
  return (
    <>
      <Heading>Telegram</Heading>
      <Show
        when={d.telegramReady()}
        fallback={
          <>
            <Note>Alerts arrive as messages from a Telegram bot of your own. Making one is free and takes about a minute.</Note>
            <ol class="set-steps">
              <li>
                Open <b>BotFather</b> in Telegram and send <code>/newbot</code>. Give the bot any name. BotFather answers with a token.{" "}
                <button type="button" class="set-button" onClick={() => d.openTelegram()}>
                  Open BotFather
                </button>
              </li>
              <li>
                Paste the token here.{" "}
                <input
                  class="set-input"
                  type="password"
                  aria-label="Bot token"
                  placeholder="123456789:ABCdefGhIJKlmnOPQ"
                  autocomplete="off"
                  value={token()}
                  disabled={busy()}
                  onInput={(e) => setToken(e.currentTarget.value)}
                />
              </li>
              <li>
                Press Connect, then press <b>Start</b> in the chat with your bot that opens.{" "}
                <Show
                  when={busy()}
                  fallback={
                    <button type="button" class="set-button primary" disabled={token().trim() === ""} onClick={() => void d.pairTelegram(token())}>
                      Connect
                    </button>
                  }
                >
                  <button type="button" class="set-button" onClick={() => d.cancelPairing()}>
                    Cancel
                  </button>
                </Show>
              </li>
            </ol>
            <Switch>
              <Match when={d.pairingState().stage === "checking"}>
                <p class="set-test" role="status">
                  Checking the token...
                </p>
              </Match>
              <Match when={waiting()}>
                {(w) => (
                  <div class="set-pairing">
                    <p role="status">
                      Waiting for you to press Start in the chat with <b>@{w().bot}</b>.
                    </p>
                    <Note>
                      If Telegram did not open, or you use it on your phone, find <b>@{w().bot}</b> there and send it this line. For a group, add the bot
                      to the group and send <code>{`/start@${w().bot} ${w().code}`}</code> in it.
                    </Note>
                    <p class="set-code">
                      <code>{`/start ${w().code}`}</code>{" "}
                      <button type="button" class="set-button" onClick={() => copy(`/start ${w().code}`)}>
                        {copied() ? "Copied" : "Copy"}
                      </button>{" "}
                      <button type="button" class="set-button" onClick={() => d.openTelegram(w().bot, w().code)}>
                        Open Telegram again
                      </button>
                    </p>
                  </div>
                )}
              </Match>
            </Switch>
            <Show when={failed()}>
              {(text) => (
                <p class="set-test bad" role="alert">
                  {text()}
                </p>
              )}
            </Show>
          </>
        }
      >
        <p class="set-connected">
          Connected to <b>{d.deliverySettings().telegramName}</b> through <b>@{d.deliverySettings().telegramBot}</b>. Alerts that have Telegram switched on
          arrive there.
        </p>
        <ControlRow label="Try it" hint="Sends a sample alert to the chat">
          <button
            type="button"
            class="set-button"
            data-test="telegram"
            onClick={() => props.test("telegram", () => d.sendTelegramAlert("Zentavira test alert", "If you can read this, alerts on Telegram work."))}
          >
            Send a test
          </button>
        </ControlRow>
        <ControlRow label="Disconnect" hint="Forgets the bot and the chat on this PC">
          <button
            type="button"
            class="set-button"
            onClick={() => {
              setToken("");
              props.clearMessage();
              void d.disconnectTelegram();
            }}
          >
            Disconnect
          </button>
        </ControlRow>
      </Show>
      <Note>The token is kept on this PC only, protected for your Windows account. Anyone who has it can write as your bot, so do not share it.</Note>
    </>
  );
}

function EmailSection(props: { deps: SettingsDeps; test: (section: string, send: () => Promise<void>) => void }) {
  const d = props.deps.delivery;
  const v = () => d.deliverySettings();
  const [password, setPassword] = createSignal("");
  return (
    <>
      <Heading>Email</Heading>
      <Note>
        Alerts are emailed through your own mail account. Use the outgoing (SMTP) server your mail provider gives; most need an app password rather than
        your normal one. The password is kept on this PC only, protected for your Windows account.
      </Note>
      <ControlRow label="Mail server">
        <TextField label="Mail server" placeholder="smtp.example.com" value={v().smtpHost} onCommit={(t) => d.updateDeliverySettings({ smtpHost: t })} />
      </ControlRow>
      <ControlRow label="Port" hint="465, or 587 for servers that start plain and switch to TLS">
        <TextField
          label="Port"
          value={String(v().smtpPort)}
          width={80}
          onCommit={(t) => {
            const n = Number(t);
            if (/^\d+$/.test(t) && n >= 1 && n <= 65535) d.updateDeliverySettings({ smtpPort: n });
          }}
        />
      </ControlRow>
      <ControlRow label="User name">
        <TextField label="User name" placeholder="Usually your email address" value={v().smtpUser} onCommit={(t) => d.updateDeliverySettings({ smtpUser: t })} />
      </ControlRow>
      <ControlRow label="Password" hint={d.passwordStored() ? "A password is saved, protected on this PC. Type a new one to replace it." : undefined}>
        <input
          class="set-input"
          type="password"
          aria-label="Password"
          placeholder="App password"
          autocomplete="off"
          value={password()}
          onInput={(e) => setPassword(e.currentTarget.value)}
          onChange={(e) => {
            const typed = e.currentTarget.value;
            if (typed === "") return;
            void d.setSmtpPassword(typed).then(() => setPassword(""));
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") e.currentTarget.blur();
          }}
        />
      </ControlRow>
      <ControlRow label="Send from">
        <TextField label="Send from" placeholder="you@example.com" value={v().mailFrom} onCommit={(t) => d.updateDeliverySettings({ mailFrom: t })} />
      </ControlRow>
      <ControlRow label="Send to">
        <TextField label="Send to" placeholder="you@example.com" value={v().mailTo} onCommit={(t) => d.updateDeliverySettings({ mailTo: t })} />
      </ControlRow>
      <ControlRow label="Try it" hint="Sends a sample alert to the address above">
        <button
          type="button"
          class="set-button"
          data-test="email"
          disabled={!d.emailReady()}
          onClick={() => props.test("email", () => d.sendEmailAlert("Zentavira test alert", "If you can read this, alerts by email work."))}
        >
          Send a test
        </button>
      </ControlRow>
    </>
  );
}
