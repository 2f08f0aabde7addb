import { describe, expect, it, vi } from "vitest";
import {
  formatUtcOffset,
  isValidZone,
  resolveZone,
  timeZoneList,
  zoneCity,
  zoneLabel,
  zoneLocalToUtc,
  zoneOffset,
  zoneOffsetNow,
  zoneTableBuilt,
} from "./zones";

const utc = (iso: string) => Date.parse(iso) / 1000;
const H = 3600;

/** The zone's offset straight from the formatter, independent of the tables. */
const direct = new Map<string, Intl.DateTimeFormat>();
function directOffset(zone: string, t: number): number {
  let f = direct.get(zone);
  if (!f) {
    f = new Intl.DateTimeFormat("en-GB", {
      timeZone: zone, hourCycle: "h23", year: "numeric", month: "2-digit", day: "2-digit",
      hour: "2-digit", minute: "2-digit", second: "2-digit",
    });
    direct.set(zone, f);
  }
  const p: Record<string, number> = {};
  for (const part of f.formatToParts(t * 1000)) if (part.type !== "literal") p[part.type] = Number(part.value);
  return (Date.UTC(p.year, p.month - 1, p.day, p.hour % 24, p.minute, p.second) - t * 1000) / 1000;
}

describe("zoneOffset across daylight-saving changes", () => {
  it.each([
    // zone, UTC instant, offset
    ["America/New_York", "2026-03-08T06:59:59Z", -5 * H],
    ["America/New_York", "2026-03-08T07:00:00Z", -4 * H],
    ["America/New_York", "2026-11-01T05:59:59Z", -4 * H],
    ["America/New_York", "2026-11-01T06:00:00Z", -5 * H],
    ["America/New_York", "2006-04-02T06:59:00Z", -5 * H], // the rule before 2007: first Sunday of April
    ["America/New_York", "2006-04-02T07:00:00Z", -4 * H],
    ["Europe/London", "2026-03-29T00:59:59Z", 0],
    ["Europe/London", "2026-03-29T01:00:00Z", H],
    ["Europe/London", "2026-10-25T01:00:00Z", 0],
    ["Australia/Sydney", "2026-04-04T15:59:59Z", 11 * H],
    ["Australia/Sydney", "2026-04-04T16:00:00Z", 10 * H],
    ["Pacific/Chatham", "2026-01-10T00:00:00Z", 13 * H + 2700],
    ["Pacific/Chatham", "2026-07-10T00:00:00Z", 12 * H + 2700],
    ["Asia/Kathmandu", "2026-07-10T00:00:00Z", 5 * H + 2700],
    ["Asia/Kolkata", "1999-07-10T00:00:00Z", 5 * H + 1800],
    ["Asia/Tehran", "2026-07-10T00:00:00Z", 3 * H + 1800], // no daylight saving since 2022
    ["Asia/Tehran", "2020-07-10T00:00:00Z", 4 * H + 1800],
    ["America/Sao_Paulo", "2026-01-10T00:00:00Z", -3 * H],
    ["America/New_York", "2050-07-01T00:00:00Z", -4 * H], // beyond the table: asked directly
    ["America/New_York", "1965-01-01T00:00:00Z", -5 * H],
    ["UTC", "2026-07-01T00:00:00Z", 0],
    ["Not/AZone", "2026-07-01T00:00:00Z", 0],
  ])("%s at %s", (zone, iso, offset) => {
    expect(zoneOffset(zone, utc(iso))).toBe(offset);
  });

  it("agrees with the formatter at every hour around changes and at scattered times", () => {
    const zones = ["America/New_York", "Europe/London", "Australia/Sydney", "Africa/Casablanca", "America/Santiago", "Pacific/Chatham"];
    let seed = 12345;
    const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    for (const zone of zones) {
      for (let i = 0; i < 400; i++) {
        const t = Math.floor(utc("1971-01-01T00:00:00Z") + rand() * (utc("2039-12-01T00:00:00Z") - utc("1971-01-01T00:00:00Z")));
        expect(zoneOffset(zone, t), `${zone} at ${new Date(t * 1000).toISOString()}`).toBe(directOffset(zone, t));
      }
      for (let t = utc("2026-01-01T00:00:00Z"); t < utc("2027-01-01T00:00:00Z"); t += H) {
        expect(zoneOffset(zone, t), `${zone} at ${new Date(t * 1000).toISOString()}`).toBe(directOffset(zone, t));
      }
    }
  });

  it("agrees with the formatter on both sides of every UTC midnight, 1970 to 2040", () => {
    // Tables are built a stretch at a time; stretches meet at UTC midnights.
    for (const zone of ["America/New_York", "Australia/Lord_Howe"]) {
      for (let day = utc("1970-01-01T00:00:00Z"); day <= utc("2040-01-01T00:00:00Z"); day += 86400) {
        for (const t of [day - 1, day]) {
          if (t < 0) continue;
          expect(zoneOffset(zone, t), `${zone} at ${new Date(t * 1000).toISOString()}`).toBe(directOffset(zone, t));
        }
      }
    }
  });
});

