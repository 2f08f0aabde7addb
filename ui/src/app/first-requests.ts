// The page's first requests, sent before the rest of the page is built: the core connection is
// opened at once, and as soon as the core has listed its terminals the bars of the charts the
// window will open first (the remembered ones of the active tab, or the likely first pick of a
// new user, with that terminal's symbols) are asked for. The answers travel while the page
// builds its state and frame.
//
// The connection is then handed to the page's core client as its socket. Until the client asks
// for those same things, their answers are kept; when it asks, its request is not sent again and
// the kept answer reaches it under the client's own request id. Everything else passes through
// untouched, and the messages that arrived before the client took the socket reach it in order.

import { corePort, coreToken, coreUrl, type SocketLike } from "../core/endpoint";
import type { TerminalInfo } from "../core/records";
import { renameLegacyKeys } from "../core/settings-mirror";
import { LocalStore, pageLocalStorage } from "../core/storage";
import { isCustomMinutes, isSecondsTimeframe, TF_H1 } from "../engine/timeframes";
import type { ChartSelection, Workspace } from "../engine/workspace/types";
import { readSelection, readWorkspace } from "../features/workspace/stored";
import { LEGACY_SELECTION_KEY, workspaceKey } from "../features/workspace/keys";
import { pageQuery } from "../platform/calls";
import { firstTerminal, LIKELY_FIRST_SYMBOL } from "./frame/first-chart";
import { FIRST_CHART_BARS } from "./held-loads";
import { keptWorkspace } from "./window-close";

/** An answer nobody asks for within this time is dropped. */
const HOLD_MS = 5_000;
/** Request ids of the first requests: far above the client's, which count up from 1. */
const FIRST_ID = 0xfff0_0000;
const OPEN = 1;
/** Bytes before a binary frame's request id (its kind). */
const FRAME_ID_AT = 4;

type Message = string | ArrayBuffer;

/** One request sent ahead of the client, and its answer until the client takes it. */
interface Ahead {
  /** The client's request text that this answers (without the client's id for bars). */
  key: string;
  id: number;
  answer: Message | null;
  /** The client's id once it asked (bars), or 0 when it asks by key alone (symbols) or not yet. */
  clientId: number;
  asked: boolean;
}

export interface FirstRequests {
  /** Resolves once the connection is being opened (or none will be), or after `capMs`. */
  connecting(capMs: number): Promise<void>;
  /** Resolves once the first bars are asked for (or there is nothing to ask), or after `capMs`. */
  asked(capMs: number): Promise<void>;
  /**
   * Resolves once every first request asked so far has its answer (at once when none is owed, as
   * before anything is asked), or after `capMs`: the bars, and for a new user the symbol list the
   * first chart's pick reads (the chart has no symbol, and so shows no bars, until it is in).
   */
  answered(capMs: number): Promise<void>;
  /** The opened connection for the client's first socket, or null when it has none to give (then the client opens its own). */
  takeSocket(url: string): SocketLike | null;
  /**
   * The first chart's answers (its terminal list, bars and symbol list) once all are in, when that
   * is before the page's client takes the socket; null when it is not, or there is no such chart
   * (several remembered charts, a timeframe built in the page, a failed request).
   */
  firstChart(): Promise<FirstChart | null>;
}

/** The window property the page's HTML leaves the first requests it started under (boot.ts). */
const STARTED_KEY = "__zentaviraFirstRequests";

type StartedSlot = { [STARTED_KEY]?: FirstRequests };

/** The mark on the page's timeline where its HTML has started the first requests. */
export const STARTED_MARK = "first requests started";

/** Leaves first requests started by the page's HTML for its entry, and marks the moment. */
export function leaveStartedRequests(requests: FirstRequests, slot: StartedSlot = window as StartedSlot): void {
  slot[STARTED_KEY] = requests;
  performance.mark(STARTED_MARK);
}

/** The first requests the page's HTML started, once (null when it started none: a page built without them). */
export function takeStartedRequests(slot: StartedSlot = window as StartedSlot): FirstRequests | null {
  const started = slot[STARTED_KEY] ?? null;
  delete slot[STARTED_KEY];
  return started;
}

