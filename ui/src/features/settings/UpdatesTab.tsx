// The "updates" tab: this copy's version and update status, the offered update with its
// release notes (always as plain text) and progress, and the automatic-update switch.

import { createSignal, Show } from "solid-js";
import { ControlRow, Heading, Note, SwitchRow } from "./controls";
import type { UpdateState } from "../../engine/workspace/settings";
import type { SettingsDeps } from "./deps";

const percent = (u: UpdateState) => Math.round(u.progress * 100);

/** The status text of the "This copy" row. */
export function updateStatusText(u: UpdateState): string {
  switch (u.phase) {
    case "checking":
      return "Asking the update server";
    case "current":
      return "This is the newest version.";
    case "available":
      return `Version ${u.version} is available.`;
    case "downloading":
      return `Downloading version ${u.version}: ${percent(u)}%`;
    case "installing":
      return `Installing version ${u.version}. Zentavira closes and opens again.`;
    case "failed":
      return u.error;
    default:
      return u.supported ? "Not checked yet." : "";
  }
}

const when = (ms: number) =>
  new Date(ms).toLocaleString("en-GB", { day: "numeric", month: "short", year: "numeric", hour: "2-digit", minute: "2-digit" });

export function UpdatesTab(props: { deps: SettingsDeps }) {
  const up = props.deps.updates;
  const u = () => up.updateStatus();
  const [asked, setAsked] = createSignal<boolean | null>(null);
  const running = () => ["checking", "downloading", "installing"].includes(u().phase);
  const busy = () => u().phase === "downloading" || u().phase === "installing";
  const offered = () => ["available", "downloading", "installing"].includes(u().phase);
  return (
    <>
      <Heading>This copy</Heading>
      <ControlRow
        label={`Zentavira ${u().current}`}
        hint={
          <>
            <span data-update-status>{updateStatusText(u())}</span>
            <Show when={u().checkedAt > 0}>
              <span class="set-hint"> Last checked {when(u().checkedAt)}</span>
            </Show>
          </>
        }
        bad={u().phase === "failed"}
        good={u().phase === "available"}
      >
        <button type="button" class="set-button" disabled={!u().supported || running()} onClick={() => void up.checkForUpdates()}>
          {u().phase === "checking" ? "Checking" : "Check for updates"}
        </button>
      </ControlRow>
      <Show when={!u().supported}>
        <Note>Updates are installed by the installed app. This is a development copy, which is rebuilt instead.</Note>
      </Show>
      <Show when={offered()}>
        <div class="set-card" aria-label="Update">
          <h4>Version {u().version}</h4>
          <Show when={u().published > 0}>
            <p class="set-hint">Published {new Date(u().published * 1000).toLocaleDateString("en-GB", { day: "numeric", month: "short", year: "numeric" })}</p>
          </Show>
          <button type="button" class="set-button primary" disabled={busy()} onClick={() => void up.installUpdate()}>
            {u().phase === "downloading" ? `Downloading ${percent(u())}%` : u().phase === "installing" ? "Installing" : "Install and reopen"}
          </button>
          <Show when={busy()}>
            <div class="set-progress" role="progressbar" aria-valuenow={percent(u())} aria-valuemin={0} aria-valuemax={100}>
              <div style={{ width: `${Math.max(2, percent(u()))}%` }} />
            </div>
          </Show>
          <Show when={u().notes}>
            {/* Release notes come from the update server: text only, never markup. */}
            <pre class="set-release-notes">{u().notes}</pre>
          </Show>
          <Note>
            Zentavira closes, installs the new version and opens again by itself. Your charts, drawings and settings are kept, and the terminals it runs
            keep running.
          </Note>
        </div>
      </Show>
      <Heading>Automatic updates</Heading>
      {/* The switch shows the choice at once; the native half's answer (or a failure) then stands. */}
      <SwitchRow
        label="Install updates when Zentavira starts"
        hint="A newer version is downloaded and installed on the start window, before the app opens. Turned off, you are told here and install it when you choose."
        checked={asked() ?? u().auto}
        disabled={!u().supported}
        onChange={(v) => {
          setAsked(v);
          void up.setAutoUpdate(v).finally(() => setAsked(null));
        }}
      />
      <Note>An update is only installed when it carries Zentavira's own signature, which is checked on this PC before the installer runs.</Note>
    </>
  );
}
