// The splash's timing: a carousel that shows every slide at least once and always ends on the
// last one after it has stood a moment, however early the boot is over. Pure logic over an
// injected clock, so tests drive it with a fake one; the page draws what it reports.

export interface BootNote {
  text: string;
  progress: number;
  ready: boolean;
}

export interface SplashClock {
  now(): number;
  /** Runs `fn` once after `ms`; the returned function cancels it. */
  after(ms: number, fn: () => void): () => void;
}

export interface SplashView {
  /** The slide now shown (0-based). */
  slide(index: number): void;
  status(text: string): void;
  /** The bar's percentage, already kept between 4 and 100. */
  progress(percent: number): void;
  /** The splash may go: every slide was seen and the last one has stood long enough. */
  leave(): void;
}

export const SLIDE_MS = 1900;
export const LAST_SLIDE_MS = 1300;
export const LEAVE_FADE_MS = 180;
export const LEAVE_RETRY_SLACK_MS = 20;

/** The bar's width in percent for a progress of 0 to 1. */
export function progressPercent(progress: number): number {
  const p = Number.isFinite(progress) ? Math.round(progress * 100) : 0;
  return Math.min(100, Math.max(4, p));
}

export class SplashTimeline {
  private index = 0;
  private shownAt = 0;
  private seenAll = false;
  private ready = false;
  private leaving = false;
  private cancelTick: (() => void) | null = null;
  private cancelRetry: (() => void) | null = null;

  constructor(
    private readonly slides: number,
    private readonly clock: SplashClock,
    private readonly view: SplashView,
  ) {}

  /** Shows the first slide and a first bit of progress, then turns the carousel. */
  start(): void {
    this.index = 0;
    this.shownAt = this.clock.now();
    this.seenAll = this.slides <= 1;
    this.view.slide(0);
    this.view.progress(progressPercent(0.06));
    this.schedule();
  }

  get isReady(): boolean {
    return this.ready;
  }

  get isLeaving(): boolean {
    return this.leaving;
  }

  get shown(): number {
    return this.index;
  }

  /** A boot note from the native half: ready once, otherwise text (when given) and progress. */
  note(n: BootNote | null | undefined): void {
    if (!n || typeof n !== "object") return;
    if (n.ready === true) {
      if (this.ready) return;
      this.ready = true;
      this.view.status("Ready");
      this.view.progress(progressPercent(1));
      this.tryLeave();
      return;
    }
    if (typeof n.text === "string" && n.text !== "") this.view.status(n.text);
    if (typeof n.progress === "number") this.view.progress(progressPercent(n.progress));
  }

  /** Stops every timer (the page is going away). */
  stop(): void {
    this.cancelTick?.();
    this.cancelTick = null;
    this.cancelRetry?.();
    this.cancelRetry = null;
  }

  private schedule(): void {
    this.cancelTick = this.clock.after(SLIDE_MS, () => this.next());
  }

  private next(): void {
    if (this.leaving) return;
    this.index = (this.index + 1) % this.slides;
    this.shownAt = this.clock.now();
    if (this.index === this.slides - 1) this.seenAll = true;
    this.view.slide(this.index);
    this.schedule();
    this.tryLeave();
  }

  private tryLeave(): void {
    if (!this.ready || this.leaving) return;
    if (!this.seenAll || this.index !== this.slides - 1) return; // the carousel comes round to it
    const stood = this.clock.now() - this.shownAt;
    if (stood >= LAST_SLIDE_MS) {
      this.leaving = true;
      this.stop();
      this.view.leave();
      return;
    }
    this.cancelRetry?.();
    this.cancelRetry = this.clock.after(LAST_SLIDE_MS - stood + LEAVE_RETRY_SLACK_MS, () => {
      this.cancelRetry = null;
      this.tryLeave();
    });
  }
}
