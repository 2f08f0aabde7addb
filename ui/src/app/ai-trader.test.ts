import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../../tests/fixtures/memory-storage";
import { windowChat } from "./ai-trader";

afterEach(() => vi.unstubAllGlobals());

/** The page's session storage as `get` gives it (stubbed first, so it is put back after the test). */
function sessionStorageFrom(get: () => Storage): void {
  vi.stubGlobal("sessionStorage", undefined);
  Object.defineProperty(globalThis, "sessionStorage", { configurable: true, get });
}

describe("the AI chat a window keeps across a reload", () => {
  it("is kept in the window's session storage, which is first opened when the chat is read", () => {
    const session = new MemoryStorage();
    let opened = 0;
    sessionStorageFrom(() => {
      opened++;
      return session;
    });
    const chat = windowChat("w2");
    expect(opened).toBe(0);
    expect(chat.load()).toBeNull();
    expect(opened).toBe(1);
    chat.save({ next: 3 });
    expect(windowChat("w2").load()).toEqual({ next: 3 });
    expect(windowChat("main").load()).toBeNull();
  });

  it("goes on without one when the window's session storage cannot be opened", () => {
    sessionStorageFrom(() => {
      throw new Error("SecurityError");
    });
    const chat = windowChat("main");
    expect(chat.load()).toBeNull();
    expect(() => chat.save({ next: 1 })).not.toThrow();
  });
});
