import { describe, expect, it } from "vitest";
import { LocalStore, type StorageEvents } from "../../core/storage";
import type { BarHandler, FlatBars } from "../../core/wire";
import { MemoryStorage } from "../../../tests/fixtures/memory-storage";
import { coreIndicators } from "../../engine/indicators/core";
import { ALERTS_KEY, createAlerts, lockedWatchTurn, type AlertOutlets, type AlertsDeps } from "./engine";
import type { Alert } from "./model";

const T0 = 1_700_000_000_000;

/** One page's view of shared storage: other pages' writes arrive as storage events. */
class Pages {
  storage = new MemoryStorage();
  private listeners: { store: LocalStore; fn: (ev: StorageEvent) => void }[] = [];
  /** Storage events not yet delivered, when they are held (a page hears of a write a moment after it can read it). */
  held: (() => void)[] | null = null;
  deliver(): void {
    while (this.held?.length) this.held.shift()!();
  }
  page(now: () => number): LocalStore {
    const self = this;
    let store!: LocalStore;
    const events: StorageEvents = {
      addEventListener(_t, fn) {
        self.listeners.push({ store, fn });
      },
    };
    const wrapped = {
      getItem: (k: string) => this.storage.getItem(k),
      setItem: (k: string, v: string) => {
        this.storage.setItem(k, v);
        for (const l of this.listeners) {
          if (l.store === store) continue;
          const ev = () => l.fn({ key: k, storageArea: null } as StorageEvent);
          if (this.held) this.held.push(ev);
          else ev();
        }
      },
      removeItem: (k: string) => this.storage.removeItem(k),
      key: (i: number) => this.storage.key(i),
      get length() {
        return self.storage.length;
      },
      clear: () => this.storage.clear(),
    } as Storage;
    store = new LocalStore(wrapped, events, now);
    return store;
  }
}

interface Sub {
  term: string;
  symbol: string;
  tf: number;
  h: BarHandler;
  live: boolean;
}

/** One origin's locks: each name is held by one at a time, the others wait in turn. */
class Locks {
  private queues = new Map<string, (() => void)[]>();
  request(name: string, cb: () => Promise<void>): Promise<void> {
    return new Promise<void>((done) => {
      const q = this.queues.get(name) ?? [];
      this.queues.set(name, q);
      const run = () =>
        void cb().then(() => {
          q.shift();
          done();
          q[0]?.();
        });
      q.push(run);
      if (q.length === 1) run();
    });
  }
}

function harness(options: { isMain?: boolean; pages?: Pages; locks?: Locks; bars?: FlatBars; ready?: Partial<Record<"telegram" | "webhook" | "email", boolean>> } = {}) {
  let t = T0;
  const pages = options.pages ?? new Pages();
  const subs: Sub[] = [];
  const timers: { at: number; fn: () => void; every?: number; id: number }[] = [];
  let nextId = 1;
  const calls: string[] = [];
  const errors: string[] = [];
  const outlets: AlertOutlets = {
    alertSound: () => true,
    toastSeconds: () => 12,
    playAlertSound: () => void calls.push("sound"),
    showDesktopNotification: (title) => void calls.push(`system:${title}`),
    telegramReady: () => options.ready?.telegram ?? true,
    webhookReady: () => options.ready?.webhook ?? true,
    emailReady: () => options.ready?.email ?? true,
    sendTelegramAlert: async (title) => void calls.push(`telegram:${title}`),
    postWebhookAlert: async (title, _b, extra) => void calls.push(`webhook:${title}:${JSON.stringify(extra)}`),
    sendEmailAlert: async () => {
      calls.push("email");
      throw new Error("refused");
    },
    setDeliveryError: (e) => void errors.push(e),
  };
  const deps: AlertsDeps = {
    store: pages.page(() => t),
    isMain: options.isMain ?? true,
    ...(options.locks ? { watchTurn: lockedWatchTurn(options.locks as unknown as LockManager) } : {}),
    subscribeBars: (term, symbol, tf, h) => {
      const s: Sub = { term, symbol, tf, h, live: true };
      subs.push(s);
      return () => void (s.live = false);
    },
    loadBars: async () => options.bars ?? new Float64Array(0),
    indicatorDef: (id) => coreIndicators.find((d) => d.id === id),
    outlets,
    now: () => t,
    setTimeout: (fn, ms) => {
      const id = nextId++;
      timers.push({ at: t + ms, fn, id });
      return id;
    },
    clearTimeout: (id) => {
      const i = timers.findIndex((x) => x.id === id);
      if (i >= 0) timers.splice(i, 1);
    },
    setInterval: (fn, ms) => {
      const id = nextId++;
      timers.push({ at: t + ms, fn, every: ms, id });
      return id;
    },
    clearInterval: () => {},
  };
  const alerts = createAlerts(deps);
  const advance = (ms: number) => {
    const end = t + ms;
    for (;;) {
      timers.sort((a, b) => a.at - b.at);
      const next = timers[0];
      if (!next || next.at > end) break;
      t = next.at;
      if (next.every) next.at += next.every;
      else timers.shift();
      next.fn();
    }
    t = end;
  };
  const tick = (symbol: string, bid: number) => {
    for (const s of subs) if (s.live && s.symbol === symbol && s.tf === 1) s.h.onTick({ time: t / 1000, bid, ask: bid } as never);
  };
  return { alerts, pages, subs, calls, errors, advance, tick, now: () => t, deps };
}

