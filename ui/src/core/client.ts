// The page's one connection to the app core: a WebSocket to the local endpoint, kept open for
// the page's whole life. Requests are JSON text; bars, ticks and indicator values come back as
// binary frames handed over as views without copying. Replies arrive in any order and are
// matched by id (or by terminal for symbols, icons and bridge installs), never by order.

import {
  BAR_FIELDS,
  FRAME_BAR_UPDATE,
  FRAME_BARS,
  FRAME_HEADER_BYTES,
  FRAME_INDICATOR,
  FRAME_TICKS,
  TICK_FIELDS,
  type BarHandler,
  type Tick,
  type Timeframe,
} from "./wire";
import { corePort, coreToken, coreUrl, DEFAULT_PORT, type SocketLike } from "./endpoint";
import type {
  CalendarEvent,
  Headline,
  IndicatorValues,
  Mail,
  NewsReply,
  PelorinStatus,
  SymbolInfo,
  SymbolSpec,
  TermOutcome,
  TerminalInfo,
  TerminalShow,
} from "./records";

export const NOT_CONNECTED = "Not connected to the app core";
export const CONNECTION_LOST = "Lost connection to the app core";

const OPEN = 1;

export interface CoreClientOptions {
  createSocket?: (url: string) => SocketLike;
  port?: () => Promise<number>;
  token?: () => Promise<string | null>;
  setTimer?: (fn: () => void, ms: number) => unknown;
}

interface Waiter<T> {
  resolve(value: T): void;
  reject(error: Error): void;
}

interface Subscription {
  term: string;
  symbol: string;
  tf: Timeframe;
  handlers: BarHandler;
}

interface Chat {
  onChunk(data: string): void;
  onBody(body: string): void;
  waiter: Waiter<{ stopped: boolean }>;
}

export interface ChatRequest {
  base: string;
  secret?: string | null;
  body: string;
}

export interface ChatHandlers {
  onChunk(data: string): void;
  onBody(body: string): void;
}

type Json = Record<string, unknown>;

function fail(message: string): Error {
  return new Error(message);
}

function text(v: unknown): string {
  return typeof v === "string" ? v : "";
}

export class CoreClient {
  private ws: SocketLike | null = null;
  private nextId = 1;
  private retry = 0;
  private readonly barsPending = new Map<number, Waiter<Float64Array>>();
  private readonly symbolsPending = new Map<string, Waiter<SymbolInfo[]>[]>();
  private readonly installPending = new Map<string, Waiter<void>[]>();
  private readonly specPending = new Map<number, Waiter<SymbolSpec>>();
  private readonly indicatorPending = new Map<number, Waiter<IndicatorValues>>();
  private readonly jsonPending = new Map<number, { tag: string; waiter: Waiter<unknown> }>();
  private readonly iconPending = new Map<string, ((icon: string | null) => void)[]>();
  private readonly chats = new Map<number, Chat>();
  private readonly icons = new Map<string, string | null>();
  private readonly subs = new Map<number, Subscription>();
  private started = false;

  onStatus: (open: boolean) => void = () => {};
  onTerminals: (list: TerminalInfo[]) => void = () => {};

  private readonly createSocket: (url: string) => SocketLike;
  private readonly port: () => Promise<number>;
  private readonly token: () => Promise<string | null>;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;

  constructor(options: CoreClientOptions = {}) {
    this.createSocket = options.createSocket ?? ((url) => new WebSocket(url) as unknown as SocketLike);
    this.port = options.port ?? corePort;
    this.token = options.token ?? coreToken;
    this.setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  }

  /** Opens the connection; once per page. */
  start(): void {
    if (this.started) return;
    this.started = true;
    void this.open();
  }

