// The alert list and its watchers. Every window keeps the list and follows the other windows'
// writes of it; only the main window watches the market and fires (and of two main windows on
// one list, one at a time: see `lockedWatchTurn`).
//
// The list is one stored value changed only through `update`, which re-reads the stored list
// and puts or removes one alert by its id: an alert made or changed in a chart window is
// therefore never erased by the main window's next write, and the main window starts watching
// it as soon as the storage event brings it in.

import { batch, createRoot, createSignal, type Accessor } from "solid-js";
import { ALERTS_KEY } from "./keys";
import type { LocalStore, StoredValue } from "../../core/storage";
import type { BarHandler, FlatBars, Timeframe } from "../../core/wire";
import { BarBuffer } from "../../engine/bars";
import type { IndicatorDef } from "../../engine/indicators/types";
import { timeframeSeconds } from "../../engine/timeframes";
import {
  AlertPlan,
  alertKey,
  alsoHolds,
  alsoKey,
  firingTexts,
  describeCondition,
  isAlert,
  isAlertList,
  lineValueAt,
  newAlertId,
  notifies,
  wantedWatches,
  type Alert,
  ValueHistory,
  type WatchSpec,
} from "./model";

export { ALERTS_KEY };
export const EXPIRY_SWEEP_MS = 30_000;
export const MAX_TOASTS = 4;
const INDICATOR_BARS = 600;
const LINE_BARS = 1_500;
const LIVE_EVERY_MS = 500;
const MIN_RESTART_MS = 3_600_000;

export interface AlertToast {
  id: string;
  title: string;
  body: string;
  term: string;
  symbol: string;
}

/** Where a firing goes beyond the page's own notice. */
export interface AlertOutlets {
  alertSound(): boolean;
  toastSeconds(): number;
  playAlertSound(): void;
  showDesktopNotification(title: string, body: string): void | Promise<void>;
  telegramReady(): boolean;
  webhookReady(): boolean;
  emailReady(): boolean;
  sendTelegramAlert(title: string, body: string): Promise<void>;
  postWebhookAlert(title: string, body: string, extra: Record<string, unknown>): Promise<void>;
  sendEmailAlert(subject: string, body: string): Promise<void>;
  setDeliveryError(text: string): void;
}

export interface AlertsDeps {
  store: LocalStore;
  /** Only the main window watches and fires. */
  isMain: boolean;
  /**
   * Calls `begin` when this main window may watch: when it is the only one watching the
   * stored list (a second main window of the same list waits until the first is gone). At
   * once when absent. What it gives back, if anything, gives the turn up.
   */
  watchTurn?: (begin: () => void) => (() => void) | void;
  subscribeBars(term: string, symbol: string, tf: Timeframe, handler: BarHandler): () => void;
  loadBars(term: string, symbol: string, tf: Timeframe, to: number, count: number): Promise<FlatBars>;
  indicatorDef(id: string): IndicatorDef | undefined;
  outlets: AlertOutlets;
  now?: () => number;
  random?: () => number;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
  setInterval?: (fn: () => void, ms: number) => unknown;
  clearInterval?: (handle: unknown) => void;
}

/** One feed's looks back over a history, each window's taken once. */
class SharedRanges {
  private since: number[] = [];
  private found: [number, number][] = [];
  constructor(private readonly history: ValueHistory) {}
  range(since: number, v: number): [number, number] {
    const i = this.since.indexOf(since);
    if (i >= 0) return this.found[i]!;
    const r = this.history.range(since, v);
    this.since.push(since);
    this.found.push(r);
    return r;
  }
}

interface AlertWatcher {
  stop(): void;
  history: ValueHistory;
  last: number | null;
}

const readList = (v: Alert[]): Alert[] => v.filter(isAlert);

/** What a new alert is made of; the engine gives it its id, start time and state. */
type AlertFields = Omit<Alert, "id" | "active" | "created" | "triggered"> & Partial<Alert>;

export function createAlerts(deps: AlertsDeps) {
  return createRoot((dispose) => buildAlerts(deps, dispose));
}

