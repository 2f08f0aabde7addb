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

/** Longest one piece of idle work waits for an idle moment. */
const IDLE_TIMEOUT_MS = 3_000;

const queue: (() => unknown)[] = [];
let running = false;

/** One piece at a time, each in an idle moment of its own and after the one before has finished. */
function runNext(): void {
  if (running || queue.length === 0) return;
  running = true;
  const run = async () => {
    try {
      await queue.shift()!();
    } catch {
      // a part that fails to load is fetched again when it is first shown
    }
    running = false;
    runNext();
  };
  const idle = (window as { requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number }).requestIdleCallback;
  if (idle) idle(() => void run(), { timeout: IDLE_TIMEOUT_MS });
  else setTimeout(() => void run(), 300);
}

/**
 * Runs `fn` once the first charts are shown, in a moment when the page has nothing more urgent to
 * do (at most a few seconds later), after the idle work asked before it; when `fn` returns a
 * promise (a part's code being fetched), the next piece waits for it.
 */
export function whenIdle(fn: () => unknown): void {
  void shown.then(() => {
    queue.push(fn);
    runNext();
  });
}