  private async open(): Promise<void> {
    let port = DEFAULT_PORT;
    try {
      port = await this.port();
    } catch {
      // the default port below
    }
    let token: string | null = null;
    try {
      token = await this.token();
    } catch {
      // without the token the endpoint refuses us and the reconnect schedule takes over
    }
    let ws: SocketLike;
    try {
      ws = this.createSocket(coreUrl(port, token));
    } catch {
      // A socket that cannot even be created is a failed attempt like any other.
      this.ws = null;
      this.scheduleReconnect();
      return;
    }
    ws.binaryType = "arraybuffer";
    this.ws = ws;
    ws.onopen = () => {
      if (this.ws !== ws) return;
      this.retry = 0;
      this.onStatus(true);
      this.send({ t: "terminals" });
      for (const [id, s] of this.subs) this.send({ t: "sub", id, term: s.term, symbol: s.symbol, tf: s.tf });
    };
    ws.onmessage = (ev) => {
      if (this.ws !== ws) return;
      if (typeof ev.data === "string") this.onText(ev.data);
      else if (ev.data instanceof ArrayBuffer) this.onBinary(ev.data);
    };
    ws.onclose = () => {
      if (this.ws !== ws) return;
      this.ws = null;
      this.onStatus(false);
      this.failAll(CONNECTION_LOST);
      this.scheduleReconnect();
    };
  }

  private scheduleReconnect(): void {
    const wait = Math.min(250 * 2 ** this.retry, 3000);
    this.retry++;
    this.setTimer(() => void this.open(), wait);
  }

  /** Sends one message as JSON text when the socket is open; a connecting socket is not open. */
  send(message: Json): boolean {
    const ws = this.ws;
    if (!ws || ws.readyState !== OPEN) return false;
    ws.send(JSON.stringify(message));
    return true;
  }

  private id(): number {
    const id = this.nextId;
    // Ids are unsigned 32-bit on the wire.
    this.nextId = this.nextId >= 0xffffffff ? 1 : this.nextId + 1;
    return id;
  }

  private failAll(message: string): void {
    const err = () => fail(message);
    for (const w of this.barsPending.values()) w.reject(err());
    for (const list of this.symbolsPending.values()) for (const w of list) w.reject(err());
    for (const list of this.installPending.values()) for (const w of list) w.reject(err());
    for (const w of this.specPending.values()) w.reject(err());
    for (const w of this.indicatorPending.values()) w.reject(err());
    for (const p of this.jsonPending.values()) p.waiter.reject(err());
    for (const c of this.chats.values()) c.waiter.reject(err());
    for (const list of this.iconPending.values()) for (const w of list) w(null);
    this.barsPending.clear();
    this.symbolsPending.clear();
    this.installPending.clear();
    this.specPending.clear();
    this.indicatorPending.clear();
    this.jsonPending.clear();
    this.chats.clear();
    this.iconPending.clear();
  }

