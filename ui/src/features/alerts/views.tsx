// The alert dialog and the alerts side panel (the notices of fired alerts are in ./toasts). They
// change alerts only through the engine and read the delivery settings' readiness.

import { createMemo, createSignal, For, onMount, Show, type Accessor } from "solid-js";
import type { AppState } from "../../engine/workspace/types";
import type { IndicatorDef } from "../../engine/indicators/types";
import { indicatorCaption } from "../../engine/indicators/captions";
import { TF_H1, timeframeInfo } from "../../engine/timeframes";
import { formatClock, formatDate, Icon, Select, SymbolIcon } from "../../kit";
import type { AlertsState } from "./engine";
import { openSymbol } from "./toasts";
import { expiryChoices, formRecord, initialForm, KEEP_EXPIRY, MAX_ALSO, type AlertForm, type SourceEntry } from "./form";
import { shownName } from "../../base/text";
import {
  alertConditions,
  alsoConditions,
  conditionShape,
  describeAlsoConditions,
  describeCondition,
  type Alert,
  type AlertCondition,
  type AlertTrigger,
  type AlsoConditionKind,
  type NotifyChannel,
} from "./model";

export interface AlertDialogRequest {
  id?: string;
  price?: number;
}

export type AlertsViewState = Pick<
  AppState,
  | "activeSelection"
  | "activeIndicators"
  | "openSelection"
  | "isConnected"
  | "connectedTerminals"
  | "cachedSpec"
  | "symbolsOf"
  | "displayNow"
  | "setSettingsTab"
  | "setSettingsOpen"
  | "practiceAccount"
  | "practiceVersion"
>;

export interface AlertsViewDeps {
  state: AlertsViewState;
  alerts: AlertsState;
  indicatorDef(id: string): IndicatorDef | undefined;
  alertSound: Accessor<boolean>;
  setAlertSound(on: boolean): void;
  telegramReady: Accessor<boolean>;
  webhookReady: Accessor<boolean>;
  emailReady: Accessor<boolean>;
  deliveryError: Accessor<string>;
  alertDialog: Accessor<AlertDialogRequest | null>;
  openAlertDialog(request: AlertDialogRequest | null): void;
  showAlertsPanel(on: boolean): void;
}

/** "Price", then each output of the active chart's indicators when the alert is on that chart. */
function chartSources(d: AlertsViewDeps, onChart: boolean): SourceEntry[] {
  const out: SourceEntry[] = [{ label: "Price", source: null }];
  if (!onChart) return out;
  const chartTf = d.state.activeSelection()?.tf ?? TF_H1;
  for (const ind of d.state.activeIndicators()) {
    const def = d.indicatorDef(ind.def);
    if (!def) continue;
    const tf = ind.tf ?? chartTf;
    def.outputs.forEach((o, i) => {
      const caption = indicatorCaption(def, ind.params) + (def.outputs.length > 1 ? `: ${o.label}` : "");
      const label = `${caption}, ${timeframeInfo(tf).label}`;
      out.push({ label, source: { def: def.id, params: { ...ind.params }, output: i, tf, label } });
    });
  }
  return out;
}

const NOTIFY_LABELS: [NotifyChannel, string][] = [
  ["toast", "Notice in the app"],
  ["sound", "Sound"],
  ["system", "Desktop notification"],
  ["telegram", "Telegram"],
  ["webhook", "Webhook"],
  ["email", "Email"],
];

