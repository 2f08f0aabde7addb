// Work done a short slice at a time while the page is idle: preparing the lists for typing and the
// dialog's warm-up.

/** The shortest slice, given even when the page never fell idle before the time-out (it keeps drawing). */
const LEAST_MS = 5;

/**
 * Runs `step` in the page's next idle moment, `more()` saying whether its slice has time left: the
 * idle period's time (at most `mostMs`), or a short slice when the page was not idle within
 * `timeoutMs`. Returns a cancel.
 */
export function idleSlice(step: (more: () => boolean) => void, timeoutMs: number, mostMs = Infinity): () => void {
  const slice = (ms: number) => {
    const end = performance.now() + Math.max(Math.min(ms, mostMs), LEAST_MS);
    step(() => performance.now() < end);
  };
  if (typeof requestIdleCallback === "function") {
    const id = requestIdleCallback((deadline) => slice(deadline.timeRemaining() - 1), { timeout: timeoutMs });
    return () => cancelIdleCallback(id);
  }
  const t = setTimeout(() => slice(0), 0);
  return () => clearTimeout(t);
}