/** What the first requests hold of the window's first chart before the page is built. */
export interface FirstChart {
  /** The bars asked for: the remembered chart's, or a new user's likely pick. */
  selection: ChartSelection;
  /** The chart was remembered (not a new user's pick). */
  remembered: boolean;
  terminals: TerminalInfo[];
  /** A copy of the bars' answer (the kept one goes on to the client). */
  bars: ArrayBuffer;
  /** The selection's terminal's symbol list, as the core sent it. */
  symbols: string;
}

/**
 * The page's local storage, with the former product's keys carried over first: this is the
 * page's first read of its storage, and a profile that still holds only those keys must open
 * its kept charts rather than a first pick.
 */
function pageStore(): LocalStore {
  const local = pageLocalStorage();
  renameLegacyKeys(local);
  return new LocalStore(local);
}

/** The window's workspace as it stored it (or kept it as it closed), or null without a readable one. */
export function storedWorkspace(store: LocalStore, windowId: string): Workspace | null {
  const text = store.readText(workspaceKey(windowId)) ?? keptWorkspace(windowId);
  try {
    return text === null ? null : readWorkspace(JSON.parse(text));
  } catch {
    return null;
  }
}

/** The selections of the active tab's charts as the window stored them, or null without any. */
export function storedSelections(store: LocalStore, windowId: string): ChartSelection[] {
  const ws = storedWorkspace(store, windowId);
  if (!ws) {
    const legacy = readSelection(store.readJson<unknown>(LEGACY_SELECTION_KEY, () => null));
    return legacy ? [legacy] : [];
  }
  const tab = ws.tabs[ws.activeTab]!;
  const active = tab.charts[Math.max(0, Math.min(tab.active, tab.charts.length - 1))];
  // The active chart decides whether the window picks a first chart; the others load beside it.
  if (!active?.selection) return [];
  const out: ChartSelection[] = [];
  for (const c of tab.charts) {
    const s = c.selection;
    if (s && !out.some((o) => o.term === s.term && o.symbol === s.symbol && o.tf === s.tf)) out.push(s);
  }
  return out;
}

/** Timeframes the core serves as they are (the page builds the others from other requests). */
const servedAsIs = (s: ChartSelection) => !isSecondsTimeframe(s.tf) && !isCustomMinutes(s.tf);

/** A new user's likely first chart once the terminals are known: its bars, and its terminal's symbols for the pick. */
export function likelyFirstChart(list: readonly TerminalInfo[]): ChartSelection | null {
  const term = firstTerminal(list.filter((t) => t.connected));
  return term ? { term: term.id, symbol: LIKELY_FIRST_SYMBOL, tf: TF_H1 } : null;
}

const barsKey = (s: ChartSelection) => `bars\u0001${s.term}\u0001${s.symbol}\u0001${s.tf}`;
const symbolsKey = (term: string) => `symbols\u0001${term}`;

/** Where the first requests go; the page's own by default, stand-ins in tests. */
export interface FirstRequestsEnv {
  openSocket?: (url: string) => SocketLike;
  port?: () => Promise<number>;
  token?: () => Promise<string | null>;
  store?: LocalStore;
  windowId?: string;
  /** Starts the hold of an answer (tests run it themselves). */
  holdTimer?: (fn: () => void, ms: number) => void;
}