export function AlertDialog(props: { deps: AlertsViewDeps; onClose: () => void }) {
  const d = props.deps;
  const request = d.alertDialog() ?? {};
  const editing = request.id ? (d.alerts.alertList().find((a) => a.id === request.id) ?? null) : null;
  const sel = d.state.activeSelection();
  const term = editing?.term ?? sel?.term ?? "";
  const symbol = editing?.symbol ?? sel?.symbol ?? "";
  const onChart = !!sel && sel.term === term && sel.symbol === symbol;
  const sources = chartSources(d, onChart);
  if (editing?.source && !sources.some((s) => s.label === editing.source!.label)) sources.push({ label: editing.source.label, source: editing.source });
  const line = editing?.line;
  const [form, setForm] = createSignal<AlertForm>(initialForm(editing, request.price));
  const [error, setError] = createSignal("");
  const set = (changes: Partial<AlertForm>) => setForm((f) => ({ ...f, ...changes }));
  const setAlso = (i: number, changes: Partial<AlertForm["also"][number]>) =>
    setForm((f) => ({ ...f, also: f.also.map((c, j) => (j === i ? { ...c, ...changes } : c)) }));
  const shape = () => (line ? "level" : conditionShape(form().condition));
  const hasSource = () => !line && sources.find((s) => s.label === form().source)?.source != null;
  const connected = () => d.state.connectedTerminals().some((t) => t.id === term);
  /** The current bid as the value's hint, while the price itself is watched for a level or a channel. */
  const bidHint = () => {
    if (hasSource() || shape() === "move") return "";
    d.state.practiceVersion();
    const bid = d.state.practiceAccount.quoteOf(`${term}|${symbol}`)?.bid;
    return typeof bid === "number" && Number.isFinite(bid) ? String(bid) : "";
  };

  const triggerOptions = () => {
    const o: { value: AlertTrigger; label: string; hint: string }[] = [{ value: "once", label: "Only once", hint: "Then it stops waiting" }];
    if (hasSource()) o.push({ value: "bar", label: "Once per bar close", hint: "Judged on each finished bar" });
    o.push({ value: "minute", label: "Once per minute", hint: "Each time, at most once a minute" });
    return o;
  };
  const expiryOptions = () => {
    const o = expiryChoices.map((c) => ({ value: c.value, label: c.label }));
    if (!editing) return o;
    const keep =
      typeof editing.expires === "number"
        ? `Keep: ${formatDate(d.state.displayNow(editing.expires), 60)}`
        : "Keep: never";
    return [{ value: KEEP_EXPIRY, label: keep }, ...o];
  };
  const conditionOptions = () =>
    (line ? alertConditions.slice(0, 3) : alertConditions).map((c) => ({ value: c.value, label: c.label, hint: c.hint }));

  async function digitsOf(): Promise<number> {
    if (editing) return editing.digits;
    const spec = d.state.cachedSpec(`${term}|${symbol}`);
    if (spec && typeof spec.digits === "number") return spec.digits;
    try {
      const info = (await d.state.symbolsOf(term)).find((x) => x.name === symbol);
      if (info && typeof info.digits === "number") return info.digits;
    } catch {
      // a list that cannot be had gives the default
    }
    return 2;
  }

  let errorLine: HTMLParagraphElement | undefined;
  /** The error line sits below the notifications: a refused save brings it into view. */
  function refuse(text: string): void {
    setError(text);
    errorLine?.scrollIntoView({ block: "nearest" });
  }

  /** A save waiting for the symbol's digits: a second press saves nothing more. */
  let saving = false;
  async function save(): Promise<void> {
    if (saving) return;
    // What the dialog shows at the press is what is saved: the fields are read once, before the
    // wait for the digits, in which more typing or another press could change them.
    const shown = form();
    const first = formRecord(shown, { term, symbol, digits: 2, sources, editing, now: Date.now() });
    if ("error" in first) {
      refuse(first.error);
      return;
    }
    saving = true;
    try {
      const digits = await digitsOf();
      const at = Date.now();
      const out = formRecord(shown, { term, symbol, digits, sources, editing, now: at });
      if ("error" in out) return void refuse(out.error);
      if (editing) d.alerts.updateAlert(editing.id, { ...out.record, active: true, expired: false, triggered: null });
      else d.alerts.addAlert({ ...out.record, created: at });
      props.onClose();
    } finally {
      saving = false;
    }
  }

  let box!: HTMLDivElement;
  onMount(() => box.focus());
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.stopPropagation();
      props.onClose();
    } else if (e.key === "Enter" && !(e.target instanceof HTMLTextAreaElement) && !(e.target instanceof HTMLButtonElement) && symbol) {
      e.preventDefault();
      void save();
    }
  };

  return (
    <div class="modal-backdrop" onPointerDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div ref={box} class="modal alert-dialog" role="dialog" aria-modal="true" aria-label={editing ? "Edit alert" : "Create alert"} tabIndex={-1} onKeyDown={onKey}>
        <header class="modal-head">
          <h2>
            {editing ? "Edit alert on " : "Create alert on "}
            <Show when={symbol} fallback="a chart">
              <SymbolIcon symbol={symbol} size={20} /> {symbol}
            </Show>
          </h2>
        </header>
        <div class="modal-body">
          <Show when={symbol} fallback={<p class="alert-note">Open a chart first: an alert watches the symbol of the chart it is made on.</p>}>
            <Show when={!line}>
              <div class="alert-row">
                <span>Condition</span>
                <Select label="What to watch" value={form().source} options={sources.map((s) => ({ value: s.label, label: s.label }))} onChange={(v) => set({ source: v })} />
              </div>
            </Show>
            <div class="alert-row">
              <span>{line ? `Price and the ${line.label.toLowerCase()}` : ""}</span>
              <Select label="When it is" value={form().condition} options={conditionOptions()} onChange={(v) => set({ condition: v as AlertCondition })} />
            </div>
            <Show when={line}>
              <p class="alert-note">The line is followed as it was when the alert was made. If you move the drawing, make the alert again.</p>
            </Show>
            <Show when={!line}>
              <label class="alert-row">
                <span>{shape() === "channel" ? "Upper level" : shape() === "move" ? (form().condition.endsWith("Pct") ? "Percent" : "Amount") : "Value"}</span>
                <input type="text" inputMode="decimal" placeholder={bidHint()} value={form().value} onInput={(e) => set({ value: e.currentTarget.value })} />
              </label>
            </Show>
            <Show when={shape() === "channel"}>
              <label class="alert-row">
                <span>Lower level</span>
                <input type="text" inputMode="decimal" value={form().lower} onInput={(e) => set({ lower: e.currentTarget.value })} />
              </label>
            </Show>
            <Show when={shape() === "move"}>
              <label class="alert-row">
                <span>Within, minutes</span>
                <input type="text" inputMode="numeric" value={form().minutes} onInput={(e) => set({ minutes: e.currentTarget.value })} />
              </label>
            </Show>
            <For each={form().also}>
              {(c, i) => (
                <div class="alert-row alert-also">
                  <span>and</span>
                  <Select label="Also watch" value={c.source} options={sources.map((s) => ({ value: s.label, label: s.label }))} onChange={(v) => setAlso(i(), { source: v })} />
                  <Select label="Is" value={c.condition} options={alsoConditions.map((x) => ({ value: x.value, label: x.label }))} onChange={(v) => setAlso(i(), { condition: v as AlsoConditionKind })} />
                  <input
                    type="text"
                    inputMode="decimal"
                    placeholder={c.condition === "inside" || c.condition === "outside" ? "Upper" : "Value"}
                    value={c.value}
                    onInput={(e) => setAlso(i(), { value: e.currentTarget.value })}
                  />
                  <Show when={c.condition === "inside" || c.condition === "outside"}>
                    <input type="text" inputMode="decimal" placeholder="Lower" value={c.lower} onInput={(e) => setAlso(i(), { lower: e.currentTarget.value })} />
                  </Show>
                  <button type="button" class="icon-btn" title="Remove this condition" aria-label="Remove this condition" onClick={() => set({ also: form().also.filter((_, j) => j !== i()) })}>
                    ×
                  </button>
                </div>
              )}
            </For>
            <Show when={form().also.length < MAX_ALSO}>
              <button
                type="button"
                class="link-btn"
                title="Something else that must also be true when the alert fires"
                onClick={() => set({ also: [...form().also, { source: "Price", condition: "above", value: "", lower: "" }] })}
              >
                Add a condition
              </button>
            </Show>
            <h3>When it fires</h3>
            <div class="alert-row">
              <span>Trigger</span>
              <Select label="How often" value={triggerOptions().some((o) => o.value === form().trigger) ? form().trigger : "once"} options={triggerOptions()} onChange={(v) => set({ trigger: v })} />
            </div>
            <div class="alert-row">
              <span>Expiration</span>
              <Select label="Stops waiting" value={form().expiry} options={expiryOptions()} onChange={(v) => set({ expiry: v })} />
            </div>
            <h3>What it says</h3>
            <label class="alert-row">
              <span>Name</span>
              <input type="text" placeholder="Shown as the title (optional)" value={form().name} onInput={(e) => set({ name: e.currentTarget.value })} />
            </label>
            <textarea aria-label="Message" placeholder="Message (optional), for example why this level matters" value={form().message} onInput={(e) => set({ message: e.currentTarget.value })} />
            <h3>Notifications</h3>
            <For each={NOTIFY_LABELS}>
              {([ch, label]) => (
                <Show when={(ch !== "telegram" || d.telegramReady()) && (ch !== "webhook" || d.webhookReady()) && (ch !== "email" || d.emailReady())}>
                  <label class="alert-switch">
                    <input type="checkbox" role="switch" checked={form().notify[ch]} onChange={(e) => set({ notify: { ...form().notify, [ch]: e.currentTarget.checked } })} />
                    {label}
                  </label>
                </Show>
              )}
            </For>
            <Show when={!d.telegramReady()}>
              <p class="alert-note">
                To get alerts on Telegram, connect it under{" "}
                <button
                  type="button"
                  class="link-btn"
                  onClick={() => {
                    // The window shows one dialog at a time: this one gives way to the settings.
                    props.onClose();
                    d.state.setSettingsTab("alerts");
                    d.state.setSettingsOpen(true);
                  }}
                >
                  Chart settings, Alerts
                </button>
                .{!d.webhookReady() && !d.emailReady() ? " A webhook and email are set up there too." : ""}
              </p>
            </Show>
            <Show when={error()}>
              <p ref={errorLine} class="alert-error" role="alert">
                {error()}
              </p>
            </Show>
            <Show when={!connected()}>
              <p class="alert-note">This terminal is not running, so the alert will wait until it is.</p>
            </Show>
          </Show>
        </div>
        <footer class="modal-foot">
          <span class="alert-note">Checked while Zentavira is open.</span>
          <button type="button" class="btn" onClick={() => props.onClose()}>
            Cancel
          </button>
          <Show when={symbol}>
            <button type="button" class="btn primary" onClick={() => void save()}>
              {editing ? "Save" : "Create"}
            </button>
          </Show>
        </footer>
      </div>
    </div>
  );
}

