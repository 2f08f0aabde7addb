// The page's one store of economic releases, from ForexFactory's week (through the core's
// cached download) or from a connected terminal's own calendar. Only the newest request may
// write its answer, and each source is asked at most once per 15 s and once per 10 minutes
// while nothing changed.
import { batch, createSignal, type Accessor } from "solid-js";
import type { CalendarEvent, NewsReply, SymbolSpec, TerminalInfo } from "../../core/records";
import { currencyPair } from "../../engine/markets/kinds";
import type { CalendarSource } from "../../engine/workspace/types";
import { agoText, fillActuals, formatCalendarValue, MATCH_SECONDS, surpriseSign, type CalendarRow } from "./values";

export const DAY = 86_400;
export const FRESH_MS = 600_000;
export const RETRY_MS = 15_000;
export const ACTUALS_DAYS = 21;

export interface CalendarStatus {
  loading: boolean;
  error: string;
  source: string;
  note: string;
}

export interface CalendarDeps {
  news(): Promise<NewsReply>;
  calendar(term: string, from: number, to: number): Promise<CalendarEvent[]>;
  terminalList: Accessor<TerminalInfo[]>;
  terminalLabel(t: TerminalInfo | null | undefined): string;
  serverOffset(term: string): number;
  /** The active chart's terminal id, or null. */
  activeTerm(): string | null;
  cachedSpec(key: string): SymbolSpec | undefined;
  calendarSource: Accessor<CalendarSource>;
  /** Time in ms. */
  now?: () => number;
}

export interface CalendarStore {
  calendarRows: Accessor<CalendarRow[]>;
  calendarStatus: Accessor<CalendarStatus>;
  calendarSpan: Accessor<{ from: number; to: number } | null>;
  calendarSourceId: Accessor<string>;
  calendarFromTerminal(): boolean;
  refreshCalendar(): void;
  pageCalendar(direction: number): void;
  symbolCurrencies(term: string, symbol: string): string[];
  calendarTerminal(): TerminalInfo | null;
  actualsTerminal(): TerminalInfo | null;
}

const canServe = (t: TerminalInfo) => t.connected && t.proto >= 3;

// Made when first used: a page's first collator sets up the browser's locale data, tens of
// milliseconds that the first chart should not wait for.
let collator: Intl.Collator | null = null;
const byTimeThenName = (a: CalendarRow, b: CalendarRow) => a.utc - b.utc || (collator ??= new Intl.Collator()).compare(a.name, b.name);

function newsRows(events: unknown): CalendarRow[] {
  if (!Array.isArray(events)) return [];
  const rows: CalendarRow[] = [];
  for (const e of events as Record<string, unknown>[]) {
    if (typeof e !== "object" || e === null || typeof e.time !== "number") continue;
    const currency = String(e.currency ?? "");
    const title = String(e.title ?? "");
    rows.push({
      id: `${e.time}|${currency}|${title}`,
      utc: e.time,
      currency,
      country: "",
      importance: Number(e.impact ?? 0) || 0,
      name: title,
      actual: "",
      forecast: String(e.forecast ?? ""),
      previous: String(e.previous ?? ""),
      surprise: 0,
    });
  }
  return rows;
}