/** Opens the core connection now and sends the first requests as soon as it can. */
export function firstRequests(env: FirstRequestsEnv = {}): FirstRequests {
  const windowId = env.windowId ?? pageQuery("win") ?? "main";
  // The remembered charts are read once the connection is on its way, not before it: a page's
  // first touch of its local (and session) storage waits on the browser, which then overlaps the
  // connection's handshake instead of holding the connection back.
  let stored: ChartSelection[] | null = null;
  const readStored = () => (stored ??= storedSelections(env.store ?? pageStore(), windowId));
  const openSocket = env.openSocket ?? ((u: string) => new WebSocket(u) as unknown as SocketLike);
  const holdTimer = env.holdTimer ?? ((fn: () => void, ms: number) => void setTimeout(fn, ms));
  let ws: SocketLike | null = null;
  let url = "";
  let handed: HandedSocket | null = null;
  /** The client opened a socket of its own: nothing more is asked or kept here. */
  let passed = false;
  const ahead = new Map<string, Ahead>();
  const byId = new Map<number, Ahead>();
  let nextId = FIRST_ID;
  let terminalsAsked = false;
  let firstDone = false;
  let doneAsking = () => {};
  const askedPromise = new Promise<void>((resolve) => (doneAsking = resolve));
  let doneConnecting = () => {};
  const connectingPromise = new Promise<void>((resolve) => (doneConnecting = resolve));
  const finishAsking = () => {
    firstDone = true;
    doneAsking();
    doneConnecting();
  };
  /** Messages that arrived before the client took the socket. */
  const early: Message[] = [];
  /** The one chart whose answers the first look may have, its terminal list, and who waits for them. */
  let lookAt: { selection: ChartSelection; remembered: boolean } | null = null;
  let terminalList: TerminalInfo[] | null = null;
  let tellFirstChart: (c: FirstChart | null) => void = () => {};
  const firstChartPromise = new Promise<FirstChart | null>((resolve) => (tellFirstChart = resolve));
  /** Settles the first chart's promise: with its answers once all are in, null once they cannot be. */
  function lookAtFirstChart(giveUp = false): void {
    if (!lookAt || giveUp || handed || passed) {
      if (giveUp || handed || passed || firstDone) tellFirstChart(null);
      return;
    }
    const bars = ahead.get(barsKey(lookAt.selection));
    const symbols = ahead.get(symbolsKey(lookAt.selection.term));
    if (!bars || !symbols) return tellFirstChart(null);
    if (!terminalList || bars.answer === null || symbols.answer === null) return;
    if (typeof bars.answer === "string" || typeof symbols.answer !== "string") return tellFirstChart(null);
    tellFirstChart({ ...lookAt, terminals: terminalList, bars: bars.answer.slice(0), symbols: symbols.answer });
  }

  function drop(a: Ahead): void {
    if (ahead.get(a.key) === a) ahead.delete(a.key);
    byId.delete(a.id);
    settle();
    lookAtFirstChart();
  }

  /** Those waiting for the first requests' answers, told once none is owed. */
  let answerWaiters: (() => void)[] = [];
  function settle(): void {
    if ([...ahead.values()].some((a) => a.answer === null)) return;
    const waiting = answerWaiters;
    answerWaiters = [];
    waiting.forEach((w) => w());
  }

  function sendAhead(key: string, message: Record<string, unknown>, withId: boolean): void {
    if (!ws || ahead.has(key)) return;
    const id = withId ? nextId++ : 0;
    const a: Ahead = { key, id, answer: null, clientId: 0, asked: false };
    holdTimer(() => !a.asked && drop(a), HOLD_MS);
    ahead.set(key, a);
    if (withId) byId.set(id, a);
    ws.send(JSON.stringify(withId ? { ...message, id } : message));
  }

  const sendBars = (s: ChartSelection) =>
    sendAhead(barsKey(s), { t: "bars", term: s.term, symbol: s.symbol, tf: s.tf, to: 0, count: FIRST_CHART_BARS }, true);

  /**
   * A remembered chart's bars leave with the socket's first message; a new user's wait for the
   * terminal list. So they do when the client took the socket before it opened: the client's own
   * asking for the list is then not sent again.
   */
  function onOpen(): void {
    ws!.send('{"t":"terminals"}');
    terminalsAsked = true;
    const charts = readStored();
    if (charts.length === 0) return;
    charts.filter(servedAsIs).forEach(sendBars);
    // A single remembered chart may be shown before the page is built: its symbol list (which the
    // chart reads for its digits and description) is asked along with its bars.
    if (charts.length === 1 && servedAsIs(charts[0]!)) {
      lookAt = { selection: charts[0]!, remembered: true };
      sendAhead(symbolsKey(charts[0]!.term), { t: "symbols", term: charts[0]!.term }, false);
    }
    finishAsking();
    lookAtFirstChart();
  }

  function onTerminals(list: TerminalInfo[]): void {
    if (firstDone) return;
    const pick = likelyFirstChart(list);
    if (pick) {
      sendBars(pick);
      sendAhead(symbolsKey(pick.term), { t: "symbols", term: pick.term }, false);
      lookAt = { selection: pick, remembered: false };
    }
    finishAsking();
    lookAtFirstChart();
  }

  /** The client's request of `a` is answered now with the kept answer, as if it had just arrived. */
  function answer(a: Ahead): void {
    const m = a.answer;
    if (m === null) return;
    drop(a);
    const out = typeof m === "string" ? withId(m, a.clientId) : withFrameId(m, a.clientId);
    queueMicrotask(() => handed?.deliver(out));
  }

  /** A message for one of the first requests, kept or handed on; false for any other message. */
  function takeAnswer(m: Message): boolean {
    let a: Ahead | undefined;
    if (typeof m !== "string") {
      if (m.byteLength < FRAME_ID_AT + 4) return false;
      a = byId.get(new DataView(m).getUint32(FRAME_ID_AT, true));
    } else if (m.includes('"t":"bars_error"')) {
      a = byId.get(jsonField(m, "id") as number);
    } else if (m.includes('"t":"symbols')) {
      const term = lastTerm(m);
      a = typeof term === "string" ? ahead.get(symbolsKey(term)) : undefined;
    }
    if (!a) return false;
    a.answer = m;
    settle();
    lookAtFirstChart();
    if (a.asked) answer(a);
    return true;
  }

  function onMessage(m: Message): void {
    if (ahead.size > 0 && takeAnswer(m)) return;
    if (typeof m === "string" && (!firstDone || (terminalList === null && !handed)) && m.includes('"t":"terminals"')) {
      const list = jsonField(m, "list");
      if (Array.isArray(list)) {
        terminalList ??= list as TerminalInfo[];
        if (!firstDone) onTerminals(list as TerminalInfo[]);
        lookAtFirstChart();
      }
    }
    if (handed) handed.deliver(m);
    else early.push(m);
  }

  /** The client's outgoing text: false when a first request already asked it. */
  function claim(text: string): boolean {
    if (text === '{"t":"terminals"}' && terminalsAsked) {
      // The list asked for at the start reaches the client (and later changes are pushed).
      terminalsAsked = false;
      return true;
    }
    if (ahead.size === 0) return false;
    if (text.startsWith('{"t":"bars"')) {
      const m = JSON.parse(text) as { term: string; symbol: string; tf: number; to: number; count: number; id: number };
      const a = m.to === 0 && m.count === FIRST_CHART_BARS ? ahead.get(barsKey(m)) : undefined;
      if (!a || a.asked) return false;
      a.asked = true;
      a.clientId = m.id;
      answer(a);
      return true;
    }
    if (text.startsWith('{"t":"symbols"')) {
      const m = JSON.parse(text) as { term: string };
      const a = ahead.get(symbolsKey(m.term));
      if (!a || a.asked) return false;
      a.asked = true;
      answer(a);
      return true;
    }
    return false;
  }

  void (async () => {
    let port: number;
    let token: string | null = null;
    try {
      port = await (env.port ?? corePort)();
      token = await (env.token ?? coreToken)().catch(() => null);
    } catch {
      finishAsking();
      lookAtFirstChart(true);
      return;
    }
    if (passed) {
      lookAtFirstChart(true);
      return finishAsking();
    }
    url = coreUrl(port, token);
    try {
      ws = openSocket(url);
    } catch {
      lookAtFirstChart(true);
      return finishAsking();
    }
    ws.binaryType = "arraybuffer";
    ws.onopen = () => {
      if (!passed) onOpen();
      handed?.opened();
    };
    ws.onmessage = (ev) => onMessage(ev.data as Message);
    ws.onclose = () => {
      finishAsking();
      lookAtFirstChart(true);
      for (const a of [...ahead.values()]) drop(a);
      handed?.closed();
    };
    readStored();
    doneConnecting();
  })();

  const capped = (p: Promise<void>, capMs: number) => Promise.race([p, new Promise<void>((resolve) => setTimeout(resolve, capMs))]);
  return {
    connecting: (capMs) => capped(connectingPromise, capMs),
    asked: (capMs) => capped(askedPromise, capMs),
    answered: (capMs) =>
      new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, capMs);
        answerWaiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
        settle();
      }),
    firstChart: () => firstChartPromise,
    takeSocket(wanted) {
      if (handed || passed || !ws || wanted !== url || ws.readyState > OPEN) {
        passed = true;
        lookAtFirstChart(true);
        // A connection the client does not take is of no use to anyone.
        if (!handed) ws?.close();
        return null;
      }
      // The page may be built before the connection opens or the terminals are listed: the first
      // chart's bars are still asked from here as soon as they can be, and the client's own asking
      // for them takes their answer.
      handed = new HandedSocket(ws, claim, early.splice(0));
      lookAtFirstChart(true);
      return handed;
    },
  };
}

