// Bar replay: hides a chart's bars after a chosen one and plays them forward, forming each bar
// from finer data (real ticks, or finer bars) and handing every price to the replay's practice
// account. Playing runs on animation frames; data is fetched a few bars ahead under a token so
// that answers to a replay position the user has left are dropped.

import { BarBuffer, BAR_FIELDS, type FlatBars } from "../bars";
import type { ReplayState, ReplayStatus } from "../workspace/types";

export const replaySpeeds: readonly number[] = Object.freeze([0.2, 0.5, 1, 2, 5, 10]);

export type ReplayMode = "ticks" | "bars" | "whole";

export interface FinerSource {
  code: number;
  seconds: number;
  label: string;
}

/** The bars a chart of this bar length forms its bars from, or null below two minutes. */
export function finerSource(tfSeconds: number): FinerSource | null {
  if (tfSeconds <= 60) return null;
  if (tfSeconds < 86_400) return { code: 1, seconds: 60, label: "1m bars" };
  if (tfSeconds === 86_400) return { code: 5, seconds: 300, label: "5m bars" };
  return { code: 16385, seconds: 3_600, label: "1h bars" };
}

/** What the replay needs of the chart it plays on. */
export interface ReplayChart {
  readonly series: BarBuffer;
  replaceSeries(buffer: BarBuffer, count: number): void;
  update(flat: FlatBars): void;
}

export interface ReplayContext {
  term: string;
  symbol: string;
  tfSeconds: number;
  /** Try real ticks first. */
  ticks: boolean;
  /** Ask minus bid for paths made from bars, in price units. */
  spread: number;
  onPrice(timeMs: number, bid: number, ask: number, inBar: boolean): void;
  onPricesDone(): void;
}

/** Market data and scheduling; the chart pane passes the endpoint client and the page's frames. */
export interface ReplayEnv {
  /** Time, bid, ask triples from `fromMs` to `toMs`. */
  ticks(term: string, symbol: string, fromMs: number, toMs: number): Promise<Float64Array>;
  /** The newest `count` bars opening at or before `to` (seconds). */
  bars(term: string, symbol: string, tf: number, to: number, count: number): Promise<FlatBars>;
  now(): number;
  frame(fn: () => void): unknown;
  cancelFrame(handle: unknown): void;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const REPORT_MS = 120;
const POLL_MS = 50;
const MAX_FRAME_MS = 100;
const FIRST_FRAME_MS = 16;
const AHEAD = 3;
const MAX_FINER_BARS = 40_000;

export class ReplayController {
  private base = new BarBuffer();
  private mode: ReplayMode;
  private readonly finer: FinerSource | null;
  private covFrom = 0;
  private covTo = 0;
  private wantTo = 0;
  private fetching = false;
  private fetchToken = 0;
  /** Moves on with every jump, step back, step and exit: pending waits for data give up. */
  private epoch = 0;
  private tickT: number[] = [];
  private tickBid: number[] = [];
  private tickAsk: number[] = [];
  private src = new BarBuffer();
  private j = 0;
  private f = 1;
  private pathBar = -1;
  private pathT: number[] = [];
  private pathBid: number[] = [];
  private pathAsk: number[] = [];
  private pathHi: number[] = [];
  private pathLo: number[] = [];
  private fed = 0;
  private pathFromBars = false;
  private status: Exclude<ReplayStatus, "picking"> = "off";
  private speed = 1;
  private loading = false;
  private raf: unknown = null;
  private poll: unknown = null;
  private lastFrame = 0;
  private lastEmit = 0;
  private readonly flat = new Float64Array(BAR_FIELDS);

  constructor(
    private readonly chart: ReplayChart,
    private readonly ctx: ReplayContext,
    private readonly onState: (state: ReplayState) => void,
    private readonly env: ReplayEnv,
  ) {
    this.finer = finerSource(ctx.tfSeconds);
    this.mode = ctx.ticks ? "ticks" : this.finer ? "bars" : "whole";
  }

