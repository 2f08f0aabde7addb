// Broker server clocks. A terminal reports only its current offset from UTC; to place bars of
// the past (and to show times in other zones) we model which daylight-saving rule the server
// follows, guess it from the offset and confirm it against the weekend gaps of real bars.

import { BAR_FIELDS } from "../bars";
import { TF_H1 } from "../timeframes";
import { currencyPair } from "./kinds";
import type { KeyValueStorage } from "./storage";
import { readText, writeText } from "./storage";
import type { SymbolInfo } from "./types";
import { resolveZone, zoneLocalToUtc, zoneOffset } from "./zones";

export type ClockKind = "us" | "eu" | "fixed";

export interface ServerClockModel {
  kind: ClockKind;
  /** Seconds added to the kind's zone offset to give the server's offset. */
  base: number;
  /** System time in ms of the last check against bars. */
  checked?: number;
}

export const SERVER_CLOCK_KEY = "zentavira.serverclock.v1";

const KIND_ZONE: Record<ClockKind, string> = { us: "America/New_York", eu: "Europe/London", fixed: "UTC" };
const KIND_ORDER: readonly ClockKind[] = ["us", "eu", "fixed"];
const RECHECK_MS = 2_592_000_000; // 30 days
const WEEK_GAP = 108_000; // a gap of 30 hours opens a week
const FIT_TOLERANCE = 1200;
const MIN_WEEKS = 20;
const PROBES = ["EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "USDCHF", "USDCAD", "NZDUSD", "EURJPY", "EURGBP"];

/** What a check needs of the endpoint client. */
export interface ClockProbe {
  symbols(terminal: string): Promise<SymbolInfo[]>;
  /** Flat bars (time, open, high, low, close, volume), times in the server clock. */
  bars(terminal: string, symbol: string, timeframe: number, to: number, count: number): Promise<ArrayLike<number>>;
}

function sameModels(a: ReadonlyMap<string, ServerClockModel>, b: ReadonlyMap<string, ServerClockModel>): boolean {
  if (a.size !== b.size) return false;
  for (const [k, m] of a) {
    const o = b.get(k);
    if (!o || o.kind !== m.kind || o.base !== m.base || o.checked !== m.checked) return false;
  }
  return true;
}

export function kindOffset(kind: ClockKind, t: number): number {
  return zoneOffset(KIND_ZONE[kind], t);
}

export function modelOffset(model: ServerClockModel, t: number): number {
  return kindOffset(model.kind, t) + model.base;
}

function readModels(raw: unknown): Map<string, ServerClockModel> {
  const out = new Map<string, ServerClockModel>();
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return out;
  for (const [term, v] of Object.entries(raw as Record<string, unknown>)) {
    if (!v || typeof v !== "object") continue;
    const m = v as Record<string, unknown>;
    if (m.kind !== "us" && m.kind !== "eu" && m.kind !== "fixed") continue;
    if (typeof m.base !== "number" || !Number.isFinite(m.base)) continue;
    const model: ServerClockModel = { kind: m.kind, base: m.base };
    if (typeof m.checked === "number" && Number.isFinite(m.checked)) model.checked = m.checked;
    out.set(term, model);
  }
  return out;
}

export interface ClockFit {
  weeks: number;
  fits: Record<ClockKind, number>;
}

/** Week openings (server clock) of flat hourly bars: a bar more than 30 hours after the previous one. */
export function weekOpenings(flat: ArrayLike<number>): number[] {
  const out: number[] = [];
  const n = Math.floor(flat.length / BAR_FIELDS);
  for (let i = 1; i < n; i++) {
    const t = flat[i * BAR_FIELDS];
    if (t - flat[(i - 1) * BAR_FIELDS] > WEEK_GAP) out.push(t);
  }
  return out;
}

/**
 * Scores each candidate rule against the week openings: forex weeks open at 17:00 New York on
 * Sunday whatever the broker's clock, so the server time of each opening tells its offset then.
 */
export function fitClockKinds(openings: readonly number[], reported: number, nowSec: number): ClockFit {
  const candidates = KIND_ORDER.map((kind) => ({ kind, base: reported - kindOffset(kind, nowSec) }));
  const fits: Record<ClockKind, number> = { us: 0, eu: 0, fixed: 0 };
  let weeks = 0;
  for (const s of openings) {
    const u = s - reported;
    const nyLocal = u + zoneOffset("America/New_York", u);
    const day = Math.floor(nyLocal / 86400);
    const weekday = (day + 4) % 7; // 1970-01-01 was a Thursday
    const sunday = (day - ((weekday + 7) % 7)) * 86400;
    const before = zoneLocalToUtc("America/New_York", sunday + 17 * 3600);
    const after = zoneLocalToUtc("America/New_York", sunday + 7 * 86400 + 17 * 3600);
    const ref = Math.abs(before - u) <= Math.abs(after - u) ? before : after;
    const observed = s - ref;
    let any = false;
    for (const c of candidates) {
      if (Math.abs(kindOffset(c.kind, ref) + c.base - observed) <= FIT_TOLERANCE) {
        fits[c.kind]++;
        any = true;
      }
    }
    if (any) weeks++;
  }
  return { weeks, fits };
}

/** One JSON value shared by the windows (the page's `StoredValue` of the models). */
export interface SharedJson {
  get(): unknown;
  /** Applies a change to the newest value and writes it; the change may run twice. */
  update(change: (fresh: unknown) => unknown): unknown;
  subscribe(fn: (value: unknown) => void): () => void;
}

/** The models in a plain storage that raises no events (tests, and pages without the helper). */
function plainJson(storage: KeyValueStorage): SharedJson {
  const get = (): unknown => {
    const text = readText(storage, SERVER_CLOCK_KEY);
    if (text === null) return null;
    try {
      return JSON.parse(text);
    } catch {
      return null;
    }
  };
  return {
    get,
    update(change) {
      const next = change(get());
      writeText(storage, SERVER_CLOCK_KEY, JSON.stringify(next));
      return next;
    },
    subscribe: () => () => {},
  };
}

const modelsObject = (models: ReadonlyMap<string, ServerClockModel>) => Object.fromEntries(models);

export interface ServerClockOptions {
  /** Where the models are kept: the page's shared value of them, or a plain storage. */
  shared?: SharedJson;
  storage?: KeyValueStorage;
  /** System time in ms. */
  now?: () => number;
  probe?: ClockProbe | null;
}

export class ServerClockBook {
  private models: Map<string, ServerClockModel>;
  private readonly shared: SharedJson;
  private writing = false;
  private readonly now: () => number;
  private readonly checking = new Set<string>();
  private readonly listeners = new Set<() => void>();
  probe: ClockProbe | null;

  constructor(opts: ServerClockOptions) {
    this.shared = opts.shared ?? plainJson(opts.storage ?? { getItem: () => null, setItem: () => {} });
    this.now = opts.now ?? Date.now;
    this.probe = opts.probe ?? null;
    this.models = readModels(this.shared.get());
    this.shared.subscribe(() => {
      if (!this.writing) this.reload();
    });
  }

  /** Called after every change of a model. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  all(): ReadonlyMap<string, ServerClockModel> {
    return this.models;
  }

  clockModel(terminal: string): ServerClockModel | undefined {
    return this.models.get(terminal);
  }

  clockOffsetAt(terminal: string, t: number): number {
    const m = this.models.get(terminal);
    return m ? modelOffset(m, t) : 0;
  }

  serverToUtc(terminal: string, s: number): number {
    const m = this.models.get(terminal);
    if (!m) return s;
    return s - modelOffset(m, s - modelOffset(m, s));
  }

  utcToServer(terminal: string, t: number): number {
    return t + this.clockOffsetAt(terminal, t);
  }

  /**
   * Takes the stored models again (another window learnt or checked a clock); listeners hear
   * about it only when something changed.
   */
  reload(): void {
    const next = readModels(this.shared.get());
    if (sameModels(next, this.models)) return;
    this.models = next;
    for (const l of this.listeners) l();
  }

  /** Changes one terminal's model in the newest stored set, so other windows' models stay. */
  private set(terminal: string, model: ServerClockModel): void {
    this.writing = true;
    let stored: unknown;
    try {
      stored = this.shared.update((fresh) => modelsObject(readModels(fresh).set(terminal, model)));
    } finally {
      this.writing = false;
    }
    // Stored models are the newest; ones only this page holds (a write that storage refused) stay.
    this.models = new Map([...this.models, ...readModels(stored)]);
    for (const l of this.listeners) l();
  }

  /**
   * Takes a terminal's reported offset. Returns the running check when one was started, so
   * callers that care (tests) can wait for it; the page ignores it.
   */
  learnServerOffset(terminal: string, reported: number, allowCheck: boolean): Promise<void> | null {
    if (!Number.isFinite(reported)) return null;
    const r = Math.round(reported / 900) * 900;
    const nowMs = this.now();
    const nowSec = Math.floor(nowMs / 1000);
    let model = this.models.get(terminal);
    if (!model || this.clockOffsetAt(terminal, nowSec) !== r) {
      const kind: ClockKind = r - zoneOffset("America/New_York", nowSec) === 25_200 ? "us" : "fixed";
      model = { kind, base: r - kindOffset(kind, nowSec) };
      this.set(terminal, model);
    }
    if (!allowCheck || this.checking.has(terminal)) return null;
    if (model.checked !== undefined && nowMs - model.checked <= RECHECK_MS) return null;
    return this.checkRule(terminal, r, model.kind);
  }

  private async checkRule(terminal: string, reported: number, guessed: ClockKind): Promise<void> {
    const probe = this.probe;
    if (!probe) return;
    this.checking.add(terminal);
    try {
      const symbols = await probe.symbols(terminal);
      const pairs = symbols.filter((s) => s.selected && currencyPair(s.name) !== null);
      const six = (name: string) => name.toUpperCase().replace(/[^A-Z]/g, "").slice(0, 6);
      let chosen: SymbolInfo | undefined;
      for (const want of PROBES) {
        chosen = pairs.find((s) => six(s.name) === want);
        if (chosen) break;
      }
      chosen ??= pairs[0];
      if (!chosen) return;
      const flat = await probe.bars(terminal, chosen.name, TF_H1, 0, 9000);
      const nowMs = this.now();
      const nowSec = Math.floor(nowMs / 1000);
      const fit = fitClockKinds(weekOpenings(flat), reported, nowSec);
      const best = Math.max(fit.fits.us, fit.fits.eu, fit.fits.fixed);
      const current = this.models.get(terminal);
      if (fit.weeks < MIN_WEEKS || best < 0.9 * fit.weeks) {
        if (current) this.set(terminal, { ...current, checked: nowMs });
        return;
      }
      const winner = fit.fits[guessed] === best ? guessed : KIND_ORDER.find((k) => fit.fits[k] === best)!;
      this.set(terminal, { kind: winner, base: reported - kindOffset(winner, nowSec), checked: nowMs });
    } catch {
      // A failed request leaves the model unchecked, so the next terminal list tries again.
    } finally {
      this.checking.delete(terminal);
    }
  }

  // ---- display conversions for a display zone choice ----

  displayOffsetFor(choice: string, terminal: string, t: number): number {
    const zone = resolveZone(choice);
    return zone === null ? this.clockOffsetAt(terminal, t) : zoneOffset(zone, t);
  }

  displayShiftFor(choice: string, terminal: string, s: number): number {
    const zone = resolveZone(choice);
    if (zone === null) return 0;
    const u = this.serverToUtc(terminal, s);
    return u + zoneOffset(zone, u) - s;
  }

  displayToServerFor(choice: string, terminal: string, t: number): number {
    const zone = resolveZone(choice);
    if (zone === null) return t;
    return this.utcToServer(terminal, zoneLocalToUtc(zone, t));
  }
}