/** A JSON reply's field, or undefined when the text is not an object. */
function jsonField(text: string, field: string): unknown {
  try {
    const v: unknown = JSON.parse(text);
    return v !== null && typeof v === "object" ? (v as Record<string, unknown>)[field] : undefined;
  } catch {
    return undefined;
  }
}

/**
 * The terminal a symbols reply is for. The core writes a reply's members in the order of their
 * names, so "term" comes last, after the list; only that end is read, not the whole list. The end
 * is found from the back: a pattern anchored at the end is still tried from the front, and its
 * first run (in the browser's slow first tier for patterns) over a long list took milliseconds
 * while the page's start waited. A name quoted inside a text is escaped, so the last `"term":` is
 * the member's.
 */
function lastTerm(text: string): string | undefined {
  const at = text.lastIndexOf('"term":');
  const m = at < 0 ? null : /^"term":("(?:[^"\\]|\\.)*")\}$/.exec(text.slice(at));
  if (!m) return jsonField(text, "term") as string | undefined;
  try {
    return JSON.parse(m[1]!) as string;
  } catch {
    return undefined;
  }
}

function withId(text: string, id: number): string {
  const v = JSON.parse(text) as Record<string, unknown>;
  return "id" in v ? JSON.stringify({ ...v, id }) : text;
}

