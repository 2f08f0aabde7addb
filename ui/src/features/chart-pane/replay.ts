// The chart pane's side of bar replay: choosing the start bar, one controller per replay with
// its own practice account, live and older bars routed to the controller while it runs, and a
// replay that carries on at the same time when the timeframe changes.

import { untrack, type Accessor } from "solid-js";
import type { FlatBars } from "../../engine/bars";
import { PracticeAccount, type Quote } from "../../engine/practice/account";
import { ReplayController } from "../../engine/replay/controller";
import type { ChartModel as ChartEngine } from "../../engine/chart/model";
import type { TerminalInfo } from "../../core/records";
import type { ChartModel, ChartSelection, ReplayState } from "../../engine/workspace/types";
import type { PaneApp, PaneClock, PaneData } from "./deps";

const OFF: ReplayState = { status: "off", time: 0, speed: 1, loading: false, source: "" };
/** Bars a timeframe change loads first, then pages of older bars until the replay time is there. */
export const RESUME_BARS = 3_000;
export const RESUME_PAGES = 40;
export const RESUME_PAGE_BARS = 4_000;

export interface PaneReplayDeps {
  app: PaneApp;
  data: PaneData;
  clock: PaneClock;
  model: ChartModel;
  chart: ChartEngine;
  selection: Accessor<ChartSelection | null>;
  terminal: Accessor<TerminalInfo | null>;
  quote: Accessor<Quote | null>;
  tfSeconds(): number;
  say(text: string): void;
  /** Switches a price-built chart to candles; true when it did. */
  toCandles(): boolean;
}

export interface PaneReplay {
  pick(): void;
  cancelPick(): void;
  /** A bar picked on the chart (or from its menu). */
  startAt(index: number): void;
  back(): void;
  toggle(): void;
  step(): void;
  speed(speed: number): void;
  exit(): void;
  /** Live bars: true when the replay took them and the chart must not show them. */
  onLive(flat: FlatBars): boolean;
  /** Older history: true when the replay took it. */
  onPrepend(flat: FlatBars): boolean;
  /** Called after every load of the chart's bars; resumes a replay across a timeframe change. */
  afterLoad(isCurrent: () => boolean): Promise<void>;
  /** Called when a load ends without bars (no selection, offline, an error): a replay waiting to carry on ends. */
  loadFailed(): void;
  /**
   * Called before a load of `next` (the selection now on the chart): a running replay on the
   * same symbol is remembered to carry on after the load, unless the chart has become
   * price-built; any other replay ends here with its account.
   */
  beforeLoad(next: ChartSelection | null, priceBased: boolean): void;
  running(): boolean;
  dispose(): void;
}

