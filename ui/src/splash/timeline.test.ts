import { describe, expect, it } from "vitest";
import { progressPercent, SplashTimeline, type SplashClock } from "./timeline";

/** A clock whose time moves only when the test says so, running due timers in order. */
class FakeClock implements SplashClock {
  t = 0;
  private timers: { at: number; seq: number; fn: () => void }[] = [];
  private seq = 0;
  now = () => this.t;
  after(ms: number, fn: () => void): () => void {
    const timer = { at: this.t + ms, seq: this.seq++, fn };
    this.timers.push(timer);
    return () => {
      this.timers = this.timers.filter((x) => x !== timer);
    };
  }
  advanceTo(t: number): void {
    for (;;) {
      this.timers.sort((a, b) => a.at - b.at || a.seq - b.seq);
      const due = this.timers[0];
      if (!due || due.at > t) break;
      this.timers.shift();
      this.t = due.at;
      due.fn();
    }
    this.t = t;
  }
  get pending(): number {
    return this.timers.length;
  }
}

function splash() {
  const clock = new FakeClock();
  const seen: { at: number; slide: number }[] = [];
  const log = { status: "Starting Zentavira", percent: 0, leftAt: -1 };
  const timeline = new SplashTimeline(3, clock, {
    slide: (i) => seen.push({ at: clock.now(), slide: i }),
    status: (s) => (log.status = s),
    progress: (p) => (log.percent = p),
    leave: () => (log.leftAt = clock.now()),
  });
  timeline.start();
  return { clock, seen, log, timeline };
}

const READY = { text: "Ready", progress: 1, ready: true };

describe("splash timeline", () => {
  it("a boot ready within the first second still shows every slide and leaves about 5.1 s in", () => {
    const { clock, seen, log, timeline } = splash();
    clock.advanceTo(800);
    timeline.note(READY);
    expect(log).toMatchObject({ status: "Ready", percent: 100, leftAt: -1 });
    clock.advanceTo(20_000);
    expect(seen.map((s) => s.slide)).toEqual([0, 1, 2]);
    expect(seen.map((s) => s.at)).toEqual([0, 1900, 3800]);
    expect(log.leftAt).toBe(5120); // slide 3 at 3,800 plus its 1,300 ms stand and the 20 ms slack
    expect(clock.pending).toBe(0); // the carousel stopped
  });

  it("ready while the last slide shows waits out the rest of its stand", () => {
    const { clock, log, timeline } = splash();
    clock.advanceTo(4000); // slide 3 since 3,800
    timeline.note(READY);
    clock.advanceTo(5119);
    expect(log.leftAt).toBe(-1);
    clock.advanceTo(6000);
    expect(log.leftAt).toBe(5120); // the rest of 1,300 ms plus 20 ms
  });

  it("ready after a wrap waits for the remaining slides", () => {
    const { clock, seen, log, timeline } = splash();
    clock.advanceTo(6000); // slide 1 again since 5,700
    expect(timeline.shown).toBe(0);
    timeline.note(READY);
    clock.advanceTo(30_000);
    expect(seen.slice(3).map((s) => [s.at, s.slide])).toEqual([
      [5700, 0],
      [7600, 1],
      [9500, 2],
    ]);
    expect(log.leftAt).toBe(10_820);
  });

  it("leaves once, whatever more ready notes come", () => {
    const { clock, log, timeline } = splash();
    let leaves = 0;
    const t2 = new SplashTimeline(3, clock, { slide() {}, status() {}, progress() {}, leave: () => leaves++ });
    t2.start();
    t2.note(READY);
    t2.note(READY);
    clock.advanceTo(10_000);
    t2.note(READY);
    clock.advanceTo(20_000);
    expect(leaves).toBe(1);
    expect(t2.isLeaving).toBe(true);
    expect(log.leftAt).toBe(-1); // the other splash was never told ready
    timeline.stop();
  });

  it("ordinary notes move the bar and keep the text when theirs is empty", () => {
    const { log, timeline } = splash();
    expect(log.percent).toBe(6);
    timeline.note({ text: "Finding your broker terminals", progress: 0.4, ready: false });
    expect(log).toMatchObject({ status: "Finding your broker terminals", percent: 40 });
    timeline.note({ text: "", progress: 0.5, ready: false });
    expect(log).toMatchObject({ status: "Finding your broker terminals", percent: 50 });
    // The main page's own "Ready" is an ordinary note: the splash does not leave on it.
    timeline.note({ text: "Ready", progress: 1, ready: false });
    expect(timeline.isReady).toBe(false);
    timeline.note(null);
    timeline.stop();
  });

  it.each([
    [0, 4],
    [0.02, 4],
    [0.06, 6],
    [0.5, 50],
    [0.999, 100],
    [1, 100],
    [3, 100],
    [Number.NaN, 4],
  ])("progress %s shows a %s %% bar", (progress, percent) => {
    expect(progressPercent(progress)).toBe(percent);
  });
});
