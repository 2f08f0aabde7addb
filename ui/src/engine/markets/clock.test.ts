import { describe, expect, it } from "vitest";
import { type ClockKind, type ClockProbe, SERVER_CLOCK_KEY, ServerClockBook, kindOffset } from "./clock";
import { memoryStorage } from "./storage";
import { LocalStore } from "../../core/storage";
import { createServerClocks } from "./page";
import { MemoryStorage } from "../../../tests/fixtures/memory-storage";
import type { SymbolInfo } from "./types";
import { zoneLocalToUtc, zoneOffset } from "./zones";

const H = 3600;
const utc = (iso: string) => Date.parse(iso) / 1000;
const NY = "America/New_York";

/**
 * Hourly bars of a broker whose clock follows `kind` + `base`, with forex weeks that open on
 * Sunday 17:00 New York and close on Friday 17:00 New York, the newest bar at or before `now`.
 */
function hourlySeries(kind: ClockKind, base: number, nowSec: number, count = 9000): Float64Array {
  const times: number[] = [];
  // Start from the Sunday on or before now's New York date and walk back week by week.
  const nyDay = Math.floor((nowSec + zoneOffset(NY, nowSec)) / 86400);
  let sunday = (nyDay - ((nyDay + 4) % 7)) * 86400;
  while (times.length < count) {
    const open = zoneLocalToUtc(NY, sunday + 17 * H);
    const close = zoneLocalToUtc(NY, sunday + 5 * 86400 + 17 * H);
    const week: number[] = [];
    for (let u = open; u < close; u += H) if (u <= nowSec) week.push(u + kindOffset(kind, u) + base);
    times.unshift(...week);
    sunday -= 7 * 86400;
  }
  const kept = times.slice(-count);
  const flat = new Float64Array(kept.length * 6);
  kept.forEach((t, i) => flat.set([t, 1.1, 1.1, 1.1, 1.1, 10], i * 6));
  return flat;
}

const majors: SymbolInfo[] = [
  { name: "XAUUSD", desc: "", path: "", digits: 2, selected: true },
  { name: "EURUSD", desc: "", path: "", digits: 5, selected: false },
  { name: "AUDUSD.m", desc: "", path: "", digits: 5, selected: true },
  { name: "GBPUSD.m", desc: "", path: "", digits: 5, selected: true },
];

function probeOf(flat: Float64Array, calls: unknown[][] = []): ClockProbe {
  return {
    symbols: async () => majors,
    bars: async (...args) => {
      calls.push(args);
      return flat;
    },
  };
}

function book(nowSec: number, probe: ClockProbe | null = null, stored?: string) {
  const storage = memoryStorage(stored === undefined ? {} : { [SERVER_CLOCK_KEY]: stored });
  const b = new ServerClockBook({ storage, now: () => nowSec * 1000, probe });
  return { b, storage };
}

describe("server clocks shared by windows", () => {
  it("two windows learning different terminals both keep theirs, and each follows the other", () => {
    const now = utc("2026-07-15T12:00:00Z");
    const storage = memoryStorage();
    const a = new ServerClockBook({ storage, now: () => now * 1000 });
    const b = new ServerClockBook({ storage, now: () => now * 1000 });
    let heard = 0;
    b.subscribe(() => heard++);
    a.learnServerOffset("t1", 3 * H, false);
    b.learnServerOffset("t2", 2 * H, false);
    expect(Object.keys(JSON.parse(storage.data.get(SERVER_CLOCK_KEY)!)).sort()).toEqual(["t1", "t2"]);
    expect(b.clockOffsetAt("t1", now)).toBe(3 * H);
    const before = heard;
    a.reload();
    expect(a.clockOffsetAt("t2", now)).toBe(2 * H);
    b.reload();
    expect(heard).toBe(before);
  });
});

describe("page server clocks", () => {
  it("follow the models other windows learn through the storage event", () => {
    const shared = new MemoryStorage();
    const storeA = new LocalStore(shared, null);
    const storeB = new LocalStore(shared, null);
    const a = createServerClocks(storeA);
    const b = createServerClocks(storeB);
    a.learnServerOffset("t1", 3 * H, false);
    b.learnServerOffset("t2", 2 * H, false);
    storeA.notifyChange(SERVER_CLOCK_KEY);
    expect([...a.clockModels().keys()].sort()).toEqual(["t1", "t2"]);
    expect([...b.clockModels().keys()].sort()).toEqual(["t1", "t2"]);
  });
});