  get active(): boolean {
    return this.status !== "off";
  }

  /** Where the replay stands: bar index, shown fraction and mode (for the pane and for tests). */
  get position(): { index: number; fraction: number; mode: ReplayMode; bars: number } {
    return { index: this.j, fraction: this.f, mode: this.mode, bars: this.base.length };
  }

  begin(index: number): void {
    this.base.copyFrom(this.chart.series);
    this.jump(index);
  }

  jump(index: number): void {
    this.stopTimers();
    this.epoch++;
    this.j = Math.max(1, Math.min(this.base.length - 1, Math.floor(index)));
    this.f = 1;
    this.forgetPath();
    this.restartData();
    this.status = "paused";
    this.loading = false;
    this.chart.replaceSeries(this.base, this.j + 1);
    this.report(true);
  }

  beginAtTime(time: number): void {
    this.stopTimers();
    this.epoch++;
    this.base.copyFrom(this.chart.series);
    const n = Math.max(0, this.base.indexAtOrBefore(time));
    let j = n;
    let r = 1;
    if (this.base.length > 0) {
      const open = this.base.time[n]!;
      const end = this.endOf(n);
      r = end > open ? Math.max(0, Math.min(1, (time - open) / (end - open))) : 1;
      if (r <= 0.001 && n > 0) {
        j = n - 1;
        r = 1;
      }
    }
    this.j = j;
    this.f = r;
    this.forgetPath();
    this.restartData();
    this.status = "paused";
    this.loading = false;
    this.chart.replaceSeries(this.base, this.j + 1);
    if (this.f < 1) {
      this.showOpenOnly(this.j);
      const epoch = this.epoch;
      this.whenReady(this.j, epoch, () => {
        // The prices before the start time belong to the past: show them, hand none of them on.
        this.buildPath(this.j);
        this.fed = this.pointsUpTo(this.shownTime());
        this.showForming();
      });
    }
    this.report(true);
  }

  play(): void {
    if (this.status !== "paused") return;
    this.epoch++;
    this.clearPoll();
    this.status = "playing";
    this.lastFrame = 0;
    this.report(true);
    this.schedule();
  }

  pause(): void {
    if (this.status !== "playing") return;
    this.cancelFrame();
    this.status = "paused";
    this.loading = false;
    this.report(true);
  }

  toggle(): void {
    if (this.status === "playing") this.pause();
    else this.play();
  }

  stepForward(): void {
    if (this.status === "off" || this.status === "ended") return;
    this.pause();
    this.clearPoll();
    const epoch = ++this.epoch;
    const target = this.f < 1 ? this.j : this.j + 1;
    if (target >= this.base.length) {
      this.status = "ended";
      this.report(true);
      return;
    }
    this.whenReady(target, epoch, () => {
      if (target !== this.j) {
        this.j = target;
        this.forgetPath();
      }
      this.f = 1;
      this.complete();
      this.report(true);
    });
  }

  stepBack(): void {
    if (this.status === "off" || this.j <= 1) return;
    this.stopTimers();
    this.epoch++;
    this.j--;
    this.f = 1;
    this.forgetPath();
    this.restartData();
    this.status = "paused";
    this.loading = false;
    this.chart.replaceSeries(this.base, this.j + 1);
    this.report(true);
  }

  setSpeed(speed: number): void {
    if (!(speed > 0)) return;
    this.speed = speed;
    this.report(true);
  }

  refresh(): void {
    this.report(true);
  }

  exit(): void {
    this.stopTimers();
    this.epoch++;
    this.fetchToken++;
    this.fetching = false;
    this.chart.replaceSeries(this.base, this.base.length);
    this.status = "off";
    this.loading = false;
    this.report(true);
  }

  dispose(): void {
    this.stopTimers();
    this.epoch++;
    this.fetchToken++;
    this.fetching = false;
    this.status = "off";
  }

