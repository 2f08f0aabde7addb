import { describe, expect, it } from "vitest";
import { memoryStorage } from "../markets/storage";
import { eurusd } from "../../../tests/fixtures/symbol-specs";
import { PracticeAccount } from "./account";
import { followPractice, PRACTICE_KEY, practiceSaver, restorePractice } from "./storage";

function fakeTimer() {
  const queue: { fn: () => void; ms: number }[] = [];
  return { queue, set: (fn: () => void, ms: number) => void queue.push({ fn, ms }), fire: () => queue.splice(0).forEach((t) => t.fn()) };
}

describe("practice account storage", () => {
  it("writes once per burst of changes, 400 ms after the first, with the state at that time", () => {
    const storage = memoryStorage();
    const timer = fakeTimer();
    const a = new PracticeAccount();
    a.onChange = practiceSaver(a, storage, timer);
    a.setSpec("t|EURUSD", eurusd);
    a.onQuote("t|EURUSD", 1, 1.1, 1.1001);
    a.place({ key: "t|EURUSD", symbol: "EURUSD", side: "buy", volume: 0.1 });
    a.place({ key: "t|EURUSD", symbol: "EURUSD", side: "buy", volume: 0.2 });
    expect(timer.queue.map((t) => t.ms)).toEqual([400]);
    expect(storage.data.has(PRACTICE_KEY)).toBe(false);
    timer.fire();
    const b = new PracticeAccount();
    restorePractice(b, storage);
    expect(b.positions.map((p) => p.volume)).toEqual([0.1, 0.2]);
    a.close(a.positions[0].id);
    expect(timer.queue).toHaveLength(1);
  });

  it("starts fresh from a missing or unreadable value, and survives a refusing storage", () => {
    const a = new PracticeAccount(3000);
    restorePractice(a, memoryStorage());
    restorePractice(a, memoryStorage({ [PRACTICE_KEY]: "not json" }));
    restorePractice(a, { getItem: () => { throw new Error("denied"); }, setItem: () => {} });
    expect(a.balance).toBe(3000);
    const timer = fakeTimer();
    practiceSaver(a, { getItem: () => null, setItem: () => { throw new Error("quota"); } }, timer)();
    expect(() => timer.fire()).not.toThrow();
  });

  it("follows another window's save unless a change of its own still waits for its write", () => {
    const storage = memoryStorage();
    const timer = fakeTimer();
    const a = new PracticeAccount();
    const saver = practiceSaver(a, storage, timer);
    a.onChange = saver;
    const other = new PracticeAccount(5000);
    storage.setItem(PRACTICE_KEY, other.save());
    expect(followPractice(a, saver, storage)).toBe(true);
    expect(a.balance).toBe(5000);
    expect(followPractice(a, saver, storage)).toBe(false);
    a.reset(7000);
    storage.setItem(PRACTICE_KEY, new PracticeAccount(1).save());
    expect(followPractice(a, saver, storage)).toBe(false);
    saver.flush();
    expect(JSON.parse(storage.data.get(PRACTICE_KEY)!).balance).toBe(7000);
    timer.fire();
    expect(saver.pending()).toBe(false);
  });

  it("a wait caused by quotes alone does not keep another window's closed position alive", () => {
    const storage = memoryStorage();
    const timerA = fakeTimer();
    const timerB = fakeTimer();
    const a = new PracticeAccount();
    const saverA = practiceSaver(a, storage, timerA);
    a.onChange = saverA;
    a.setSpec("t|EURUSD", eurusd);
    a.onQuote("t|EURUSD", 1, 1.1, 1.1001);
    a.place({ key: "t|EURUSD", symbol: "EURUSD", side: "buy", volume: 0.1 });
    timerA.fire();
    // Window b holds the same account and takes quotes, so a write of its own always waits.
    const b = new PracticeAccount();
    restorePractice(b, storage);
    const saverB = practiceSaver(b, storage, timerB);
    b.onChange = saverB;
    b.setSpec("t|EURUSD", eurusd);
    b.onQuote("t|EURUSD", 2, 1.1005, 1.1006);
    expect(saverB.pending()).toBe(true);
    a.close(a.positions[0].id);
    timerA.fire();
    expect(followPractice(b, saverB, storage)).toBe(true);
    expect(b.positions).toEqual([]);
    timerB.fire();
    expect(JSON.parse(storage.data.get(PRACTICE_KEY)!).positions).toEqual([]);
  });
});