function buildAlerts(deps: AlertsDeps, dispose: () => void) {
  const now = deps.now ?? Date.now;
  const later = deps.setTimeout ?? ((fn: () => void, ms: number) => globalThis.setTimeout(fn, ms));
  const cancel = deps.clearTimeout ?? ((h: unknown) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>));
  const every = deps.setInterval ?? ((fn: () => void, ms: number) => globalThis.setInterval(fn, ms));
  const out = deps.outlets;

  const stored: StoredValue<Alert[]> = deps.store.value<Alert[]>(ALERTS_KEY, () => [], isAlertList);
  const [alertList, setAlertList] = createSignal<Alert[]>(readList(stored.get()));
  const [alertToasts, setAlertToasts] = createSignal<AlertToast[]>([]);
  const watchers = new Map<string, AlertWatcher>();
  const toastTimers = new Map<string, unknown>();
  let feeding = 0;
  let replanLater = false;
  let closed = false;
  /** This window watches the market and fires: a main window, once it has its turn. */
  let watching = false;

  // Another window's write (or this window's own) brings the list; the watchers follow it.
  stored.subscribe((v) => {
    setAlertList(readList(v));
    watchAlerts();
  });

  /** Applies one change to the newest stored list; the change finds alerts by id, so it may run twice. */
  function saveAlerts(change: (list: Alert[]) => Alert[]): void {
    stored.update((fresh) => change(readList(Array.isArray(fresh) ? fresh : [])));
  }

  /** Adds alerts in one write: a drawing's many levels reach every window as one change. */
  function addAlerts(fields: readonly AlertFields[]): Alert[] {
    const t = now();
    // A dialog that counted the alert's expiry from a time of its own gives that time as its start,
    // so "In 1 hour" lasts exactly an hour even when the clock moved on in between.
    const made = fields.map((f) => ({ ...f, id: newAlertId(t, deps.random), active: true, created: f.created ?? t, triggered: null }) as Alert);
    saveAlerts((list) => {
      const fresh = made.filter((m) => !list.some((a) => a.id === m.id));
      return fresh.length ? [...list, ...fresh] : list;
    });
    return made;
  }

  function addAlert(fields: AlertFields): Alert {
    return addAlerts([fields])[0]!;
  }

  function updateAlert(id: string, changes: Partial<Alert> | ((a: Alert) => Partial<Alert>)): void {
    saveAlerts((list) => list.map((a) => (a.id === id ? { ...a, ...(typeof changes === "function" ? changes(a) : changes), id } : a)));
  }

  function removeAlert(id: string): void {
    saveAlerts((list) => list.filter((a) => a.id !== id));
  }

  function restartAlert(id: string): void {
    const t = now();
    updateAlert(id, (a) => {
      const base = { active: true, triggered: null, expired: false, created: t };
      if (typeof a.expires !== "number") return base;
      const d = Math.max(MIN_RESTART_MS, a.expires - a.created);
      return { ...base, expires: t + d };
    });
  }

  function expireAlerts(): void {
    const t = now();
    const due = (a: Alert) => a.active && typeof a.expires === "number" && a.expires < t;
    if (!alertList().some(due)) return;
    saveAlerts((list) => list.map((a) => (due(a) ? { ...a, active: false, expired: true } : a)));
  }

  // ---- notices

  function dismissToast(id: string): void {
    const h = toastTimers.get(id);
    if (h !== undefined) cancel(h);
    toastTimers.delete(id);
    setAlertToasts((l) => l.filter((x) => x.id !== id));
  }

  function pushToast(t: AlertToast): void {
    setAlertToasts((l) => {
      const next = [...l.filter((x) => x.id !== t.id), t];
      for (const gone of next.slice(0, Math.max(0, next.length - MAX_TOASTS))) {
        const h = toastTimers.get(gone.id);
        if (h !== undefined) cancel(h);
        toastTimers.delete(gone.id);
      }
      return next.slice(-MAX_TOASTS);
    });
    const s = out.toastSeconds();
    if (s > 0) toastTimers.set(t.id, later(() => dismissToast(t.id), s * 1000));
  }

  // ---- firing

  function deliver(channel: string, p: Promise<void>): void {
    p.then(
      () => out.setDeliveryError(""),
      (e: unknown) => out.setDeliveryError(`${channel}: ${e instanceof Error ? e.message : String(e)}`),
    );
  }

  /**
   * Records a firing of `alert` as this window judged it and tells it. The record is a change
   * of the stored alert that the storage helper applies again to other windows' writes for a
   * moment after, so it must count the firing once however often it runs: it applies only to
   * a stored copy still waiting as it was when judged (the same last firing), which a copy
   * with this firing in it is not, as this window's firings of an alert have distinct times.
   * A stored copy that was stopped, fired or set waiting afresh since then was changed by
   * another window (the trader, or a second watcher of the same list): that firing is neither
   * recorded nor told.
   */
  function fireAlert(alert: Alert, value: number): void {
    const n = Math.max(now(), (alert.triggered ?? 0) + 1);
    const judged = alert.triggered;
    let first = true;
    let declined = false;
    updateAlert(alert.id, (a) => {
      const waits = a.active && (a.triggered ?? null) === (judged ?? null);
      if (first) declined = !waits;
      first = false;
      return waits ? { active: (a.trigger ?? "once") !== "once", triggered: n, fires: (a.fires ?? 0) + 1 } : {};
    });
    if (declined) return;
    const { title, body, detail } = firingTexts(alert, value);
    if (notifies(alert, "toast")) pushToast({ id: `${alert.id}-${n}`, title, body, term: alert.term, symbol: alert.symbol });
    if (notifies(alert, "sound") && out.alertSound()) out.playAlertSound();
    if (notifies(alert, "system")) void Promise.resolve(out.showDesktopNotification(title, body)).catch(() => {});
    if (notifies(alert, "telegram") && out.telegramReady()) deliver("Telegram", out.sendTelegramAlert(title, `${body}\n${detail}`));
    if (notifies(alert, "webhook") && out.webhookReady())
      deliver(
        "Webhook",
        out.postWebhookAlert(title, body, { symbol: alert.symbol, value, condition: describeCondition(alert), time: new Date(n).toISOString() }),
      );
    if (notifies(alert, "email") && out.emailReady())
      deliver("Email", out.sendEmailAlert(title, `${body}\n\n${detail}\nSent by Zentavira.`));
  }

  // ---- watchers

  // The list's alerts by the key of their own watcher, each with its plan and its further
  // conditions' keys, worked out again only when the list changes.
  interface Indexed {
    alert: Alert;
    plan: AlertPlan;
    also: string[];
  }
  let indexedList: Alert[] | null = null;
  let indexed = new Map<string, Indexed[]>();
  function alertsByKey(): Map<string, Indexed[]> {
    const list = alertList();
    if (list === indexedList) return indexed;
    indexed = new Map();
    for (const a of list) {
      if (!a.active) continue;
      const k = alertKey(a);
      let l = indexed.get(k);
      if (!l) indexed.set(k, (l = []));
      l.push({ alert: a, plan: new AlertPlan(a), also: (a.also ?? []).map((c) => alsoKey(a, c)) });
    }
    indexedList = list;
    return indexed;
  }

  /**
   * Feeds one value into the watcher under `key`. The alerts are judged over the list as it is
   * now; firings change the list (and so the wanted watchers), so they run after the walk and
   * the watchers are planned again only once the feed is done.
   */
  function feed(key: string, v: number, reported = v): void {
    const w = watchers.get(key);
    if (!w || !Number.isFinite(v)) return;
    const t = now();
    const p = w.last;
    w.last = v;
    w.history.push(t, v);
    if (p === null) return;
    const list = alertsByKey().get(key);
    if (!list) return;
    // Alerts with the same window share one look back over the history.
    const history = new SharedRanges(w.history);
    let due: Alert[] | null = null;
    for (let j = 0; j < list.length; j++) {
      const { alert: a, plan, also } = list[j]!;
      if (!plan.armed(t) || !plan.matches(p, v, history, t)) continue;
      let held = true;
      for (let i = 0; held && i < also.length; i++) held = alsoHolds(a.also![i]!, watchers.get(also[i]!)?.last);
      if (held) (due ??= []).push(a);
    }
    if (due === null) return;
    feeding++;
    try {
      batch(() => {
        for (const a of due) fireAlert(a, reported);
      });
    } finally {
      feeding--;
    }
    if (feeding === 0 && replanLater) {
      replanLater = false;
      watchAlerts();
    }
  }

  function startWatcher(key: string, spec: WatchSpec): AlertWatcher {
    const w: AlertWatcher = { stop: () => {}, history: new ValueHistory(), last: null };
    if (spec.kind === "price") {
      w.stop = deps.subscribeBars(spec.term, spec.symbol, 1, {
        onBars: () => {},
        onTick: (tick) => {
          if (tick.bid !== null) feed(key, tick.bid);
        },
      });
      return w;
    }
    const tf = spec.kind === "line" ? spec.line.tf : spec.source.tf;
    const bars = new BarBuffer();
    let loaded = false;
    let stopped = false;
    let pending: unknown = undefined;
    const compute = (): Float64Array | null => {
      if (spec.kind !== "indicator") return null;
      const def = deps.indicatorDef(spec.source.def);
      if (!def || bars.length < 3) return null;
      try {
        return def.compute(bars, spec.source.params)[spec.source.output] ?? null;
      } catch {
        return null;
      }
    };
    const feedLive = () => {
      pending = undefined;
      const s = compute();
      if (s && bars.length > 0) feed(key, s[bars.length - 1]!);
    };
    const feedLine = () => {
      if (spec.kind !== "line") return;
      const n = bars.length;
      const at = lineValueAt(spec.line, bars.time, n, n - 1, timeframeSeconds(tf));
      if (at === null) {
        w.last = null;
        return;
      }
      const close = bars.close[n - 1]!;
      feed(key, close - at, close);
    };
    const unsub = deps.subscribeBars(spec.term, spec.symbol, tf, {
      onTick: () => {},
      onBars: (flat) => {
        if (!loaded || stopped) return;
        const appended = bars.update(flat);
        if (spec.kind === "line") feedLine();
        else if (spec.mode === "bar") {
          if (appended > 0 && bars.length >= 2) {
            const s = compute();
            if (s) feed(key, s[bars.length - 2]!);
          }
        } else if (pending === undefined) pending = later(feedLive, LIVE_EVERY_MS);
      },
    });
    w.stop = () => {
      stopped = true;
      unsub();
      if (pending !== undefined) cancel(pending);
      pending = undefined;
    };
    deps
      .loadBars(spec.term, spec.symbol, tf, 0, spec.kind === "line" ? LINE_BARS : INDICATOR_BARS)
      .then((flat) => {
        if (stopped) return;
        bars.set(flat);
        loaded = true;
        if (spec.kind === "line") feedLine();
        else if (spec.mode === "live") feedLive();
      })
      .catch(() => {
        // bars that cannot be loaded leave the watcher silent
      });
    return w;
  }

  /** Starts the watchers the active alerts need and stops the rest; the main window only. */
  function watchAlerts(): void {
    if (!watching || closed) return;
    if (feeding > 0) {
      replanLater = true;
      return;
    }
    const wanted = wantedWatches(alertList());
    for (const [key, w] of [...watchers]) {
      if (wanted.has(key)) continue;
      watchers.delete(key);
      w.stop();
    }
    for (const [key, spec] of wanted) if (!watchers.has(key)) watchers.set(key, startWatcher(key, spec));
  }

  let sweep: unknown = undefined;
  function beginWatching(): void {
    if (closed || watching) return;
    watching = true;
    expireAlerts();
    watchAlerts();
    sweep = every(expireAlerts, EXPIRY_SWEEP_MS);
  }
  const leaveTurn = !deps.isMain ? undefined : deps.watchTurn ? deps.watchTurn(beginWatching) : beginWatching();

  function close(): void {
    closed = true;
    leaveTurn?.();
    if (sweep !== undefined) (deps.clearInterval ?? ((h: unknown) => globalThis.clearInterval(h as ReturnType<typeof setInterval>)))(sweep);
    for (const w of watchers.values()) w.stop();
    watchers.clear();
    for (const h of toastTimers.values()) cancel(h);
    stored.close();
    dispose();
  }

  return {
    alertList: alertList as Accessor<Alert[]>,
    alertToasts: alertToasts as Accessor<AlertToast[]>,
    addAlert,
    addAlerts,
    updateAlert,
    removeAlert,
    restartAlert,
    expireAlerts,
    fireAlert,
    dismissToast,
    watchAlerts,
    /** The watch keys now running, for tests and the bench. */
    watchKeys: () => [...watchers.keys()],
    /** Feeds a value as a watcher would (tests and the bench). */
    feed,
    close,
  };
}

export type AlertsState = ReturnType<typeof createAlerts>;

/** The name of the lock a main window holds while it watches the stored list. */
export const WATCH_LOCK = "zentavira.alerts.watch";

/**
 * A main window's turn to watch, as a lock of the page's origin held until the page is gone
 * (its close gives the lock up): a second main window of the same list waits for it, so an
 * alert is judged, recorded and told by one window. Where the page has no locks (or they
 * refuse), the window watches at once, as every main window did before there was a turn.
 */
export function lockedWatchTurn(locks: Pick<LockManager, "request"> | undefined): (begin: () => void) => () => void {
  return (begin) => {
    let leave = () => {};
    if (!locks) {
      begin();
      return leave;
    }
    const held = new Promise<void>((resolve) => (leave = resolve));
    locks
      .request(WATCH_LOCK, () => {
        begin();
        return held;
      })
      .catch(() => begin());
    return () => leave();
  };
}
