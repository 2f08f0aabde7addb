import { describe, expect, it } from "vitest";
import type { TerminalInfo } from "../../core/records";
import { bootSequence, type BootState } from "./sequence";

function term(id: string, connected: boolean, name = id): TerminalInfo {
  return { id, name, connected } as TerminalInfo;
}

/** A fake clock whose sleeps move time and let the test change the state at given times. */
function harness(state: Partial<BootState>, events: Record<number, () => void> = {}) {
  let t = 0;
  const notes: [string, number, number][] = [];
  let doneAt = -1;
  const full: BootState = {
    windowId: "main",
    isConnected: () => true,
    terminalsKnown: () => true,
    terminalList: () => [],
    terminalLabel: (x) => x?.name ?? "",
    autoStart: () => [],
    terminalStartErrors: () => ({}),
    activeCharts: () => [],
    ...state,
  };
  const fire = () => {
    for (const [at, fn] of Object.entries(events)) {
      if (Number(at) <= t) {
        fn();
        delete events[Number(at)];
      }
    }
  };
  const run = bootSequence({
    state: full,
    note: async (text, progress) => {
      notes.push([text, progress, t]);
    },
    done: async () => {
      doneAt = t;
    },
    now: () => t,
    sleep: async (ms) => {
      t += ms;
      fire();
    },
  });
  return { run, notes, done: () => doneAt };
}

describe("boot sequence", () => {
  it("goes through its notes at once when everything is there", async () => {
    const h = harness({ activeCharts: () => [{ hasSymbol: true, status: "ready" }] });
    await h.run;
    expect(h.notes.map(([text, p]) => [text, p])).toEqual([
      ["Starting Zentavira", 0.1],
      ["Connecting to the data core", 0.22],
      ["Finding your broker terminals", 0.4],
      ["Loading your chart", 0.78],
      ["Ready", 1],
    ]);
    expect(h.done()).toBe(0);
  });

  it("ends after every wait's limit when nothing ever comes", async () => {
    const h = harness({
      isConnected: () => false,
      terminalsKnown: () => false,
      activeCharts: () => [
        { hasSymbol: true, status: "loading" },
        { hasSymbol: true, status: null },
        { hasSymbol: false, status: null },
      ],
    });
    await h.run;
    expect(h.notes.find((n) => n[0] === "Finding your broker terminals")![2]).toBe(8000);
    expect(h.notes.find((n) => n[0] === "Loading your 2 charts")![2]).toBe(12_000);
    expect(h.done()).toBe(22_000);
  });

  it("waits for each auto-started terminal, in the setting's order, until it connects or fails", async () => {
    let list = [term("b", false, "Beta"), term("a", false, ""), term("c", false)];
    let errors: Record<string, string> = {};
    const h = harness(
      { terminalList: () => list, autoStart: () => ["gone", "a", "b"], terminalStartErrors: () => errors },
      {
        300: () => (errors = { a: "The terminal could not start." }),
        1000: () => (list = list.map((t) => (t.id === "b" ? term("b", true, "Beta") : t))),
      },
    );
    await h.run;
    expect(h.notes.slice(3).map(([text, p, at]) => [text, p, at])).toEqual([
      ["Starting a terminal in the background", 0.5, 0],
      ["Starting Beta in the background", 0.6, 300],
      ["Ready", 1, 1000],
    ]);
  });

  it("a terminal that never connects holds the boot 12 s at most; a start that succeeds still waits for it to connect", async () => {
    let list = [term("x", false, "Slow")];
    const h = harness(
      { terminalList: () => list, autoStart: () => ["x"], terminalStartErrors: () => ({ x: "" }) },
      { 20_000: () => (list = [term("x", true, "Slow")]) },
    );
    await h.run;
    expect(h.done()).toBe(12_000);
  });

  it("charts count as loaded once their panes are ready, offline or failed", async () => {
    let status: string | null = null;
    const h = harness(
      { activeCharts: () => [{ hasSymbol: true, status: "offline" }, { hasSymbol: true, status }] },
      { 500: () => (status = "idle"), 900: () => (status = "error") },
    );
    await h.run;
    expect(h.done()).toBe(900);
  });

  it("keeps all its waits within the budget that fits before the native watchdog", async () => {
    const h = harness({
      terminalList: () => [term("x", false, "Slow"), term("y", false, "Slower")],
      autoStart: () => ["x", "y"],
      activeCharts: () => [{ hasSymbol: true, status: "loading" }],
    });
    await h.run;
    expect(h.notes.map(([text, p, at]) => [text, p, at]).slice(3)).toEqual([
      ["Starting Slow in the background", 0.5, 0],
      ["Starting Slower in the background", 0.6, 12_000],
      ["Loading your chart", 0.78, 24_000],
      ["Ready", 1, 24_000],
    ]);
    expect(h.done()).toBe(24_000);
  });

  it("a chart window sends nothing", async () => {
    const h = harness({ windowId: "w-1" });
    await h.run;
    expect(h.notes).toEqual([]);
    expect(h.done()).toBe(-1);
  });

  it("failing notes and a failing report do not stop it", async () => {
    let done = false;
    await bootSequence({
      state: {
        windowId: "main",
        isConnected: () => true,
        terminalsKnown: () => true,
        terminalList: () => [],
        terminalLabel: () => "",
        autoStart: () => [],
        terminalStartErrors: () => ({}),
        activeCharts: () => [],
      },
      note: () => Promise.reject(new Error("no shell")),
      done: () => {
        done = true;
        return Promise.reject(new Error("no shell"));
      },
    });
    expect(done).toBe(true);
  });
});