describe("New York without the formatter", () => {
  it("agrees with the formatter at every time, 1970 to 2040", () => {
    // The formatter's own changes, found by sampling every six hours and bisecting to the second;
    // New York's changes are months apart, so none hides between two samples.
    const step = 6 * H;
    const from = utc("1970-01-01T00:00:00Z");
    const to = utc("2040-01-01T00:00:00Z");
    let prev = directOffset("America/New_York", from);
    let changes = 0;
    for (let t = from + step; t <= to; t += step) {
      const off = directOffset("America/New_York", t);
      expect(zoneOffset("America/New_York", t), `at ${new Date(t * 1000).toISOString()}`).toBe(off);
      if (off === prev) continue;
      let lo = t - step;
      let hi = t;
      while (hi - lo > 1) {
        const mid = Math.floor((lo + hi) / 2);
        if (directOffset("America/New_York", mid) === prev) lo = mid;
        else hi = mid;
      }
      expect([zoneOffset("America/New_York", lo), zoneOffset("America/New_York", hi)], `change at ${new Date(hi * 1000).toISOString()}`).toEqual([prev, off]);
      prev = off;
      changes++;
    }
    expect(changes).toBe(2 * 70);
  });

  it("sets up no formatter for New York inside the table's years", async () => {
    vi.resetModules();
    const made: unknown[] = [];
    const Real = Intl.DateTimeFormat;
    const spy = vi.spyOn(Intl, "DateTimeFormat").mockImplementation(function (this: unknown, ...args: ConstructorParameters<typeof Real>) {
      made.push(args[1]?.timeZone);
      return new Real(...args);
    } as unknown as typeof Real);
    try {
      const fresh = await import("./zones");
      expect(fresh.zoneOffset("America/New_York", utc("2026-07-01T00:00:00Z"))).toBe(-4 * H);
      expect(fresh.zoneLocalToUtc("America/New_York", utc("1980-01-01T00:00:00Z"))).toBe(utc("1980-01-01T05:00:00Z"));
      expect(fresh.zoneOffsetNow("America/New_York", utc("2026-01-01T00:00:00Z") * 1000)).toBe(-5 * H);
      expect(fresh.resolveZone("America/New_York")).toBe("America/New_York");
      expect(made).toEqual([]);
      // Beyond the table the formatter is asked, as for every other zone.
      expect(fresh.zoneOffset("America/New_York", utc("2050-07-01T00:00:00Z"))).toBe(-4 * H);
      expect(made).toEqual(["America/New_York"]);
    } finally {
      spy.mockRestore();
    }
  });
});

