// Work that can wait for the page to be idle: fetching the code of parts not shown at start, and
// preparing lists before anyone asks. None of it starts before the window's first charts are on
// screen, so it never holds up their bars on the page's one thread.

/** Longest the idle work waits for the first charts (a page without the frame never says so). */
const FIRST_CHARTS_CAP_MS = 4_000;

let firstChartsShown = () => {};
const shown = new Promise<void>((resolve) => {
  firstChartsShown = resolve;
  setTimeout(resolve, FIRST_CHARTS_CAP_MS);
});

/** The window's first charts are painted (or none is coming): idle work may begin. */
export function markFirstChartsShown(): void {
  firstChartsShown();
}

/** Runs `fn` once the first charts are shown and the page has nothing more urgent to do (at most a moment and a half later). */
export function whenIdle(fn: () => void): void {
  void shown.then(() => {
    const idle = (window as { requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number }).requestIdleCallback;
    if (idle) idle(fn, { timeout: 1500 });
    else setTimeout(fn, 300);
  });
}
