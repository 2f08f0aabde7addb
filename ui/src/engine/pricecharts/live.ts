// Renko and range bars that follow a live chart without being built again from the start.
//
// Both builders read the closes in order and carry a small state from one source bar to the
// next, so the state after every source bar but the last (the one still forming) is kept; a live
// update starts again from there and hands the chart only the bars from that point on. The
// result always equals a full build of the same source bars.

import { BAR_FIELDS, type FlatBars } from "../bars";
import type { BarSet } from "../indicators/types";
import { MAX_BUILT_BARS, rangeStart, rangeSteps, renkoStart, renkoSteps, usable, type BarSink, type RangeState, type RenkoState } from "./builders";

/** The chart replaces bars in place only this far back; a longer changed tail is sent whole. */
const CHART_LOOKBACK = 8;

export type LiveKind = "renko" | "range";

/** What the chart must do after an update: nothing, merge these bars, or take them all anew. */
export type LiveChange = { kind: "none" } | { kind: "update"; bars: FlatBars } | { kind: "replace"; bars: FlatBars };

/** The builder's state between source bars, as builders.ts steps it. */
type State = RenkoState | RangeState;

export function isLiveKind(type: string): type is LiveKind {
  return type === "renko" || type === "range";
}

export class LivePriceBars implements BarSink {
  private out = new Float64Array(64 * BAR_FIELDS);
  /** Bars held in `out`; the newest `cap` of them are shown. */
  private n = 0;
  /** Bars built in all, also those the cap let go: more than the cap means the notice. */
  private total = 0;
  /** Source bars consumed into `ck`, the state after them, and the bars held at that point. */
  private ckSource = 0;
  private ck: State = { level: 0, dir: 0, vol: 0 };
  private ckN = 0;
  private ckTotal = 0;
  private ready = false;
  /** Full builds from the first source bar: once per load, and after a change of older bars. */
  builds = 0;

  constructor(
    readonly kind: LiveKind,
    readonly size: number,
    private readonly cap = MAX_BUILT_BARS,
  ) {}

  /** More bars were built than the cap lets the chart show. */
  get capped(): boolean {
    return this.total > this.cap;
  }

  /** Builds from the first source bar. */
  build(src: BarSet): FlatBars {
    this.builds++;
    this.n = 0;
    this.total = 0;
    this.ckSource = 0;
    this.ckN = 0;
    this.ckTotal = 0;
    this.ready = usable(src, this.size);
    if (!this.ready) return new Float64Array(0);
    this.run(src, 0);
    return this.shown();
  }

  /**
   * Source bars from `firstChanged` on are new or changed (a live update); nothing before it.
   * Returns what the chart, which shows the previous result, has to do.
   */
  extend(src: BarSet, firstChanged: number): LiveChange {
    if (!this.ready || firstChanged < this.ckSource || src.length <= this.ckSource) return { kind: "replace", bars: this.build(src) };
    const from = this.ckN;
    const oldTail = this.out.slice(from * BAR_FIELDS, this.n * BAR_FIELDS);
    const wasCapped = this.capped;
    this.n = this.ckN;
    this.total = this.ckTotal;
    this.run(src, this.ckSource);
    if (this.capped || wasCapped) return { kind: "replace", bars: this.shown() };
    const newTail = this.out.subarray(from * BAR_FIELDS, this.n * BAR_FIELDS);
    const oldCount = oldTail.length / BAR_FIELDS;
    const newCount = newTail.length / BAR_FIELDS;
    // Fewer bars than before (the forming bar's close went back), or another time where an old
    // bar stood: the chart cannot merge that.
    if (newCount < oldCount || oldCount > CHART_LOOKBACK) return { kind: "replace", bars: this.shown() };
    for (let i = 0; i < oldCount; i++) if (oldTail[i * BAR_FIELDS] !== newTail[i * BAR_FIELDS]) return { kind: "replace", bars: this.shown() };
    if (newCount === oldCount && oldTail.every((v, i) => v === newTail[i])) return { kind: "none" };
    return { kind: "update", bars: newTail.slice() };
  }

  private start(close: number): State {
    return this.kind === "renko" ? renkoStart(close, this.size) : rangeStart(close);
  }

  /** Consumes source bars from `i0` on, starting from the checkpoint's state. */
  private run(src: BarSet, i0: number): void {
    // The first bar's close sets the starting level, and it may itself still be forming.
    const s = i0 === 0 ? this.start(src.close[0]!) : { ...this.ck };
    const last = src.length - 1;
    this.steps(s, src, i0, last);
    // Everything before the forming bar is final: the next update starts here.
    this.ck = { ...s };
    this.ckSource = last;
    this.ckN = this.n;
    this.ckTotal = this.total;
    this.steps(s, src, last, last + 1);
  }

  private steps(s: State, src: BarSet, from: number, to: number): void {
    if (this.kind === "renko") renkoSteps(s as RenkoState, src, from, to, this.size, this);
    else rangeSteps(s as RangeState, src, from, to, this.size, this);
  }

  /** Takes one built bar (the steps call this). */
  push(t: number, o: number, h: number, l: number, c: number, v: number): void {
    if ((this.n + 1) * BAR_FIELDS > this.out.length) this.makeRoom();
    const j = this.n * BAR_FIELDS;
    this.out[j] = t;
    this.out[j + 1] = o;
    this.out[j + 2] = h;
    this.out[j + 3] = l;
    this.out[j + 4] = c;
    this.out[j + 5] = v;
    this.n++;
    this.total++;
  }

  /**
   * Grows the store, or at twice the cap lets the oldest bars go. A full cap of bars stays
   * before the checkpoint, since an update may take back every bar after it.
   */
  private makeRoom(): void {
    const keepFrom = this.ckN - this.cap;
    if (this.n >= 2 * this.cap && keepFrom > 0) {
      this.out.copyWithin(0, keepFrom * BAR_FIELDS, this.n * BAR_FIELDS);
      this.n -= keepFrom;
      this.ckN -= keepFrom;
      return;
    }
    const grown = new Float64Array(Math.max(this.out.length * 2, (this.n + 1) * BAR_FIELDS));
    grown.set(this.out.subarray(0, this.n * BAR_FIELDS));
    this.out = grown;
  }

  /** The newest `cap` bars. */
  private shown(): FlatBars {
    const from = Math.max(0, this.n - this.cap);
    return this.out.slice(from * BAR_FIELDS, this.n * BAR_FIELDS);
  }
}