export function createPaneReplay(d: PaneReplayDeps): PaneReplay {
  const { app, model, chart } = d;
  let ctl: ReplayController | null = null;
  /** The terminal and symbol the running replay plays: by the time a load starts, the chart's selection may name another. */
  let playing: { term: string; symbol: string } | null = null;
  /** A pick asked for on a price-built chart, which starts after the candles have loaded. */
  let pickAfterLoad = false;
  let account: PracticeAccount | null = null;
  let speed = 1;
  /** What the replay was on when a load began: resumed when the same symbol loads again. */
  let resume: { term: string; symbol: string; time: number; account: PracticeAccount; speed: number } | null = null;

  const setState = (s: ReplayState) => model.setReplay(s);
  const keyOf = (sel: ChartSelection) => `${sel.term}|${sel.symbol}`;

  function newAccount(sel: ChartSelection, lastClose: number, time: number): PracticeAccount {
    const practice = app.practiceAccount;
    const acc = new PracticeAccount(practice.startBalance);
    acc.commissionPerLot = practice.commissionPerLot;
    const key = keyOf(sel);
    const spec = app.cachedSpec(key);
    if (spec) acc.setSpec(key, spec);
    const s = spreadOf(sel);
    acc.onQuote(key, time * 1000, lastClose, lastClose + s, true);
    return acc;
  }

  function spreadOf(sel: ChartSelection): number {
    const spec = app.cachedSpec(keyOf(sel));
    if (spec && spec.spread > 0 && spec.point > 0) return spec.spread * spec.point;
    const q = untrack(d.quote);
    return q ? Math.max(0, q.ask - q.bid) : 0;
  }

  function attach(acc: PracticeAccount): void {
    account = acc;
    acc.onChange = () => model.setSimVersion((v) => v + 1);
    model.setSim(acc);
    model.setSimVersion((v) => v + 1);
  }

  function makeController(sel: ChartSelection): ReplayController {
    const term = untrack(d.terminal);
    const key = keyOf(sel);
    const c = new ReplayController(
      chart,
      {
        term: sel.term,
        symbol: sel.symbol,
        tfSeconds: d.tfSeconds(),
        ticks: !term?.connected || !!term.ticks,
        spread: spreadOf(sel),
        onPrice: (t, bid, ask, inBar) => account?.onQuote(key, t, bid, ask, true, inBar),
        onPricesDone: () => model.setSimVersion((v) => v + 1),
      },
      (s) => {
        if (ctl === c) setState(s);
      },
      {
        ticks: (tm, sym, from, to) => d.data.ticks(tm, sym, from, to),
        bars: (tm, sym, tf, to, count) => d.data.loadBars(tm, sym, tf, to, count),
        now: () => d.clock.now(),
        frame: (fn) => d.clock.frame(fn),
        cancelFrame: (h) => d.clock.cancelFrame(h),
        setTimeout: (fn, ms) => d.clock.setTimeout(fn, ms),
        clearTimeout: (h) => d.clock.clearTimeout(h),
      },
    );
    c.setSpeed(speed);
    return c;
  }

  function stopController(): void {
    ctl?.dispose();
    ctl = null;
    playing = null;
  }

  /** Ends the replay with its account, without touching the chart's bars (a load replaces them). */
  function drop(): void {
    stopController();
    resume = null;
    account = null;
    model.setSim(null);
    model.setSimVersion((v) => v + 1);
    setState({ ...OFF });
  }

  const api: PaneReplay = {
    pick() {
      if (chart.series.length < 2) return;
      ctl?.pause();
      if (d.toCandles()) {
        // The candles load first; the pick starts once they are on the chart.
        d.say("Replay plays candles, so the chart type was switched.");
        pickAfterLoad = true;
        return;
      }
      // The click that picks the bar must not also place a drawing.
      app.setDrawingTool(null);
      chart.setPickMode(true);
      setState({ ...untrack(model.replay), status: "picking" });
    },
    cancelPick() {
      chart.setPickMode(false);
      if (ctl) ctl.refresh();
      else setState({ ...OFF });
    },
    startAt(index) {
      chart.setPickMode(false);
      const sel = untrack(d.selection);
      if (!sel) return;
      if (ctl) {
        // A new start inside a running replay: same bars, a fresh account.
        account?.reset(account.startBalance);
        ctl.jump(index);
        return;
      }
      const c = makeController(sel);
      ctl = c;
      playing = { term: sel.term, symbol: sel.symbol };
      c.begin(index);
      const i = c.position.index;
      attach(newAccount(sel, chart.series.close[i]!, chart.series.time[i]!));
    },
    back: () => ctl?.stepBack(),
    toggle: () => ctl?.toggle(),
    step: () => ctl?.stepForward(),
    speed(s) {
      speed = s;
      ctl?.setSpeed(s);
    },
    exit() {
      chart.setPickMode(false);
      resume = null;
      if (ctl) ctl.exit();
      stopController();
      account = null;
      model.setSim(null);
      model.setSimVersion((v) => v + 1);
      setState({ ...OFF });
    },
    onLive(flat) {
      if (!ctl) return false;
      ctl.onLive(flat);
      return true;
    },
    onPrepend(flat) {
      if (!ctl) return false;
      ctl.onPrepend(flat);
      return true;
    },
    beforeLoad(next, priceBased) {
      chart.setPickMode(false);
      const on = playing;
      if (ctl && account && on) {
        if (next && next.term === on.term && next.symbol === on.symbol && !priceBased) {
          resume = { term: on.term, symbol: on.symbol, time: ctl.time, account, speed };
          stopController();
        } else drop();
      } else if (resume && !(next && next.term === resume.term && next.symbol === resume.symbol && !priceBased)) {
        // A replay waiting for its bars (a timeframe change still loading) ends as well.
        drop();
      } else if (untrack(model.replay).status === "picking") setState({ ...OFF });
    },
    async afterLoad(isCurrent) {
      if (pickAfterLoad) {
        pickAfterLoad = false;
        if (!resume) api.pick();
      }
      const r = resume;
      if (!r) return;
      const sel = untrack(d.selection);
      if (!sel || sel.term !== r.term || sel.symbol !== r.symbol) {
        // Another symbol: the replay ends with its account.
        drop();
        return;
      }
      // Reach back until the replay time is on the chart.
      let pages = 0;
      while (chart.series.length > 0 && chart.series.time[0]! > r.time && pages < RESUME_PAGES) {
        let page: FlatBars;
        try {
          page = await d.data.loadBars(sel.term, sel.symbol, sel.tf, chart.series.time[0]! - 1, RESUME_PAGE_BARS);
        } catch {
          break;
        }
        // A newer load takes the replay up where this one left it.
        if (!isCurrent()) return;
        if (chart.prependData(page) === 0) break;
        pages++;
      }
      if (!isCurrent()) return;
      resume = null;
      if (chart.series.length < 2) {
        drop();
        return;
      }
      speed = r.speed;
      const c = makeController(sel);
      ctl = c;
      playing = { term: sel.term, symbol: sel.symbol };
      attach(r.account);
      c.beginAtTime(r.time);
      // The chart was placed at the live bars it loaded; the replay shows far fewer, so the
      // newest replayed bar goes where the newest bar of a fresh chart sits.
      chart.resetView();
    },
    loadFailed() {
      pickAfterLoad = false;
      if (resume) drop();
    },
    running: () => ctl !== null,
    dispose() {
      stopController();
    },
  };
  return api;
}