function terminalRow(ev: CalendarEvent, offset: number): CalendarRow {
  const utc = ev.time - offset;
  return {
    id: `${utc}|${ev.country}|${ev.name}`,
    utc,
    currency: ev.currency,
    country: ev.country,
    importance: ev.importance,
    name: ev.name,
    actual: formatCalendarValue(ev, ev.actual),
    forecast: formatCalendarValue(ev, ev.forecast),
    previous: formatCalendarValue(ev, ev.previous),
    surprise: ev.actual !== null && ev.forecast !== null && Number.isFinite(ev.actual) && Number.isFinite(ev.forecast) ? surpriseSign(ev.actual - ev.forecast) : 0,
  };
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createCalendarStore(deps: CalendarDeps): CalendarStore {
  const now = deps.now ?? (() => Date.now());
  const [rows, setRows] = createSignal<CalendarRow[]>([]);
  const [status, setStatus] = createSignal<CalendarStatus>({ loading: false, error: "", source: "", note: "" });
  const [span, setSpan] = createSignal<{ from: number; to: number } | null>(null);
  const [sourceId, setSourceId] = createSignal("");
  let loadedAt = 0;
  let request = 0;
  let tried: { key: string; at: number } | null = null;

  const terms = () => deps.terminalList();
  const active = () => {
    const id = deps.activeTerm();
    return id === null ? null : (terms().find((t) => t.id === id) ?? null);
  };
  const labelOf = (t: TerminalInfo) => deps.terminalLabel(t) || t.name;

  const actualsTerminal = (): TerminalInfo | null => {
    const a = active();
    if (a && canServe(a) && !a.synthetic) return a;
    return terms().find((t) => canServe(t) && !t.synthetic) ?? null;
  };
  const calendarTerminal = (): TerminalInfo | null => {
    const a = active();
    if (a && a.synthetic && canServe(a)) return a;
    return (
      actualsTerminal() ??
      terms().find((t) => !t.connected && t.ready && t.server !== "" && !t.synthetic) ??
      terms().find((t) => t.connected && !t.synthetic) ??
      null
    );
  };

  async function loadForexFactory(): Promise<void> {
    const mine = ++request;
    setStatus((s) => ({ ...s, loading: true, error: "" }));
    let reply: NewsReply;
    try {
      reply = await deps.news();
    } catch (e) {
      if (mine !== request) return;
      setStatus({ loading: false, error: messageOf(e), source: "ForexFactory", note: "" });
      return;
    }
    if (mine !== request) return;
    const list = newsRows(reply.events);
    const nowS = Math.floor(now() / 1000);
    const recent = list.filter((r) => r.utc >= nowS - ACTUALS_DAYS * DAY && r.utc <= nowS);
    const term = actualsTerminal();
    let actualsNote = " Actual figures appear when a broker terminal with the current bridge is running.";
    if (term && recent.length > 0) {
      actualsNote = ` Actual figures from ${labelOf(term)}, where its calendar has the same release.`;
      const offset = deps.serverOffset(term.id);
      const from = Math.min(...recent.map((r) => r.utc)) - MATCH_SECONDS;
      try {
        const events = await deps.calendar(term.id, from + offset, nowS + MATCH_SECONDS + offset);
        if (mine !== request) return;
        fillActuals(
          recent,
          events.map((ev) => ({ ...ev, utc: ev.time - offset })),
        );
      } catch {
        if (mine !== request) return;
      }
    } else if (term) {
      actualsNote = ` Actual figures from ${labelOf(term)}, where its calendar has the same release.`;
    }
    const fetched = typeof reply.fetched === "number" ? reply.fetched : 0;
    const err = reply.error ?? "";
    batch(() => {
      setRows(list);
      setSpan(list.length ? { from: list[0]!.utc, to: list[list.length - 1]!.utc } : null);
      setSourceId("ff");
      loadedAt = now();
      setStatus({
        loading: false,
        error: list.length === 0 ? err || "ForexFactory's calendar could not be loaded." : "",
        source: "ForexFactory",
        note: (fetched > 0 ? `Updated ${agoText(nowS - fetched)}.` : "") + (err ? ` The latest check failed: ${err}` : "") + actualsNote,
      });
    });
  }

  async function loadTerminalCalendar(from: number, to: number): Promise<void> {
    const term = calendarTerminal();
    if (!term) {
      batch(() => {
        setRows([]);
        setSpan(null);
        setSourceId("");
        setStatus({ loading: false, error: "Start a broker terminal to load its economic calendar.", source: "", note: "" });
      });
      return;
    }
    const mine = ++request;
    const changed = term.id !== sourceId();
    setStatus((s) => ({ ...s, loading: true, error: "" }));
    const offset = deps.serverOffset(term.id);
    let events: CalendarEvent[];
    try {
      events = await deps.calendar(term.id, from + offset, to + offset);
    } catch (e) {
      if (mine !== request) return;
      batch(() => {
        if (changed) {
          setRows([]);
          setSpan(null);
          setSourceId("");
        }
        setStatus({ loading: false, error: messageOf(e), source: labelOf(term), note: "" });
      });
      return;
    }
    if (mine !== request) return;
    const fresh = events.map((ev) => terminalRow(ev, offset));
    const kept = changed ? [] : rows().filter((r) => r.utc < from || r.utc > to);
    const old = changed ? null : span();
    batch(() => {
      setRows([...kept, ...fresh].sort(byTimeThenName));
      setSpan(old ? { from: Math.min(old.from, from), to: Math.max(old.to, to) } : { from, to });
      setSourceId(term.id);
      loadedAt = now();
      setStatus({
        loading: false,
        error: "",
        source: term.synthetic ? "the simulated feed" : `${labelOf(term)} (MetaTrader's calendar)`,
        note: term.synthetic ? "These releases are made up, for testing." : term.connected ? "" : "Saved when the terminal last ran.",
      });
    });
  }

  const store: CalendarStore = {
    calendarRows: rows,
    calendarStatus: status,
    calendarSpan: span,
    calendarSourceId: sourceId,
    calendarFromTerminal: () => sourceId() !== "" && sourceId() !== "ff",
    calendarTerminal,
    actualsTerminal,
    refreshCalendar() {
      if (status().loading) return;
      const key = deps.calendarSource() === "terminal" ? (calendarTerminal()?.id ?? "") : "ff";
      const t = now();
      if (key === sourceId() && t - loadedAt < FRESH_MS) return;
      if (tried && tried.key === key && t - tried.at < RETRY_MS) return;
      tried = { key, at: t };
      if (key === "ff") {
        void loadForexFactory();
        return;
      }
      const today = Math.floor(t / 1000 / DAY) * DAY;
      const same = key === sourceId();
      const sp = span();
      const from = same && sp && sp.from < today - 7 * DAY ? sp.from : today - 7 * DAY;
      const to = same && sp && sp.to > today + 14 * DAY ? sp.to : today + 14 * DAY;
      void loadTerminalCalendar(from, to);
    },
    pageCalendar(direction) {
      const sp = span();
      if (!sp || !store.calendarFromTerminal() || status().loading) return;
      if (direction < 0) void loadTerminalCalendar(sp.from - 7 * DAY, sp.from);
      else void loadTerminalCalendar(sp.to, sp.to + 7 * DAY);
    },
    symbolCurrencies(term, symbol) {
      const pair = currencyPair(symbol);
      if (pair) return [...pair];
      const spec = deps.cachedSpec(`${term}|${symbol}`);
      return [spec?.profitCurrency || "USD"];
    },
  };
  return store;
}