  private request<T>(map: Map<number, Waiter<T>>, message: Json): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const id = this.id();
      if (!this.send({ ...message, id })) {
        reject(fail(NOT_CONNECTED));
        return;
      }
      map.set(id, { resolve, reject });
    });
  }

  /** A request answered by a JSON reply with the same id. */
  json<T>(message: Json): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const id = this.id();
      if (!this.send({ ...message, id })) {
        reject(fail(NOT_CONNECTED));
        return;
      }
      this.jsonPending.set(id, { tag: String(message.t), waiter: { resolve: resolve as (v: unknown) => void, reject } });
    });
  }

  refreshTerminals(): void {
    this.send({ t: "terminals" });
  }

  symbols(term: string): Promise<SymbolInfo[]> {
    return new Promise((resolve, reject) => {
      const list = this.symbolsPending.get(term);
      if (list) {
        list.push({ resolve, reject });
        return;
      }
      if (!this.send({ t: "symbols", term })) {
        reject(fail(NOT_CONNECTED));
        return;
      }
      this.symbolsPending.set(term, [{ resolve, reject }]);
    });
  }

  bars(term: string, symbol: string, tf: Timeframe, to: number, count: number): Promise<Float64Array> {
    return this.request(this.barsPending, { t: "bars", term, symbol, tf, to, count });
  }

  ticks(term: string, symbol: string, from: number, to: number): Promise<Float64Array> {
    return this.request(this.barsPending, { t: "ticks", term, symbol, from: Math.floor(from), to: Math.floor(to) });
  }

  spec(term: string, symbol: string): Promise<SymbolSpec> {
    return this.request(this.specPending, { t: "spec", term, symbol });
  }

  indicatorValues(term: string, symbol: string, tf: Timeframe, name: string, to: number, count: number): Promise<IndicatorValues> {
    return this.request(this.indicatorPending, { t: "indicator", term, symbol, tf, name, to, count });
  }

  calendar(term: string, from: number, to: number): Promise<CalendarEvent[]> {
    return this.json({ t: "calendar", term, from: Math.floor(from), to: Math.floor(to) });
  }

  news(): Promise<NewsReply> {
    return this.json({ t: "news" });
  }

  indicatorNames(term: string): Promise<string[]> {
    return this.json({ t: "indicators", term });
  }

  /** The terminal's icon as a data URL, or null; asked once per terminal for the page's life. */
  icon(term: string): Promise<string | null> {
    if (this.icons.has(term)) return Promise.resolve(this.icons.get(term) ?? null);
    return new Promise((resolve) => {
      const list = this.iconPending.get(term);
      if (list) {
        list.push(resolve);
        return;
      }
      this.iconPending.set(term, [resolve]);
      if (!this.send({ t: "icon", term })) {
        this.iconPending.delete(term);
        resolve(null);
      }
    });
  }

  savedValues(scope: string): Promise<Record<string, string>> {
    return this.json({ t: "kv_all", scope });
  }

  saveValue(scope: string, key: string, value: string | null): boolean {
    return this.send({ t: "kv_set", scope, key, value });
  }

  sendWebhook(url: string, body: string): Promise<true> {
    return this.json({ t: "webhook", url, body });
  }

  /** `secret` names the key-store entry whose password the core puts in place of the mail's own. */
  sendEmail(mail: Mail, secret?: string | null): Promise<true> {
    return this.json(secret ? { t: "email", mail, secret } : { t: "email", mail });
  }

  /** `secret` names the key-store entry holding the bot token; the core then ignores `token`. */
  telegram(token: string, method: string, body: unknown = {}, secret?: string | null): Promise<unknown> {
    return this.json(secret ? { t: "telegram", token, method, body, secret } : { t: "telegram", token, method, body });
  }

  openTelegram(bot?: string | null, start?: string | null): boolean {
    return this.send({ t: "open_telegram", bot: bot ?? null, start: start ?? null });
  }

  setSecret(name: string, value: string | null): Promise<boolean> {
    return this.json({ t: "secret_set", name, value });
  }

  hasSecret(name: string): Promise<boolean> {
    return this.json({ t: "secret_has", name });
  }

  headlines(query?: string | null): Promise<Headline[]> {
    const q = query?.trim();
    return this.json({ t: "headlines", query: q ? q : null });
  }

  pelorin(start: boolean): Promise<PelorinStatus> {
    return this.json({ t: "pelorin", start });
  }

  aiModels(base: string, secret?: string | null): Promise<string[]> {
    return this.json({ t: "ai_models", base, secret: secret ?? null });
  }

  /** Starts a streamed chat; `cancel` asks the core to stop, and `done` settles with its answer. */
  aiChat(request: ChatRequest, handlers: ChatHandlers): { done: Promise<{ stopped: boolean }>; cancel: () => void } {
    const id = this.id();
    const done = new Promise<{ stopped: boolean }>((resolve, reject) => {
      this.chats.set(id, { onChunk: handlers.onChunk, onBody: handlers.onBody, waiter: { resolve, reject } });
      const sent = this.send({ t: "ai_chat", id, base: request.base, secret: request.secret ?? null, body: request.body });
      if (!sent) {
        this.chats.delete(id);
        reject(fail(NOT_CONNECTED));
      }
    });
    return { done, cancel: () => void this.send({ t: "ai_cancel", id }) };
  }

  openDeveloperSite(): boolean {
    return this.send({ t: "open_site" });
  }

  /** Live bars and ticks; the subscription survives reconnects until the returned function is called. */
  subscribe(term: string, symbol: string, tf: Timeframe, handlers: BarHandler): () => void {
    const id = this.id();
    this.subs.set(id, { term, symbol, tf, handlers });
    this.send({ t: "sub", id, term, symbol, tf });
    return () => {
      if (this.subs.delete(id)) this.send({ t: "unsub", id });
    };
  }

  termStart(term: string, show: TerminalShow): Promise<TermOutcome> {
    return this.json({ t: "term_start", term, show });
  }

  termStop(term: string): Promise<TermOutcome> {
    return this.json({ t: "term_stop", term });
  }

  termShow(term: string): Promise<TermOutcome> {
    return this.json({ t: "term_show", term });
  }

  termHide(term: string): Promise<TermOutcome> {
    return this.json({ t: "term_hide", term });
  }

  termSetup(term: string, restart: boolean, show: TerminalShow): Promise<TermOutcome> {
    return this.json({ t: "term_setup", term, restart, show });
  }

  termPrefs(closeOnExit: boolean): void {
    this.send({ t: "term_prefs", close_on_exit: closeOnExit });
  }

  /**
   * Installs the bridge into a terminal. A second call while the first still waits joins it
   * rather than replacing it: one "install_result" settles every caller of that terminal.
   */
  installBridge(term: string): Promise<void> {
    return new Promise((resolve, reject) => {
      const list = this.installPending.get(term);
      if (list) {
        list.push({ resolve, reject });
        return;
      }
      if (!this.send({ t: "install_bridge", term })) {
        reject(fail(NOT_CONNECTED));
        return;
      }
      this.installPending.set(term, [{ resolve, reject }]);
    });
  }

  private onText(data: string): void {
    let m: Json;
    try {
      const v: unknown = JSON.parse(data);
      if (v === null || typeof v !== "object" || Array.isArray(v)) return;
      m = v as Json;
    } catch {
      return;
    }
    const id = typeof m.id === "number" ? m.id : -1;
    switch (m.t) {
      case "terminals":
        this.onTerminals(Array.isArray(m.list) ? (m.list as TerminalInfo[]) : []);
        return;
      case "symbols":
      case "symbols_error": {
        const term = text(m.term);
        const list = this.symbolsPending.get(term);
        if (!list) return;
        this.symbolsPending.delete(term);
        for (const w of list) {
          if (m.t === "symbols") w.resolve(Array.isArray(m.list) ? (m.list as SymbolInfo[]) : []);
          else w.reject(fail(text(m.msg)));
        }
        return;
      }
      case "bars_error": {
        const w = this.barsPending.get(id) ?? this.indicatorPending.get(id);
        this.barsPending.delete(id);
        this.indicatorPending.delete(id);
        w?.reject(fail(text(m.msg)));
        return;
      }
      case "ai_chunk":
      case "ai_body":
      case "ai_done":
      case "ai_error": {
        const chat = this.chats.get(id);
        if (!chat) return;
        if (m.t === "ai_chunk") chat.onChunk(text(m.data));
        else if (m.t === "ai_body") chat.onBody(text(m.body));
        else {
          this.chats.delete(id);
          if (m.t === "ai_done") chat.waiter.resolve({ stopped: m.stopped === true });
          else chat.waiter.reject(fail(text(m.msg)));
        }
        return;
      }
      case "icon": {
        const term = text(m.term);
        const ico = text(m.ico);
        const icon = ico ? `data:image/x-icon;base64,${ico}` : null;
        this.icons.set(term, icon);
        const list = this.iconPending.get(term);
        this.iconPending.delete(term);
        if (list) for (const w of list) w(icon);
        return;
      }
      case "tick": {
        const sub = this.subs.get(id);
        if (sub) sub.handlers.onTick({ time: m.time, bid: m.bid, ask: m.ask } as Tick);
        return;
      }
      case "spec":
      case "spec_error": {
        const w = this.specPending.get(id);
        if (!w) return;
        this.specPending.delete(id);
        if (m.t === "spec") w.resolve(m.spec as SymbolSpec);
        else w.reject(fail(text(m.msg)));
        return;
      }
      case "install_result": {
        const term = text(m.term);
        const list = this.installPending.get(term);
        if (!list) return;
        this.installPending.delete(term);
        for (const w of list) {
          if (m.ok === true) w.resolve();
          else w.reject(fail(text(m.msg)));
        }
        return;
      }
      default:
        this.onJsonReply(m, id);
    }
  }

  private onJsonReply(m: Json, id: number): void {
    const value = jsonReplyValue(m);
    if (value === undefined) return;
    const p = this.jsonPending.get(id);
    if (!p) return;
    this.jsonPending.delete(id);
    if (value instanceof Error) p.waiter.reject(value);
    else p.waiter.resolve(value.value);
  }

  private onBinary(buf: ArrayBuffer): void {
    if (buf.byteLength < FRAME_HEADER_BYTES) return;
    const head = new DataView(buf, 0, FRAME_HEADER_BYTES);
    const kind = head.getUint32(0, true);
    const id = head.getUint32(4, true);
    const count = head.getUint32(8, true);
    const extra = head.getUint32(12, true);
    if (kind === FRAME_INDICATOR) {
      const n = count * (1 + extra);
      // A frame shorter than its header announces is dropped; its request waits for the close.
      if (buf.byteLength < FRAME_HEADER_BYTES + n * 8) return;
      const w = this.indicatorPending.get(id);
      if (!w) return;
      this.indicatorPending.delete(id);
      const times = new Float64Array(buf, FRAME_HEADER_BYTES, count);
      const buffers: Float64Array[] = [];
      for (let b = 0; b < extra; b++) buffers.push(new Float64Array(buf, FRAME_HEADER_BYTES + (b + 1) * count * 8, count));
      w.resolve({ times, buffers });
      return;
    }
    const n = count * (kind === FRAME_TICKS ? TICK_FIELDS : BAR_FIELDS);
    if (buf.byteLength < FRAME_HEADER_BYTES + n * 8) return;
    const values = new Float64Array(buf, FRAME_HEADER_BYTES, n);
    if (kind === FRAME_BARS || kind === FRAME_TICKS) {
      const w = this.barsPending.get(id);
      if (!w) return;
      this.barsPending.delete(id);
      w.resolve(values);
    } else if (kind === FRAME_BAR_UPDATE) {
      this.subs.get(id)?.handlers.onBars(values);
    }
  }
}

/** The value a generic JSON reply settles its waiter with; undefined for tags that are not replies. */
function jsonReplyValue(m: Json): { value: unknown } | Error | undefined {
  switch (m.t) {
    case "calendar":
    case "indicators":
    case "ai_models":
    case "headlines":
      return { value: m.list };
    case "news":
      return { value: { fetched: m.fetched, events: m.events, error: m.error ?? null } };
    case "sent":
      return { value: true };
    case "telegram":
      return { value: m.result };
    case "secret":
      return { value: Boolean(m.has) };
    case "pelorin":
      return { value: m.state };
    case "term_result":
      return { value: { ok: Boolean(m.ok), msg: text(m.msg), needsRestart: Boolean(m.needsRestart) } };
    case "kv_all":
      return { value: m.map };
    case "request_error":
      return fail(text(m.msg));
    default:
      return undefined;
  }
}