function alertLine(d: AlertsViewDeps, a: Alert): string {
  let s = a.name ? `${shownName(a.symbol)}  ` : "";
  s += a.line ? "Price " : `${a.source?.label ?? "Price"} `;
  s += describeCondition(a) + describeAlsoConditions(a);
  if (a.trigger === "bar") s += "  each bar";
  else if (a.trigger === "minute") s += "  repeats";
  if (a.expired) s += "  expired";
  else if (a.triggered !== null) s += `  fired ${formatClock(d.state.displayNow(a.triggered))}`;
  if ((a.fires ?? 0) > 1) s += ` (${a.fires} times)`;
  return s;
}

function AlertRow(props: { deps: AlertsViewDeps; alert: Alert }) {
  const d = props.deps;
  const a = () => props.alert;
  return (
    <li class="alert-item" title={`Open ${shownName(a().symbol)}`} onClick={() => openSymbol(d, a().term, a().symbol)}>
      <SymbolIcon symbol={a().symbol} size={20} />
      <div class="alert-text">
        <div class="alert-name">{a().name || shownName(a().symbol)}</div>
        <div class="alert-desc">{alertLine(d, a())}</div>
      </div>
      <div class="alert-actions" onClick={(e) => e.stopPropagation()}>
        <button type="button" class="icon-btn" title="Change this alert" aria-label="Change this alert" onClick={() => d.openAlertDialog({ id: a().id })}>
          <Icon name="pencil" size={16} />
        </button>
        <Show when={!a().active}>
          <button type="button" class="icon-btn" title="Wait for it again" aria-label="Wait for it again" onClick={() => d.alerts.restartAlert(a().id)}>
            <Icon name="replay" size={16} />
          </button>
        </Show>
        <button type="button" class="icon-btn" title="Remove alert" aria-label="Remove alert" onClick={() => d.alerts.removeAlert(a().id)}>
          <Icon name="trash" size={16} />
        </button>
      </div>
    </li>
  );
}

