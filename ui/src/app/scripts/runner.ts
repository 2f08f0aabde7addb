// Runs user scripts in the window's one script worker. Requests queue in the worker and are
// handled in the order posted; a run's time limit starts when the worker takes it up, so a run
// waiting behind a long backtest is never taken for an endless loop. When a run overstays its
// limit the worker is ended, that run fails, and the runs still waiting are posted again to a
// fresh worker: they never started, so nothing of theirs was lost.

import { ScriptError, type ScriptRequest, type ScriptResult, type ScriptSeries, type WorkerMessage, type WorkerRequest } from "../../worker/types";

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
  /** A copy kept until the worker takes the run up, to post again after a restart. */
  series: ScriptSeries | null;
  req: ScriptRequest;
  timeoutMs: number;
  timer: unknown;
  resolve(r: ScriptResult): void;
  reject(e: ScriptError): void;
}

function copySeries(s: ScriptSeries): ScriptSeries {
  return {
    time: Float64Array.from(s.time),
    open: Float64Array.from(s.open),
    high: Float64Array.from(s.high),
    low: Float64Array.from(s.low),
    close: Float64Array.from(s.close),
    volume: Float64Array.from(s.volume),
  };
}

export function timeoutMessage(ms: number): string {
  return `The script was stopped after ${Math.round(ms / 1000)} seconds. It may contain an endless loop.`;
}

export class ScriptRunner {
  private worker: WorkerLike | null = null;
  private nextId = 1;
  private readonly waiting = new Map<number, Waiting>();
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
      const entry: Waiting = { id, series: copySeries(req.series), req, timeoutMs, timer: null, resolve, reject };
      this.waiting.set(id, entry);
      this.post(entry);
    });
  }

  /** Ends the worker; every waiting run fails with the error. */
  stopScripts(error: ScriptError): void {
    const all = [...this.waiting.values()];
    this.waiting.clear();
    this.dropWorker();
    for (const w of all) {
      if (w.timer !== null) this.clearTimer(w.timer);
      w.reject(error);
    }
  }

  /** Runs posted and not yet answered. */
  get pending(): number {
    return this.waiting.size;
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

  private post(entry: Waiting): void {
    const s = entry.series!;
    // The kept copy stays here; the worker gets its own, transferred without a further copy.
    const sent = copySeries(s);
    const msg: WorkerRequest = {
      id: entry.id,
      req: { code: entry.req.code, series: sent, params: entry.req.params, backtest: entry.req.backtest },
    };
    this.scriptWorker().postMessage(msg, [sent.time.buffer, sent.open.buffer, sent.high.buffer, sent.low.buffer, sent.close.buffer, sent.volume.buffer]);
  }

  private onMessage(from: WorkerLike, m: WorkerMessage): void {
    if (from !== this.worker) return;
    const entry = this.waiting.get(m.id);
    if (!entry) return;
    if ("started" in m) {
      entry.series = null;
      entry.timer = this.setTimer(() => this.timedOut(entry), entry.timeoutMs);
      return;
    }
    this.waiting.delete(m.id);
    if (entry.timer !== null) this.clearTimer(entry.timer);
    if (m.ok) entry.resolve(m.result);
    else entry.reject(new ScriptError(m.error, m.line));
  }

  private timedOut(entry: Waiting): void {
    if (this.waiting.get(entry.id) !== entry) return;
    this.waiting.delete(entry.id);
    const rest = [...this.waiting.values()];
    this.dropWorker();
    entry.reject(new ScriptError(timeoutMessage(entry.timeoutMs), null));
    // Only the run that was running can have overstayed; the others had not started.
    for (const w of rest) {
      if (w.series) this.post(w);
      else {
        this.waiting.delete(w.id);
        if (w.timer !== null) this.clearTimer(w.timer);
        w.reject(new ScriptError(timeoutMessage(entry.timeoutMs), null));
      }
    }
  }
}

function createScriptWorker(): WorkerLike {
  return new Worker(new URL("../../worker/script-worker.ts", import.meta.url), { type: "module", name: "scripts" }) as unknown as WorkerLike;
}

/** The window's runner. */
export const scriptRunner = new ScriptRunner({ createWorker: createScriptWorker });

export const runScript = (req: ScriptRequest, timeoutMs?: number) => scriptRunner.runScript(req, timeoutMs);
export const scriptWorker = () => scriptRunner.scriptWorker();
export const stopScripts = (error: ScriptError) => scriptRunner.stopScripts(error);