describe("server clock inference from week openings", () => {
  const summer = utc("2026-07-15T12:00:00Z");
  const winter = utc("2026-01-14T12:00:00Z");
  it.each([
    // broker's true rule, base, now, kind guessed from the offset alone, kind after the check
    ["New York close at midnight (us, NY+7)", "us", 7 * H, summer, "us", "us"],
    ["London + 2 hours, guessed us in summer", "eu", 2 * H, summer, "us", "eu"],
    ["London + 2 hours in winter, guessed us", "eu", 2 * H, winter, "us", "eu"],
    ["London + 1 hour in summer", "eu", H, summer, "fixed", "eu"],
    ["fixed GMT+2 in summer", "fixed", 2 * H, summer, "fixed", "fixed"],
    ["fixed GMT+2, guessed us in winter", "fixed", 2 * H, winter, "us", "fixed"],
    ["fixed GMT+3 in summer, guessed us", "fixed", 3 * H, summer, "us", "fixed"],
    ["us rule, NY+8", "us", 8 * H, winter, "fixed", "us"],
  ] as const)("%s", async (_what, kind, base, now, guessed, learnt) => {
    const reported = kindOffset(kind, now) + base;
    const calls: unknown[][] = [];
    const { b, storage } = book(now, probeOf(hourlySeries(kind, base, now), calls));
    const check = b.learnServerOffset("t1", reported, false);
    expect(check).toBeNull();
    expect(b.clockModel("t1")?.kind).toBe(guessed);
    await b.learnServerOffset("t1", reported, true);
    expect(calls).toEqual([["t1", "GBPUSD.m", 16385, 0, 9000]]);
    const model = b.clockModel("t1")!;
    expect(model).toEqual({ kind: learnt, base: reported - kindOffset(learnt, now), checked: now * 1000 });
    // the model now places every past week opening at 17:00 New York
    const flat = hourlySeries(kind, base, now);
    for (let i = 6; i < flat.length; i += 6) {
      if (flat[i] - flat[i - 6] <= 30 * H) continue;
      const u = b.serverToUtc("t1", flat[i]);
      expect(u + zoneOffset(NY, u) - Math.floor((u + zoneOffset(NY, u)) / 86400) * 86400).toBe(17 * H);
    }
    expect(JSON.parse(storage.data.get(SERVER_CLOCK_KEY)!).t1).toEqual(model);
  });

  it("leaves the guess in place, marked checked, with fewer than 20 week openings", async () => {
    const now = summer;
    const { b } = book(now, probeOf(hourlySeries("eu", 2 * H, now, 120 * 15)));
    await b.learnServerOffset("t1", 3 * H, true);
    expect(b.clockModel("t1")).toEqual({ kind: "us", base: 7 * H, checked: now * 1000 });
  });

  it("decides nothing when no rule fits 90 % of the weeks", async () => {
    const now = summer;
    const flat = hourlySeries("us", 7 * H, now);
    // shift every other week's bars by two hours: no single rule explains that clock
    let week = 0;
    for (let i = 0; i < flat.length; i += 6) {
      if (i > 0 && flat[i] - flat[i - 6] > 30 * H) week++;
      if (week % 2 === 1) flat[i] += 2 * H;
    }
    const { b } = book(now, probeOf(flat));
    await b.learnServerOffset("t1", 3 * H, true);
    expect(b.clockModel("t1")).toEqual({ kind: "us", base: 7 * H, checked: now * 1000 });
  });

  it.each([
    ["the symbol list fails", { symbols: async () => Promise.reject(new Error("gone")), bars: async () => new Float64Array() }],
    ["the bars fail", { symbols: async () => majors, bars: async () => Promise.reject(new Error("Terminal disconnected")) }],
    ["no currency pair is selected", { symbols: async () => [majors[0]], bars: async () => new Float64Array() }],
  ] as [string, ClockProbe][])("stays unchecked when %s", async (_what, probe) => {
    const { b } = book(summer, probe);
    await b.learnServerOffset("t1", 3 * H, true);
    expect(b.clockModel("t1")).toEqual({ kind: "us", base: 7 * H });
  });

  it("checks at most once per 30 days and never twice at once", async () => {
    let now = utc("2026-07-15T12:00:00Z");
    const calls: unknown[][] = [];
    const probe = probeOf(hourlySeries("us", 7 * H, now), calls);
    const b = new ServerClockBook({ storage: memoryStorage(), now: () => now * 1000, probe });
    const first = b.learnServerOffset("t1", 3 * H, true);
    expect(b.learnServerOffset("t1", 3 * H, true)).toBeNull();
    await first;
    now += 29 * 86400;
    expect(b.learnServerOffset("t1", 3 * H, true)).toBeNull();
    now += 2 * 86400;
    await b.learnServerOffset("t1", 3 * H, true);
    expect(calls).toHaveLength(2);
  });
});