const base = { term: "t1", symbol: "EURUSD", note: "", digits: 5 } as const;

describe("alert engine", () => {
  it("fires a crossing once on live ticks, tells every outlet and stops watching", async () => {
    const h = harness();
    h.alerts.addAlert({ ...base, condition: "cross", price: 1.1 });
    expect(h.alerts.watchKeys()).toEqual(["t1|EURUSD"]);
    h.tick("EURUSD", 1.1); // a first value only sets the previous one
    expect(h.calls).toEqual([]);
    h.advance(1000);
    h.tick("EURUSD", 1.099);
    h.advance(1000);
    h.tick("EURUSD", 1.1);
    expect(h.calls.slice(0, 3)).toEqual(["sound", "system:EURUSD crossing 1.10000", "telegram:EURUSD crossing 1.10000"]);
    expect(h.calls[3]).toContain('"symbol":"EURUSD","value":1.1,"condition":"crossing 1.10000"');
    expect(h.alerts.alertToasts().map((x) => x.body)).toEqual(["Now 1.10000."]);
    const [a] = h.alerts.alertList();
    expect(a).toMatchObject({ active: false, fires: 1, triggered: h.now() });
    expect(h.alerts.watchKeys()).toEqual([]);
    await Promise.resolve();
    await Promise.resolve();
    expect(h.errors).toContain("Email: refused");
  });

  it("leaves out the channels an alert switched off and the deliveries not set up", () => {
    const h = harness({ ready: { telegram: false, webhook: false, email: false } });
    h.alerts.addAlert({ ...base, condition: "above", price: 1, notify: { sound: false, system: false, toast: false } });
    h.tick("EURUSD", 1.5);
    h.tick("EURUSD", 1.6);
    expect(h.calls).toEqual([]);
    expect(h.alerts.alertToasts()).toEqual([]);
    expect(h.alerts.alertList()[0]!.active).toBe(false);
  });

  it("fires a minute alert at most once a minute", () => {
    const h = harness();
    h.alerts.addAlert({ ...base, condition: "above", price: 1, trigger: "minute", notify: { system: false, telegram: false, webhook: false, email: false } });
    for (let i = 0; i < 150; i++) {
      h.tick("EURUSD", 1.2);
      h.advance(1000);
    }
    const fires = h.alerts.alertList()[0]!.fires;
    expect(fires).toBe(3);
    expect(h.alerts.alertList()[0]!.active).toBe(true);
  });

  it("keeps four notices, the newest, and dismisses them after their time", () => {
    const h = harness();
    for (let i = 0; i < 6; i++) h.alerts.fireAlert({ ...base, id: `a${i}`, condition: "above", price: 1, active: true, created: T0, triggered: null } as Alert, 2);
    expect(h.alerts.alertToasts().map((x) => x.id.split("-")[0])).toEqual(["a2", "a3", "a4", "a5"]);
    h.advance(12_000);
    expect(h.alerts.alertToasts()).toEqual([]);
  });

  it("expires alerts in the sweep and restarts them with their length", () => {
    const h = harness();
    const a = h.alerts.addAlert({ ...base, condition: "above", price: 1, expires: T0 + 600_000 });
    h.advance(600_001);
    expect(h.alerts.alertList()[0]!.active).toBe(true);
    h.advance(30_000);
    expect(h.alerts.alertList()[0]).toMatchObject({ active: false, expired: true });
    expect(h.alerts.watchKeys()).toEqual([]);
    h.alerts.restartAlert(a.id);
    expect(h.alerts.alertList()[0]).toMatchObject({ active: true, expired: false, created: h.now(), expires: h.now() + 3_600_000 });
  });

  it("keeps an alert from waiting while its further condition has no value", () => {
    const h = harness();
    const src = { def: coreIndicators[0]!.id, params: {}, output: 0, tf: 15, label: "X" };
    h.alerts.addAlert({ ...base, condition: "above", price: 1, also: [{ source: src, condition: "above", price: 0 }] });
    h.tick("EURUSD", 1.5);
    h.tick("EURUSD", 1.6);
    expect(h.alerts.alertList()[0]!.active).toBe(true);
    expect(h.calls).toEqual([]);
  });

  it("does not lose an alert made in another window to the main window's writes", () => {
    const pages = new Pages();
    const main = harness({ pages });
    const chart = harness({ pages, isMain: false });
    main.alerts.addAlert({ ...base, condition: "above", price: 2 });
    const made = chart.alerts.addAlert({ ...base, symbol: "GBPUSD", condition: "above", price: 1 });
    expect(chart.alerts.watchKeys()).toEqual([]);
    expect(main.alerts.watchKeys()).toEqual(["t1|EURUSD", "t1|GBPUSD"]);
    main.alerts.addAlert({ ...base, condition: "below", price: 0.5 });
    main.tick("GBPUSD", 1.2);
    main.tick("GBPUSD", 1.3);
    const stored = JSON.parse(pages.storage.getItem(ALERTS_KEY)!) as Alert[];
    expect(stored.map((a) => a.id)).toContain(made.id);
    expect(stored.find((a) => a.id === made.id)).toMatchObject({ active: false, fires: 1 });
    expect(chart.alerts.alertList().find((a) => a.id === made.id)!.fires).toBe(1);
    expect(stored.length).toBe(3);
  });

  // A window's own change is applied again to another window's write for a moment after, so a
  // firing must be counted once whatever is written beside it.
  it.each([
    ["once", false],
    ["minute", true],
  ] as const)("counts a firing of a %s alert once when a chart window writes the list right after it", (trigger, stillActive) => {
    const pages = new Pages();
    const main = harness({ pages });
    const chart = harness({ pages, isMain: false });
    const fired = chart.alerts.addAlert({ ...base, condition: "above", price: 1, trigger });
    const other = chart.alerts.addAlert({ ...base, symbol: "GBPUSD", condition: "above", price: 5 });
    main.tick("EURUSD", 1.2);
    main.tick("EURUSD", 1.3);
    expect(main.calls.filter((c) => c === "sound")).toHaveLength(1);
    // The trader drags the other alert's line in the chart window, twice, and makes one more.
    chart.alerts.updateAlert(other.id, { price: 6 });
    chart.alerts.updateAlert(other.id, { price: 7 });
    chart.alerts.addAlert({ ...base, condition: "below", price: 0.5 });
    const stored = JSON.parse(pages.storage.getItem(ALERTS_KEY)!) as Alert[];
    expect(stored.find((a) => a.id === fired.id)).toMatchObject({ active: stillActive, fires: 1, triggered: main.now() });
    expect(main.alerts.alertList().find((a) => a.id === fired.id)!.fires).toBe(1);
    expect(stored.find((a) => a.id === other.id)!.price).toBe(7);
  });

  it("keeps its firing when a window that had not seen it yet writes the list", () => {
    const pages = new Pages();
    const main = harness({ pages });
    const made = main.alerts.addAlert({ ...base, condition: "above", price: 1 });
    const before = pages.storage.getItem(ALERTS_KEY)!;
    main.tick("EURUSD", 1.2);
    main.tick("EURUSD", 1.3);
    // A chart window whose copy of storage lags writes the list as it was before the firing.
    pages.page(main.now).writeText(ALERTS_KEY, before);
    const stored = JSON.parse(pages.storage.getItem(ALERTS_KEY)!) as Alert[];
    expect(stored.find((a) => a.id === made.id)).toMatchObject({ active: false, fires: 1 });
    expect(main.alerts.watchKeys()).toEqual([]);
  });

  it("records and tells a firing once when a second watcher fires it before hearing of the first's write", () => {
    const pages = new Pages();
    const first = harness({ pages });
    const second = harness({ pages });
    const made = first.alerts.addAlert({ ...base, condition: "above", price: 1 });
    expect(second.alerts.watchKeys()).toEqual(["t1|EURUSD"]);
    pages.held = [];
    second.advance(1); // the windows' clocks differ, so do their firings' times
    for (const bid of [0.5, 2]) {
      first.tick("EURUSD", bid);
      second.tick("EURUSD", bid);
    }
    pages.deliver();
    const stored = JSON.parse(pages.storage.getItem(ALERTS_KEY)!) as Alert[];
    expect(stored.find((a) => a.id === made.id)).toMatchObject({ active: false, fires: 1, triggered: first.now() });
    expect([...first.calls, ...second.calls].filter((c) => c === "sound")).toHaveLength(1);
    expect(second.alerts.alertToasts()).toEqual([]);
  });

  it("lets one main window of a list watch at a time, the next once the first is gone", async () => {
    const pages = new Pages();
    const locks = new Locks();
    const first = harness({ pages, locks });
    const second = harness({ pages, locks });
    first.alerts.addAlert({ ...base, condition: "above", price: 1 });
    expect(first.alerts.watchKeys()).toEqual(["t1|EURUSD"]);
    expect(second.alerts.watchKeys()).toEqual([]);
    first.alerts.close();
    await expect.poll(() => second.alerts.watchKeys()).toEqual(["t1|EURUSD"]);
    second.tick("EURUSD", 0.5);
    second.tick("EURUSD", 2);
    expect(second.calls.filter((c) => c === "sound")).toHaveLength(1);
  });

  it("watches at once where the page has no locks, or they refuse", async () => {
    const refusing = { request: () => Promise.reject(new Error("refused")) } as unknown as LockManager;
    for (const locks of [undefined, refusing]) {
      let began = 0;
      lockedWatchTurn(locks)(() => began++);
      await expect.poll(() => began).toBe(1);
    }
  });

  it("adds several alerts in one write that another window takes in once", () => {
    const pages = new Pages();
    const main = harness({ pages });
    const chart = harness({ pages, isMain: false });
    let writes = 0;
    const setItem = pages.storage.setItem.bind(pages.storage);
    pages.storage.setItem = (k: string, v: string) => {
      if (k === ALERTS_KEY) writes++;
      setItem(k, v);
    };
    let draw = 0;
    chart.deps.random = () => (draw++ % 36) / 36;
    const made = chart.alerts.addAlerts([1.1, 1.2, 1.3].map((price) => ({ ...base, condition: "cross" as const, price })));
    expect(writes).toBe(1);
    expect(new Set(made.map((a) => a.id)).size).toBe(3);
    expect(main.alerts.alertList().map((a) => a.price)).toEqual([1.1, 1.2, 1.3]);
    expect(main.alerts.watchKeys()).toEqual(["t1|EURUSD"]);
    expect(chart.alerts.addAlerts([])).toEqual([]);
  });

  it("walks the alerts of a feed over one snapshot when firings change the list", () => {
    const h = harness();
    for (const price of [1, 1.1, 1.2]) h.alerts.addAlert({ ...base, condition: "above", price });
    h.tick("EURUSD", 1.5);
    h.tick("EURUSD", 1.6);
    expect(h.alerts.alertList().map((a) => a.fires)).toEqual([1, 1, 1]);
    expect(h.alerts.watchKeys()).toEqual([]);
  });

  it("fires an indicator alert on each finished bar and a line alert on the close", async () => {
    const flat = (rows: number[][]) => Float64Array.from(rows.flat());
    const rows = Array.from({ length: 20 }, (_, i) => [i * 60, 1, 1, 1, 1, 0]);
    const h = harness({ bars: flat(rows) });
    const sma = coreIndicators.find((d) => d.id === "sma") ?? coreIndicators[0]!;
    const src = { def: sma.id, params: {}, output: 0, tf: 1, label: "SMA" };
    h.alerts.addAlert({ ...base, condition: "up", price: 1.5, source: src, trigger: "bar", notify: { system: false } });
    h.alerts.addAlert({ ...base, condition: "up", price: 0, line: { t1: 0, p1: 1.2, t2: 60, p2: 1.2, reach: "both", tf: 1, label: "Line" }, notify: { system: false } });
    await new Promise((r) => setTimeout(r, 0));
    const barsSub = h.subs.filter((s) => s.tf === 1);
    const push = (row: number[]) => {
      for (const s of barsSub) if (s.live) s.h.onBars(Float64Array.from(row));
    };
    // the line alert: close 1 under the line at 1.2, then above it
    push([20 * 60, 1, 1, 1, 1.3, 0]);
    const line = h.alerts.alertList()[1]!;
    expect(line).toMatchObject({ active: false, fires: 1 });
    // the indicator: bars far above the level finish one after another
    for (let i = 21; i < 60; i++) push([i * 60, 9, 9, 9, 9, 0]);
    expect(h.alerts.alertList()[0]!.fires).toBe(1);
  });
});
