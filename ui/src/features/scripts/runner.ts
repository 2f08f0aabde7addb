// Runs user scripts in the window's one script worker, one at a time in the order asked. The page
// keeps the queue and hands the worker a run only when the previous one has answered, and a run's
// time limit starts when the worker reports that it took the run up: a run waiting behind a long
// backtest is never taken for an endless loop. When a run overstays its limit the worker is ended
// and that run fails; the runs still queued never reached the worker and go to a fresh one.

import { ScriptError, type ScriptRequest, type ScriptResult, type ScriptSeries, type WorkerMessage, type WorkerRequest } from "../../engine/scripts/types";

export const DEFAULT_TIMEOUT_MS = 8_000;
export const BACKTEST_TIMEOUT_MS = 90_000;

/** The part of a Worker the runner uses, so tests can stand in for it. */
export interface WorkerLike {
  onmessage: ((ev: MessageEvent) => void) | null;
  onerror: ((ev: ErrorEvent) => void) | null;
  postMessage(msg: unknown, transfer: Transferable[]): void;
  terminate(): void;
}

export interface RunnerOptions {
  createWorker(): WorkerLike;
  setTimer?(fn: () => void, ms: number): unknown;
  clearTimer?(handle: unknown): void;
}

interface Waiting {
  id: number;
  /** The page's one copy of the bars, transferred to the worker when the run is posted. */
  series: ScriptSeries;
  req: ScriptRequest;
  timeoutMs: number;
  timer: unknown;
  resolve(r: ScriptResult): void;
  reject(e: ScriptError): void;
}

function copySeries(s: ScriptSeries): ScriptSeries {
  return {
    time: s.time.slice(),
    open: s.open.slice(),
    high: s.high.slice(),
    low: s.low.slice(),
    close: s.close.slice(),
    volume: s.volume.slice(),
  };
}

export function timeoutMessage(ms: number): string {
  return `The script was stopped after ${Math.round(ms / 1000)} seconds. It may contain an endless loop.`;
}

export class ScriptRunner {
  private worker: WorkerLike | null = null;
  private nextId = 1;
  private readonly queue: Waiting[] = [];
  private current: Waiting | null = null;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (h: unknown) => void;

  constructor(private readonly opts: RunnerOptions) {
    this.setTimer = opts.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = opts.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  }

  /** The worker, made on first use and kept until a time-out or a worker error ends it. */
  scriptWorker(): WorkerLike {
    if (this.worker) return this.worker;
    const w = this.opts.createWorker();
    w.onmessage = (ev) => this.onMessage(w, ev.data as WorkerMessage);
    w.onerror = (ev) => {
      ev.preventDefault?.();
      if (this.worker === w) this.stopScripts(new ScriptError(ev.message || "The script could not be started.", null));
    };
    this.worker = w;
    return w;
  }

  runScript(req: ScriptRequest, timeoutMs = DEFAULT_TIMEOUT_MS): Promise<ScriptResult> {
    const id = this.nextId++;
    return new Promise<ScriptResult>((resolve, reject) => {
      this.queue.push({ id, series: copySeries(req.series), req, timeoutMs, timer: null, resolve, reject });
      this.pump();
    });
  }

  /** Ends the worker; every waiting run fails with the error. */
  stopScripts(error: ScriptError): void {
    const all = this.current ? [this.current, ...this.queue] : [...this.queue];
    this.current = null;
    this.queue.length = 0;
    this.dropWorker();
    for (const w of all) {
      if (w.timer !== null) this.clearTimer(w.timer);
      w.reject(error);
    }
  }

  /** Runs asked for and not yet answered. */
  get pending(): number {
    return this.queue.length + (this.current ? 1 : 0);
  }

  private dropWorker(): void {
    const w = this.worker;
    this.worker = null;
    if (w) {
      w.onmessage = null;
      w.onerror = null;
      w.terminate();
    }
  }

  private pump(): void {
    if (this.current) return;
    const next = this.queue.shift();
    if (!next) return;
    this.current = next;
    const s = next.series;
    const msg: WorkerRequest = { id: next.id, req: { code: next.req.code, series: s, params: next.req.params, backtest: next.req.backtest } };
    this.scriptWorker().postMessage(msg, [s.time.buffer, s.open.buffer, s.high.buffer, s.low.buffer, s.close.buffer, s.volume.buffer]);
  }

  private onMessage(from: WorkerLike, m: WorkerMessage): void {
    const entry = this.current;
    if (from !== this.worker || !entry || entry.id !== m.id) return;
    if ("started" in m) {
      if (entry.timer === null) entry.timer = this.setTimer(() => this.timedOut(entry), entry.timeoutMs);
      return;
    }
    this.current = null;
    if (entry.timer !== null) this.clearTimer(entry.timer);
    if (m.ok) entry.resolve(m.result);
    else entry.reject(new ScriptError(m.error, m.line));
    this.pump();
  }

  private timedOut(entry: Waiting): void {
    if (this.current !== entry) return;
    this.current = null;
    this.dropWorker();
    entry.reject(new ScriptError(timeoutMessage(entry.timeoutMs), null));
    this.pump();
  }
}

/** The script worker of this window, started from its own bundle. */
export function createScriptWorker(): WorkerLike {
  return new Worker(new URL("../../worker/script-worker.ts", import.meta.url), { type: "module", name: "scripts" }) as unknown as WorkerLike;
}

/** A window's runner: start-up builds one; its worker starts with the first run. */
export function createScriptRunner(options: Partial<RunnerOptions> = {}): ScriptRunner {
  return new ScriptRunner({ createWorker: createScriptWorker, ...options });
}
