import { afterEach, describe, expect, it, vi } from "vitest";
import { documentReady } from "./page-ready";

type Listener = () => void;

/** An element or document that keeps its listeners, so a case can fire its events. */
class Target {
  private listeners = new Map<string, Listener[]>();
  addEventListener(type: string, fn: Listener): void {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), fn]);
  }
  fire(type: string): void {
    const list = this.listeners.get(type) ?? [];
    this.listeners.delete(type);
    list.forEach((fn) => fn());
  }
}

class FakeLink extends Target {
  constructor(public sheet: object | null) {
    super();
  }
}

class FakeDocument extends Target {
  constructor(
    public readyState: DocumentReadyState,
    public links: FakeLink[],
  ) {
    super();
  }
  querySelectorAll(): FakeLink[] {
    return this.links;
  }
}

/** Whether `p` has settled once everything already queued has run. */
async function settled(p: Promise<void>): Promise<boolean> {
  let done = false;
  void p.then(() => (done = true));
  for (let i = 0; i < 10; i++) await Promise.resolve();
  return done;
}

afterEach(() => vi.useRealTimers());

describe("the page's readiness for its frame", () => {
  it.each([
    ["parsed, with every sheet in", "interactive" as const, [{}, {}]],
    ["parsed, with no sheets", "complete" as const, []],
  ])("is ready at once when %s", async (_name, state, sheets) => {
    const doc = new FakeDocument(state, sheets.map((s) => new FakeLink(s)));
    expect(await settled(documentReady(doc as unknown as Document))).toBe(true);
  });

  it.each([
    ["loads", "load"],
    ["fails", "error"],
  ])("waits for the parse, then for a sheet still on its way until it %s", async (_name, event) => {
    const pending = new FakeLink(null);
    const doc = new FakeDocument("loading", [new FakeLink({}), pending]);
    const ready = documentReady(doc as unknown as Document);
    expect(await settled(ready)).toBe(false);
    doc.fire("DOMContentLoaded");
    expect(await settled(ready)).toBe(false);
    pending.fire(event);
    expect(await settled(ready)).toBe(true);
  });

  it("goes on without a sheet that never tells of its end, after the cap", async () => {
    vi.useFakeTimers();
    const doc = new FakeDocument("interactive", [new FakeLink(null)]);
    const ready = documentReady(doc as unknown as Document, 500);
    expect(await settled(ready)).toBe(false);
    await vi.advanceTimersByTimeAsync(499);
    expect(await settled(ready)).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await settled(ready)).toBe(true);
  });
});
