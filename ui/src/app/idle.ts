// Work that can wait for the page to be idle: fetching the code of parts not shown at start.

/** Runs `fn` once the page has nothing more urgent to do (at most a moment and a half later). */
export function whenIdle(fn: () => void): void {
  const idle = (window as { requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number }).requestIdleCallback;
  if (idle) idle(fn, { timeout: 1500 });
  else setTimeout(fn, 300);
}
