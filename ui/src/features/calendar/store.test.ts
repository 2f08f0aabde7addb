import { createRoot, createSignal } from "solid-js";
import { describe, expect, it } from "vitest";
import type { CalendarEvent, TerminalInfo } from "../../core/records";
import type { CalendarSource } from "../../engine/workspace/types";
import { createCalendarStore, DAY } from "./store";

const term = (over: Partial<TerminalInfo>): TerminalInfo => ({
  id: "t", name: "T", installPath: "", servers: [], ready: true, bridgeInstalled: true, connected: true, online: true,
  cached: true, server: "S", company: "", gmtOffset: 0, demo: false, synthetic: false, proto: 4, ticks: true,
  legacyBridge: false, running: true, hidden: false, managed: false, serviceListed: true, bridgeCurrent: true, ...over,
});
const tick = () => new Promise((r) => setTimeout(r, 0));

function setup(source: CalendarSource, terminals: TerminalInfo[]) {
  let t = Date.UTC(2025, 0, 15, 12) ;
  const calls: { kind: string; args: number[] }[] = [];
  let store!: ReturnType<typeof createCalendarStore>;
  createRoot(() => {
    const [src] = createSignal(source);
    store = createCalendarStore({
      news: async () => (calls.push({ kind: "news", args: [] }), { fetched: t / 1000 - 120, events: [{ time: t / 1000 + 3600, currency: "USD", title: "CPI m/m", impact: 3, forecast: "0.3%", previous: "0.2%" }], error: null }),
      calendar: async (_id, from, to): Promise<CalendarEvent[]> => {
        calls.push({ kind: "calendar", args: [from, to] });
        return [{ time: from + 3600, currency: "USD", country: "US", importance: 2, name: `At ${from}`, actual: null, forecast: 1, previous: 2, unit: 0, multiplier: 0, digits: 1 }];
      },
      terminalList: () => terminals,
      terminalLabel: (x) => x?.name ?? "",
      serverOffset: () => 7200,
      activeTerm: () => null,
      cachedSpec: () => undefined,
      calendarSource: src,
      now: () => t,
    });
  });
  return { store, calls, advance: (ms: number) => (t += ms) };
}

describe("calendar store", () => {
  it("asks once within 15 s for the same source and notes when no terminal can give actuals", async () => {
    const { store, calls, advance } = setup("forexfactory", []);
    store.refreshCalendar();
    await tick();
    store.refreshCalendar();
    advance(5_000);
    store.refreshCalendar();
    await tick();
    expect(calls.filter((c) => c.kind === "news")).toHaveLength(1);
    expect(store.calendarRows()).toHaveLength(1);
    expect(store.calendarStatus().note).toBe("Updated 2 minutes ago. Actual figures appear when a broker terminal with the current bridge is running.");
    expect(store.calendarFromTerminal()).toBe(false);
  });

  it("loads a terminal's calendar in its server time and widens the span by a week per page back", async () => {
    const { store, calls } = setup("terminal", [term({ id: "mt", name: "Broker" })]);
    store.refreshCalendar();
    await tick();
    const first = store.calendarSpan()!;
    expect(first.to - first.from).toBe(21 * DAY);
    expect(calls[0]!.args).toEqual([first.from + 7200, first.to + 7200]);
    expect(store.calendarRows()[0]!.utc).toBe(first.from + 3600);
    expect(store.calendarStatus()).toMatchObject({ source: "Broker (MetaTrader's calendar)", note: "", error: "" });
    store.pageCalendar(-1);
    await tick();
    store.pageCalendar(-1);
    await tick();
    expect(store.calendarSpan()).toEqual({ from: first.from - 14 * DAY, to: first.to });
    expect(store.calendarRows()).toHaveLength(3);
  });

  it("says to start a terminal when none can serve", () => {
    const { store } = setup("terminal", []);
    store.refreshCalendar();
    expect(store.calendarStatus().error).toBe("Start a broker terminal to load its economic calendar.");
  });
});