  /** Live bars that arrive while replaying join the hidden bars only. */
  onLive(flat: FlatBars): void {
    this.base.update(flat);
  }

  /** Older history put in front of the replayed bars. */
  onPrepend(flat: FlatBars): number {
    const k = this.base.prepend(flat);
    if (k === 0) return 0;
    this.j += k;
    if (this.pathBar >= 0) this.pathBar += k;
    this.chart.replaceSeries(this.base, this.j + 1);
    if (this.f < 1) {
      if (this.pathBar === this.j) this.showForming();
      else this.showOpenOnly(this.j);
    }
    return k;
  }

  /** The replay time in seconds. */
  get time(): number {
    if (this.base.length === 0) return 0;
    const open = this.base.time[this.j]!;
    return open + this.f * (this.endOf(this.j) - open);
  }

  // ---- playing ----

  private schedule(): void {
    this.raf = this.env.frame(() => {
      this.raf = null;
      this.onFrame();
    });
  }

  private onFrame(): void {
    if (this.status !== "playing") return;
    const now = this.env.now();
    const dt = this.lastFrame === 0 ? FIRST_FRAME_MS : Math.min(MAX_FRAME_MS, Math.max(0, now - this.lastFrame));
    this.lastFrame = now;
    const target = this.f >= 1 ? this.j + 1 : this.j;
    if (target >= this.base.length) {
      this.status = "ended";
      this.loading = false;
      this.report(true);
      return;
    }
    if (!this.ready(target)) {
      if (!this.loading) {
        this.loading = true;
        this.report(true);
      }
      this.schedule();
      return;
    }
    let changed = false;
    if (this.loading) {
      this.loading = false;
      changed = true;
    }
    if (this.f >= 1) {
      this.j = target;
      this.f = 0;
      this.forgetPath();
    }
    this.f = Math.min(1, this.f + (dt / 1000) * this.speed);
    if (this.f >= 1) this.complete();
    else this.form();
    if (this.mode !== "whole") this.ensure(this.base.time[this.j]!, this.endOf(Math.min(this.j + AHEAD, this.base.length - 1)));
    this.report(changed);
    this.schedule();
  }

  private shownTime(): number {
    const open = this.base.time[this.j]!;
    return open + this.f * (this.endOf(this.j) - open);
  }

