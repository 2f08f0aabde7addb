// The canvas's own share of a repainted frame: every call and setting the drawings hand the 2D
// context in a frame is kept in order, then handed to it again in a later frame with no drawing
// code running. What such a frame adds over the frame with no drawings is what the canvas costs
// to take and lay those calls, which no change to the tools' code can go below while they ask
// for the same picture.

type Fn = (...a: unknown[]) => unknown;

/** One thing the drawings asked of the context: a call with its arguments, or a setting. */
type Step = { on: CanvasRenderingContext2D; call: Fn; args: unknown[] } | { on: CanvasRenderingContext2D; set: (v: unknown) => void; value: unknown };

let log: Step[] | null = null;
const P = CanvasRenderingContext2D.prototype as unknown as Record<string, unknown>;
/** The context's own setters, as they were before the wrapping. */
const setters = new Map<string, (v: unknown) => void>();
let wrapped = false;

/** Wraps every function and setter of the 2D context once; they keep steps only while `keeping` runs. */
export function wrapForReplay(): void {
  if (wrapped) return;
  wrapped = true;
  for (const name of Object.getOwnPropertyNames(P)) {
    const d = Object.getOwnPropertyDescriptor(P, name)!;
    if (typeof d.value === "function" && name !== "constructor") {
      const orig = d.value as Fn;
      P[name] = function (this: CanvasRenderingContext2D, ...args: unknown[]) {
        log?.push({ on: this, call: orig, args });
        return orig.apply(this, args);
      };
    } else if (d.set) {
      const orig = d.set;
      setters.set(name, orig);
      Object.defineProperty(P, name, {
        ...d,
        set(this: CanvasRenderingContext2D, value: unknown) {
          log?.push({ on: this, set: orig, value });
          orig.call(this, value);
        },
      });
    }
  }
}

/** Runs `paint` and gives the steps it asked of any 2D context, in order. */
export function keeping(paint: () => void): Step[] {
  const steps: Step[] = [];
  log = steps;
  try {
    paint();
  } finally {
    log = null;
  }
  return steps;
}

/**
 * Hands `steps` to the contexts they were asked of, through the contexts' own functions (not the
 * wrappers); with `thin`, every line width above 1 px is set as 1 px.
 */
export function replay(steps: readonly Step[], thin = false): void {
  const lineWidth = setters.get("lineWidth");
  for (const s of steps) {
    if ("call" in s) s.call.apply(s.on, s.args);
    else s.set.call(s.on, thin && s.set === lineWidth ? Math.min(1, s.value as number) : s.value);
  }
}

/** How many of `steps` are calls and how many settings. */
export function tally(steps: readonly Step[]): { calls: number; settings: number } {
  let calls = 0;
  for (const s of steps) if ("call" in s) calls++;
  return { calls, settings: steps.length - calls };
}