function withFrameId(frame: ArrayBuffer, id: number): ArrayBuffer {
  new DataView(frame).setUint32(FRAME_ID_AT, id, true);
  return frame;
}

/**
 * The opened connection as the client's socket: its events reach the handlers the client sets
 * (the open and the early messages replayed once it has set them), and what it sends goes out
 * unless a first request already asked the same.
 */
class HandedSocket implements SocketLike {
  binaryType = "arraybuffer";
  onopen: ((ev: unknown) => void) | null = null;
  onclose: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  private replayed = false;

  constructor(
    private readonly ws: SocketLike,
    private readonly claim: (text: string) => boolean,
    private readonly early: Message[],
  ) {
    // The client sets its handlers right after taking the socket; what already happened reaches
    // them then, in the order it happened.
    queueMicrotask(() => this.replay());
  }

  get readyState(): number {
    return this.ws.readyState;
  }

  private replay(): void {
    this.replayed = true;
    if (this.ws.readyState === OPEN) this.onopen?.({});
    for (const m of this.early.splice(0)) this.onmessage?.({ data: m });
    if (this.ws.readyState > OPEN) this.onclose?.({});
  }

  opened(): void {
    if (this.replayed) this.onopen?.({});
  }

  closed(): void {
    if (this.replayed) this.onclose?.({});
  }

  deliver(m: Message): void {
    if (this.replayed) this.onmessage?.({ data: m });
    else this.early.push(m);
  }

  send(data: string): void {
    if (this.claim(data)) return;
    this.ws.send(data);
  }

  close(): void {
    this.ws.close();
  }
}