  /** Number of path points at or before `time` (seconds). */
  private pointsUpTo(time: number): number {
    const ms = time * 1000;
    const t = this.pathT;
    let lo = 0;
    let hi = t.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (t[mid]! <= ms) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  private feedTo(s: number): void {
    if (this.fed >= s) return;
    const inBar = this.pathFromBars;
    for (let k = this.fed; k < s; k++) this.ctx.onPrice(this.pathT[k]!, this.pathBid[k]!, this.pathAsk[k]!, inBar && k > 0);
    this.fed = s;
    this.ctx.onPricesDone();
  }

  private complete(): void {
    if (this.pathBar !== this.j) this.buildPath(this.j);
    this.feedTo(this.pathT.length);
    const b = this.base;
    const j = this.j;
    this.show(b.time[j]!, b.open[j]!, b.high[j]!, b.low[j]!, b.close[j]!, b.volume[j]!);
  }

  private form(): void {
    if (this.pathBar !== this.j) this.buildPath(this.j);
    this.feedTo(this.pointsUpTo(this.shownTime()));
    this.showForming();
  }

  private showForming(): void {
    const s = this.pointsUpTo(this.shownTime());
    if (s === 0) return this.showOpenOnly(this.j);
    const b = this.base;
    const j = this.j;
    const n = this.pathT.length;
    this.show(b.time[j]!, b.open[j]!, this.pathHi[s - 1]!, this.pathLo[s - 1]!, this.pathBid[s - 1]!, Math.max(1, Math.round((b.volume[j]! * s) / n)));
  }

  private showOpenOnly(j: number): void {
    const o = this.base.open[j]!;
    this.show(this.base.time[j]!, o, o, o, o, 0);
  }

  private show(t: number, o: number, h: number, l: number, c: number, v: number): void {
    const f = this.flat;
    f[0] = t;
    f[1] = o;
    f[2] = h;
    f[3] = l;
    f[4] = c;
    f[5] = v;
    this.chart.update(f);
  }

  // ---- price paths ----

  private forgetPath(): void {
    this.pathBar = -1;
    this.pathT.length = 0;
    this.pathBid.length = 0;
    this.pathAsk.length = 0;
    this.pathHi.length = 0;
    this.pathLo.length = 0;
    this.fed = 0;
    this.pathFromBars = false;
  }

  private buildPath(j: number): void {
    this.forgetPath();
    this.pathBar = j;
    const open = this.base.time[j]!;
    const end = this.endOf(j);
    let hi = this.base.open[j]!;
    let lo = hi;
    const push = (t: number, bid: number, ask: number) => {
      hi = Math.max(hi, bid);
      lo = Math.min(lo, bid);
      this.pathT.push(t);
      this.pathBid.push(bid);
      this.pathAsk.push(ask);
      this.pathHi.push(hi);
      this.pathLo.push(lo);
    };
    if (this.mode === "ticks") {
      const from = lowerBound(this.tickT, open * 1000);
      const to = lowerBound(this.tickT, end * 1000);
      for (let k = from; k < to; k++) push(this.tickT[k]!, this.tickBid[k]!, this.tickAsk[k]!);
      if (this.pathT.length > 0) return;
    }
    this.pathFromBars = true;
    const spread = this.ctx.spread;
    let bars = this.base;
    let first = j;
    let count = 1;
    if (this.mode === "bars") {
      const a = this.src.indexAtOrBefore(open - 1) + 1;
      const b = this.src.indexAtOrBefore(end - 1) + 1;
      if (b > a) {
        bars = this.src;
        first = a;
        count = b - a;
      }
    }
    const slot = (end - open) / count;
    for (let k = 0; k < count; k++) {
      const i = first + k;
      const t0 = count === 1 ? open : bars.time[i]!;
      const o = bars.open[i]!;
      const h = bars.high[i]!;
      const l = bars.low[i]!;
      const c = bars.close[i]!;
      const seq = c >= o ? [o, l, h, c] : [o, h, l, c];
      for (let q = 0; q < 4; q++) push((t0 + (q * slot) / 4) * 1000, seq[q]!, seq[q]! + spread);
    }
  }

  // ---- finer data ----

  /** Where bar `i` ends: where the next opens, or its open plus the bar length for the last. */
  private endOf(i: number): number {
    return i + 1 < this.base.length ? this.base.time[i + 1]! : this.base.time[i]! + this.ctx.tfSeconds;
  }

  private ready(i: number): boolean {
    if (this.mode === "whole") return true;
    const open = this.base.time[i]!;
    const end = this.endOf(i);
    if (this.covFrom <= open && this.covTo >= end) return true;
    this.ensure(open, end);
    return false;
  }

  /** Calls `fn` once bar `i`'s data is there, polling; gives up when the replay moves elsewhere. */
  private whenReady(i: number, epoch: number, fn: () => void): void {
    if (this.ready(i)) {
      if (this.loading) {
        this.loading = false;
        this.report(true);
      }
      fn();
      return;
    }
    if (!this.loading) {
      this.loading = true;
      this.report(true);
    }
    this.poll = this.env.setTimeout(() => {
      this.poll = null;
      if (epoch !== this.epoch || this.status === "off") return;
      this.whenReady(i, epoch, fn);
    }, POLL_MS);
  }

  private ensure(from: number, to: number): void {
    if (this.mode === "whole") return;
    if (from < this.covFrom || from > this.covTo) {
      this.dropData();
      this.covFrom = from;
      this.covTo = from;
    }
    this.wantTo = Math.max(this.wantTo, to);
    if (this.fetching || this.covTo >= to) return;
    void this.pump(this.fetchToken);
  }

  /** Drops the loaded data and any answer still on its way; the next need loads afresh. */
  private restartData(): void {
    this.dropData();
    this.covFrom = 0;
    this.covTo = 0;
  }

  private dropData(): void {
    this.fetchToken++;
    this.fetching = false;
    this.wantTo = 0;
    this.tickT = [];
    this.tickBid = [];
    this.tickAsk = [];
    this.src.clear();
  }

  private async pump(token: number): Promise<void> {
    this.fetching = true;
    const { term, symbol, tfSeconds } = this.ctx;
    try {
      while (token === this.fetchToken && this.status !== "off" && this.covTo < this.wantTo) {
        const from = this.covTo;
        if (this.mode === "ticks") {
          const end = from + Math.min(86_400, Math.max(3_600, 4 * tfSeconds));
          const a = await this.env.ticks(term, symbol, from * 1000, end * 1000);
          if (token !== this.fetchToken) return;
          const n = Math.floor(a.length / 3);
          if (n === 0 && this.tickT.length === 0 && this.hasBarsIn(from, end)) return this.fallBack();
          const last = this.tickT.length > 0 ? this.tickT[this.tickT.length - 1]! : -Infinity;
          for (let k = 0; k < n; k++) {
            const t = a[k * 3]!;
            if (t < from * 1000 || t >= end * 1000 || t < last) continue;
            this.tickT.push(t);
            this.tickBid.push(a[k * 3 + 1]!);
            this.tickAsk.push(a[k * 3 + 2]!);
          }
          this.covTo = end;
        } else if (this.mode === "bars" && this.finer) {
          const fs = this.finer.seconds;
          const w = Math.min(MAX_FINER_BARS * fs, Math.max(172_800, 2 * tfSeconds));
          const flat = await this.env.bars(term, symbol, this.finer.code, from + w - 1, Math.ceil(w / fs) + 8);
          if (token !== this.fetchToken) return;
          const n = Math.floor(flat.length / BAR_FIELDS);
          let k = 0;
          while (k < n && flat[k * BAR_FIELDS]! < from) k++;
          if (k < n) this.src.update(flat.subarray(k * BAR_FIELDS, n * BAR_FIELDS));
          this.covTo = from + w;
        } else return;
      }
    } catch {
      if (token === this.fetchToken) this.fallBack();
    } finally {
      if (token === this.fetchToken) this.fetching = false;
    }
  }

  private hasBarsIn(from: number, to: number): boolean {
    const i = this.base.indexAtOrBefore(to - 1);
    return i >= 0 && this.base.time[i]! >= from;
  }

  private fallBack(): void {
    this.mode = this.mode === "ticks" && this.finer ? "bars" : "whole";
    this.restartData();
    if (this.pathBar >= 0 && this.fed === 0) this.forgetPath();
    this.report(true);
  }

  // ---- timers and reports ----

  private cancelFrame(): void {
    if (this.raf !== null) this.env.cancelFrame(this.raf);
    this.raf = null;
  }

  private clearPoll(): void {
    if (this.poll !== null) this.env.clearTimeout(this.poll);
    this.poll = null;
  }

  private stopTimers(): void {
    this.cancelFrame();
    this.clearPoll();
  }

  private source(): string {
    if (this.mode === "ticks") return "real ticks";
    if (this.mode === "bars" && this.finer) return this.finer.label;
    return "whole bars";
  }

  private report(force: boolean): void {
    const now = this.env.now();
    if (!force && now - this.lastEmit < REPORT_MS) return;
    this.lastEmit = now;
    this.onState({
      status: this.status,
      time: this.status === "off" ? 0 : this.time,
      speed: this.speed,
      loading: this.loading,
      source: this.source(),
    });
  }
}

function lowerBound(a: readonly number[], x: number): number {
  let lo = 0;
  let hi = a.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (a[mid]! < x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