describe("zoneLocalToUtc", () => {
  it.each([
    // zone, wall-clock time written as UTC, expected UTC instant
    ["America/New_York", "2026-03-08T01:30:00Z", "2026-03-08T06:30:00Z"],
    ["America/New_York", "2026-03-08T03:30:00Z", "2026-03-08T07:30:00Z"],
    // 02:30 never happens that night; it lands an hour early rather than failing
    ["America/New_York", "2026-03-08T02:30:00Z", "2026-03-08T06:30:00Z"],
    // 01:30 happens twice in November; the first (daylight) one is taken
    ["America/New_York", "2026-11-01T01:30:00Z", "2026-11-01T05:30:00Z"],
    ["America/New_York", "2026-11-01T02:30:00Z", "2026-11-01T07:30:00Z"],
    ["Europe/London", "2026-07-01T12:00:00Z", "2026-07-01T11:00:00Z"],
    ["Asia/Kathmandu", "2026-07-01T05:45:00Z", "2026-07-01T00:00:00Z"],
    ["UTC", "2026-07-01T05:45:00Z", "2026-07-01T05:45:00Z"],
  ])("%s wall clock %s", (zone, local, expected) => {
    expect(zoneLocalToUtc(zone, utc(local))).toBe(utc(expected));
  });

  it("inverts zoneOffset outside the repeated hour", () => {
    for (let t = utc("2026-01-01T00:00:00Z"); t < utc("2027-01-01T00:00:00Z"); t += 7 * H + 13 * 60) {
      const local = t + zoneOffset("Europe/Berlin", t);
      const back = zoneLocalToUtc("Europe/Berlin", local);
      if (back !== t) expect(back - t).toBe(-H); // only the autumn hour that happens twice may differ
    }
  });
});

describe("zone list and labels", () => {
  it("offers 95 cities, every one usable by the formatter", () => {
    expect(timeZoneList).toHaveLength(95);
    for (const z of timeZoneList) expect(isValidZone(z.id), z.id).toBe(true);
    expect(new Set(timeZoneList.map((z) => z.id)).size).toBe(95);
  });

  it.each([
    ["America/Argentina/Buenos_Aires", "Buenos Aires"],
    ["America/El_Salvador", "San Salvador"],
    ["Pacific/Auckland", "New Zealand"],
    ["Pacific/Fakaofo", "Tokelau"],
    ["America/Port_of_Spain", "Port of Spain"],
  ])("city of %s", (id, city) => {
    expect(zoneCity(id)).toBe(city);
  });

  it.each([
    ["server", "Broker server time"],
    ["utc", "UTC"],
    ["local", "This computer's time"],
    ["Asia/Tokyo", "Tokyo"],
  ])("label of %s", (choice, label) => {
    expect(zoneLabel(choice)).toBe(label);
  });

  it.each([
    [19800, "UTC+5:30"],
    [-10800, "UTC-3"],
    [0, "UTC"],
    [20700, "UTC+5:45"],
    [-34200, "UTC-9:30"],
  ])("formatUtcOffset(%i)", (s, text) => {
    expect(formatUtcOffset(s)).toBe(text);
  });

  it.each([
    ["server", null],
    ["utc", "UTC"],
    ["Europe/Paris", "Europe/Paris"],
    ["Mars/Olympus", "UTC"],
  ])("resolveZone(%s)", (choice, zone) => {
    expect(resolveZone(choice)).toBe(zone);
  });

  it("gives current offsets without building transition tables", () => {
    const now = utc("2026-07-01T10:20:00Z") * 1000;
    expect(zoneOffsetNow("Asia/Kabul", now)).toBe(4 * H + 1800);
    expect(zoneOffsetNow("America/Juneau", now)).toBe(-8 * H);
    expect(zoneTableBuilt("Asia/Kabul")).toBe(false);
    expect(zoneTableBuilt("America/Juneau")).toBe(false);
  });

  it("keeps a current offset for the rest of its hour", () => {
    // 06:30 UTC is still inside the hour that started before New York's spring change at 07:00
    expect(zoneOffsetNow("America/Toronto", utc("2026-03-08T06:30:00Z") * 1000)).toBe(-5 * H);
    expect(zoneOffsetNow("America/Toronto", utc("2026-03-08T06:59:00Z") * 1000)).toBe(-5 * H);
    expect(zoneOffsetNow("America/Toronto", utc("2026-03-08T07:00:00Z") * 1000)).toBe(-4 * H);
  });
});