export function AlertsPanel(props: { deps: AlertsViewDeps }) {
  const d = props.deps;
  const waiting = createMemo(() => d.alerts.alertList().filter((a) => a.active));
  const fired = createMemo(() =>
    d.alerts
      .alertList()
      .filter((a) => !a.active)
      .sort((x, y) => (y.triggered ?? -Infinity) - (x.triggered ?? -Infinity)),
  );
  return (
    <section class="alerts-panel" aria-label="Price alerts">
      <header class="panel-head">
        <h2>Alerts</h2>
        <button
          type="button"
          class="icon-btn"
          aria-pressed={d.alertSound()}
          title={d.alertSound() ? "Sound is on" : "Sound is off"}
          aria-label={d.alertSound() ? "Sound is on" : "Sound is off"}
          onClick={() => d.setAlertSound(!d.alertSound())}
        >
          <Icon name={d.alertSound() ? "sound" : "mute"} size={16} />
        </button>
        <button type="button" class="icon-btn" title="Close panel" aria-label="Close panel" onClick={() => d.showAlertsPanel(false)}>
          ×
        </button>
      </header>
      <p class="alert-note">
        An alert watches the price or an indicator and tells you with a notice, a sound and a desktop notification. Alerts are only checked while
        Zentavira is open and that terminal is running.
      </p>
      <button type="button" class="btn primary alerts-create" disabled={!d.state.activeSelection()} onClick={() => d.openAlertDialog({})}>
        Create alert
      </button>
      <h3>Waiting</h3>
      <Show when={!d.state.activeSelection()}>
        <p class="alert-note">Open a chart to set an alert on it.</p>
      </Show>
      <Show when={d.deliveryError()}>
        <p class="alert-error">The last alert could not be sent outside the app. {d.deliveryError()}</p>
      </Show>
      <Show when={waiting().length > 0} fallback={<p class="alert-note">No alerts are waiting. You can also right-click a price on the chart, or press Alt + A.</p>}>
        <ul class="alert-list">
          <For each={waiting()}>{(a) => <AlertRow deps={d} alert={a} />}</For>
        </ul>
      </Show>
      <Show when={fired().length > 0}>
        <h3>Fired</h3>
        <ul class="alert-list">
          <For each={fired()}>{(a) => <AlertRow deps={d} alert={a} />}</For>
        </ul>
      </Show>
    </section>
  );
}