describe("learning a reported offset", () => {
  it.each([
    // now, reported, stored model, offset given back for a January time
    ["July, +3h", "2026-07-15T12:00:00Z", 10_800, { kind: "us", base: 25_200 }, 7200],
    ["January, +2h", "2026-01-15T12:00:00Z", 7200, { kind: "us", base: 25_200 }, 7200],
    ["a half-hour zone", "2026-07-15T12:00:00Z", 19_800, { kind: "fixed", base: 19_800 }, 19_800],
    ["off by a minute", "2026-07-15T12:00:00Z", 3660, { kind: "fixed", base: 3600 }, 3600],
    ["west of UTC", "2026-07-15T12:00:00Z", -4 * H, { kind: "fixed", base: -4 * H }, -4 * H],
  ] as const)("%s", (_what, iso, reported, model, january) => {
    const { b } = book(utc(iso));
    b.learnServerOffset("t1", reported, false);
    expect(b.clockModel("t1")).toEqual(model);
    expect(b.clockOffsetAt("t1", utc("2026-01-20T00:00:00Z"))).toBe(january);
  });

  it("keeps a model (and its check) whose offset now matches, and replaces one that does not", () => {
    const now = utc("2026-07-15T12:00:00Z");
    const { b } = book(now, null, JSON.stringify({ t1: { kind: "eu", base: 7200, checked: 5 } }));
    b.learnServerOffset("t1", 3 * H, false);
    expect(b.clockModel("t1")).toEqual({ kind: "eu", base: 7200, checked: 5 });
    b.learnServerOffset("t1", 2 * H, false);
    expect(b.clockModel("t1")).toEqual({ kind: "fixed", base: 7200 });
  });

  it("drops stored entries that do not read, and reads an unreadable value as empty", () => {
    const stored = JSON.stringify({
      good: { kind: "eu", base: 7200 },
      badKind: { kind: "asia", base: 0 },
      badBase: { kind: "us", base: "7" },
      nan: { kind: "us", base: null },
      notObject: 5,
    });
    expect([...book(0, null, stored).b.all().keys()]).toEqual(["good"]);
    expect(book(0, null, "{not json").b.all().size).toBe(0);
    expect(book(0, null, "[1,2]").b.all().size).toBe(0);
  });

  it("tells its subscribers about each change", () => {
    const { b } = book(utc("2026-07-15T12:00:00Z"));
    let changes = 0;
    b.subscribe(() => changes++);
    b.learnServerOffset("t1", 3 * H, false);
    b.learnServerOffset("t1", 3 * H, false);
    expect(changes).toBe(1);
  });
});

describe("display conversions", () => {
  const { b } = book(utc("2026-01-15T12:00:00Z"));
  b.learnServerOffset("us", 2 * H, false); // NY+7: +2h in winter, +3h in summer

  it.each([
    // choice, server time, shift
    ["server", "2026-01-20T10:00:00Z", 0],
    ["utc", "2026-01-20T10:00:00Z", -2 * H],
    ["utc", "2026-07-20T10:00:00Z", -3 * H],
    ["America/New_York", "2026-01-20T10:00:00Z", -7 * H],
    ["Asia/Kolkata", "2026-01-20T10:00:00Z", 3 * H + 1800],
    ["Europe/London", "2026-03-20T10:00:00Z", -3 * H], // US already on summer time, London not yet
    ["nonsense", "2026-01-20T10:00:00Z", -2 * H],
  ])("%s shift of server time %s", (choice, iso, shift) => {
    expect(b.displayShiftFor(choice, "us", utc(iso))).toBe(shift);
  });

  it("gives 0 shift and the raw time for a terminal without a model in server time", () => {
    expect(b.displayShiftFor("server", "nobody", 12345)).toBe(0);
    expect(b.serverToUtc("nobody", 12345)).toBe(12345);
    expect(b.displayToServerFor("utc", "nobody", 12345)).toBe(12345);
  });

  it("turns a typed wall-clock time back into server time", () => {
    // 09:00 in New York on 2026-03-09 (daylight time) is 13:00 UTC, 16:00 on the server
    expect(b.displayToServerFor("America/New_York", "us", utc("2026-03-09T09:00:00Z"))).toBe(utc("2026-03-09T16:00:00Z"));
    expect(b.displayToServerFor("server", "us", 777)).toBe(777);
  });

  it.each([
    ["server", "2026-07-01T00:00:00Z", 3 * H],
    ["utc", "2026-07-01T00:00:00Z", 0],
    ["Asia/Tokyo", "2026-07-01T00:00:00Z", 9 * H],
  ])("display offset of %s", (choice, iso, offset) => {
    expect(b.displayOffsetFor(choice, "us", utc(iso))).toBe(offset);
  });

  it("round-trips server and UTC times across the spring change", () => {
    for (let t = utc("2026-03-07T00:00:00Z"); t < utc("2026-03-10T00:00:00Z"); t += 600) {
      expect(b.serverToUtc("us", b.utcToServer("us", t))).toBe(t);
    }
  });
});
