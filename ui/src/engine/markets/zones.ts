// Time zones offered for display and the offset arithmetic behind them.
// The page's date formatter is the source of zone rules; since formatting is slow, each zone gets a
// transition table, built a year at a time as times are asked for and kept for the page's life.
// New York, which every US-rule server clock reads, is worked out from its laws instead: setting up
// the browser's time-zone data costs tens of milliseconds, which the first chart should not wait for.

export interface ZoneEntry {
  id: string;
  city: string;
}

const ZONE_IDS = [
  "Pacific/Honolulu", "America/Anchorage", "America/Juneau", "America/Los_Angeles", "America/Vancouver",
  "America/Denver", "America/Phoenix", "America/Chicago", "America/Mexico_City", "America/El_Salvador",
  "America/Bogota", "America/Lima", "America/New_York", "America/Toronto", "America/Caracas", "America/Halifax",
  "America/Argentina/Buenos_Aires", "America/Santiago", "America/Sao_Paulo", "Atlantic/Azores", "Africa/Casablanca",
  "Europe/Dublin", "Europe/Lisbon", "Europe/London", "Atlantic/Reykjavik", "Europe/Amsterdam", "Europe/Belgrade",
  "Europe/Berlin", "Europe/Bratislava", "Europe/Brussels", "Europe/Budapest", "Europe/Copenhagen", "Africa/Lagos",
  "Europe/Luxembourg", "Europe/Madrid", "Europe/Malta", "Europe/Oslo", "Europe/Paris", "Europe/Prague", "Europe/Rome",
  "Europe/Stockholm", "Africa/Tunis", "Europe/Vienna", "Europe/Warsaw", "Europe/Zurich", "Europe/Athens",
  "Europe/Bucharest", "Africa/Cairo", "Europe/Helsinki", "Asia/Jerusalem", "Africa/Johannesburg", "Europe/Kyiv",
  "Asia/Nicosia", "Europe/Riga", "Europe/Tallinn", "Europe/Vilnius", "Asia/Bahrain", "Europe/Istanbul", "Asia/Kuwait",
  "Europe/Moscow", "Africa/Nairobi", "Asia/Qatar", "Asia/Riyadh", "Asia/Tehran", "Asia/Dubai", "Asia/Muscat",
  "Asia/Kabul", "Asia/Ashgabat", "Asia/Karachi", "Asia/Almaty", "Asia/Colombo", "Asia/Kolkata", "Asia/Kathmandu",
  "Asia/Dhaka", "Asia/Yangon", "Asia/Bangkok", "Asia/Ho_Chi_Minh", "Asia/Jakarta", "Asia/Chongqing", "Asia/Hong_Kong",
  "Asia/Kuala_Lumpur", "Asia/Manila", "Australia/Perth", "Asia/Shanghai", "Asia/Singapore", "Asia/Taipei",
  "Asia/Seoul", "Asia/Tokyo", "Australia/Adelaide", "Australia/Brisbane", "Australia/Sydney", "Pacific/Norfolk",
  "Pacific/Auckland", "Pacific/Chatham", "Pacific/Fakaofo",
];

const CITY_NAMES: Record<string, string> = {
  "America/El_Salvador": "San Salvador",
  "Pacific/Norfolk": "Norfolk Island",
  "Pacific/Auckland": "New Zealand",
  "Pacific/Chatham": "Chatham Islands",
  "Pacific/Fakaofo": "Tokelau",
};

function lastPartCity(id: string): string {
  return (id.split("/").pop() ?? id).replace(/_/g, " ");
}

export const timeZoneList: readonly ZoneEntry[] = Object.freeze(
  ZONE_IDS.map((id) => Object.freeze({ id, city: CITY_NAMES[id] ?? lastPartCity(id) })),
);
const cityById = new Map(timeZoneList.map((z) => [z.id, z.city]));

export function zoneCity(id: string): string {
  return cityById.get(id) ?? lastPartCity(id);
}

export function zoneLabel(choice: string): string {
  if (choice === "server") return "Broker server time";
  if (choice === "utc") return "UTC";
  if (choice === "local") return "This computer's time";
  return zoneCity(choice);
}

export function formatUtcOffset(seconds: number): string {
  if (seconds === 0) return "UTC";
  const abs = Math.abs(seconds);
  const hours = Math.floor(abs / 3600);
  const minutes = Math.floor((abs % 3600) / 60);
  return `UTC${seconds < 0 ? "-" : "+"}${hours}${minutes > 0 ? ":" + String(minutes).padStart(2, "0") : ""}`;
}

// ---- sampling the page's formatter ----

const formatters = new Map<string, Intl.DateTimeFormat | null>();

function formatterFor(id: string): Intl.DateTimeFormat | null {
  let f = formatters.get(id);
  if (f !== undefined) return f;
  try {
    f = new Intl.DateTimeFormat("en-US", {
      timeZone: id,
      hourCycle: "h23",
      year: "numeric",
      month: "numeric",
      day: "numeric",
      hour: "numeric",
      minute: "numeric",
      second: "numeric",
    });
  } catch {
    f = null;
  }
  formatters.set(id, f);
  return f;
}

/** Wall-clock time read as UTC minus the instant, in whole minutes; t in seconds. */
function sampleOffset(f: Intl.DateTimeFormat, t: number): number {
  const ms = t * 1000;
  const text = f.format(ms);
  // "M/D/YYYY, HH:MM:SS": pick the six digit runs without a regular expression (this runs
  // thousands of times per zone table).
  const n = [0, 0, 0, 0, 0, 0];
  let k = -1;
  let inRun = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i) - 48;
    if (c >= 0 && c <= 9) {
      if (!inRun) {
        if (++k > 5) break;
        inRun = true;
      }
      n[k] = n[k] * 10 + c;
    } else inRun = false;
  }
  let wall: number;
  if (k === 5) {
    wall = Date.UTC(n[2], n[0] - 1, n[1], n[3] === 24 ? 0 : n[3], n[4], n[5]);
  } else {
    const parts: Record<string, number> = {};
    for (const p of f.formatToParts(ms)) if (p.type !== "literal") parts[p.type] = Number(p.value);
    wall = Date.UTC(parts.year, parts.month - 1, parts.day, parts.hour === 24 ? 0 : parts.hour, parts.minute, parts.second);
  }
  // The formatter drops the instant's milliseconds, so compare with the whole second.
  return Math.round((wall - Math.floor(ms / 1000) * 1000) / 60000) * 60;
}

// ---- transition tables ----

// A zone's table covers 1970-2040 but is built a stretch at a time, when a time inside the stretch
// is first asked for: the first terminal list asks New York for today only, and building all
// seventy years then held the page's start for a tenth of a second. Stretches are whole runs of
// the 10-day sampling grid, so each is sampled and bisected exactly as one long table would be.
const TABLE_FROM = 0; // 1970-01-01
const TABLE_TO = Date.UTC(2040, 0, 1) / 1000;
const TABLE_STEP = 10 * 86400;
const CHUNK_STEPS = 36; // about a year per stretch
const CHUNK_SPAN = CHUNK_STEPS * TABLE_STEP;
const CHUNKS = Math.ceil((TABLE_TO - TABLE_FROM) / CHUNK_SPAN);

interface ZoneChunk {
  /** Start of each offset period in UTC seconds; the first is the stretch's start. */
  times: number[];
  offsets: number[];
  /** Index found by the previous lookup: neighbouring lookups cost one comparison. */
  last: number;
  /** The UTC seconds this stretch answers for: from <= t < until (the last one takes TABLE_TO too). */
  from: number;
  until: number;
}

type ZoneTable = (ZoneChunk | undefined)[];

const tables = new Map<string, ZoneTable>();

// ---- New York by its laws ----

const NEW_YORK = "America/New_York";
const DAY = 86400;

/** Day number (days since 1970-01-01) of the first Sunday on or after y-m-d (m from 0). */
function sundayFrom(y: number, m: number, d: number): number {
  const day = Date.UTC(y, m, d) / 86_400_000;
  return day + ((7 - ((day + 4) % 7)) % 7); // 1970-01-01 was a Thursday
}

/** Day number of the month's last Sunday (m from 0). */
function lastSunday(y: number, m: number): number {
  const day = Date.UTC(y, m + 1, 0) / 86_400_000;
  return day - ((day + 4) % 7);
}

/**
 * The UTC seconds at which New York's daylight time starts and ends in year y (1970-2039): both
 * changes fall at 02:00 local time, that is 07:00 UTC in spring and 06:00 UTC in autumn.
 */
function newYorkSummer(y: number): [number, number] {
  let start: number;
  let end: number;
  if (y >= 2007) {
    start = sundayFrom(y, 2, 8); // second Sunday of March
    end = sundayFrom(y, 10, 1); // first Sunday of November
  } else {
    end = lastSunday(y, 9);
    if (y >= 1987) start = sundayFrom(y, 3, 1); // first Sunday of April
    else if (y === 1974) start = Date.UTC(1974, 0, 6) / 86_400_000; // the winter of the oil crisis
    else if (y === 1975) start = Date.UTC(1975, 1, 23) / 86_400_000;
    else start = lastSunday(y, 3);
  }
  return [start * DAY + 7 * 3600, end * DAY + 6 * 3600];
}

const EST = -5 * 3600;
const EDT = -4 * 3600;

/** New York's stretch of the table, the same periods the formatter's sampling would find. */
function newYorkChunk(from: number, end: number): ZoneChunk {
  const times = [from];
  const offsets = [EST];
  const first = new Date(from * 1000).getUTCFullYear();
  const last = new Date(end * 1000).getUTCFullYear();
  for (let y = first; y <= last; y++) {
    const [spring, autumn] = newYorkSummer(y);
    for (const [t, off] of [[spring, EDT], [autumn, EST]]) {
      if (t <= from) offsets[0] = off;
      else if (t < end) {
        times.push(t);
        offsets.push(off);
      }
    }
  }
  return { times, offsets, last: 0, from, until: end === TABLE_TO ? Infinity : end };
}

/** Zones whose stretches are worked out without the formatter. */
const ruled = new Map<string, (from: number, end: number) => ZoneChunk>([[NEW_YORK, newYorkChunk]]);

function buildChunk(id: string, k: number): ZoneChunk | null {
  const from = TABLE_FROM + k * CHUNK_SPAN;
  const end = Math.min(from + CHUNK_SPAN, TABLE_TO);
  const rule = ruled.get(id);
  if (rule) return rule(from, end);
  const f = formatterFor(id);
  if (!f) return null;
  return sampledChunk(f, from, end);
}

function sampledChunk(f: Intl.DateTimeFormat, from: number, end: number): ZoneChunk {
  const times = [from];
  const offsets = [sampleOffset(f, from)];
  let prevT = from;
  let prevOff = offsets[0];
  for (let t = from + TABLE_STEP; ; t += TABLE_STEP) {
    const at = Math.min(t, end);
    const off = sampleOffset(f, at);
    if (off !== prevOff) {
      // Bisect on whole minutes: rule changes fall on minute boundaries, so the table is exact.
      let a = prevT / 60;
      let oa = prevOff;
      const b = at / 60;
      for (;;) {
        let lo = a;
        let hi = b;
        let hiOff = off;
        while (hi - lo > 1) {
          const mid = Math.floor((lo + hi) / 2);
          const m = sampleOffset(f, mid * 60);
          if (m === oa) lo = mid;
          else {
            hi = mid;
            hiOff = m;
          }
        }
        times.push(hi * 60);
        offsets.push(hiOff);
        if (hiOff === off || hi >= b) break;
        // Two changes inside one sample step: look for the next one after this.
        a = hi;
        oa = hiOff;
      }
    }
    prevT = at;
    prevOff = off;
    if (at === end) break;
  }
  return { times, offsets, last: 0, from, until: end === TABLE_TO ? Infinity : end };
}

const chunkIndex = (t: number) => Math.min(CHUNKS - 1, Math.floor((t - TABLE_FROM) / CHUNK_SPAN));

/** The stretch of the zone's table holding t (inside the table's years); null for a zone the page cannot format. */
function chunkFor(id: string, t: number): ZoneChunk | null {
  let table = tables.get(id);
  const k = chunkIndex(t);
  const kept = table?.[k];
  if (kept) return kept;
  const chunk = buildChunk(id, k);
  if (!chunk) return null;
  if (!table) {
    table = new Array<ZoneChunk | undefined>(CHUNKS);
    tables.set(id, table);
  }
  table[k] = chunk;
  return chunk;
}

function lookup(chunk: ZoneChunk, t: number): number {
  const { times, offsets } = chunk;
  const n = times.length;
  let i = chunk.last;
  if (times[i] <= t && (i + 1 >= n || t < times[i + 1])) return offsets[i];
  i++;
  if (i < n && times[i] <= t && (i + 1 >= n || t < times[i + 1])) {
    chunk.last = i;
    return offsets[i];
  }
  let lo = 0;
  let hi = n - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (times[mid] <= t) lo = mid;
    else hi = mid - 1;
  }
  chunk.last = lo;
  return offsets[lo];
}

export function isValidZone(id: string): boolean {
  return id === "UTC" || ruled.has(id) || formatterFor(id) !== null;
}

/** Seconds east of UTC in a zone at UTC time t (seconds); 0 for UTC and for zones the page cannot format. */
let lastId = "";
let lastChunk: ZoneChunk | null = null;

export function zoneOffset(id: string, t: number): number {
  // Charts ask one zone many times in a row: skip the map lookups for it.
  if (id === lastId && lastChunk !== null && t >= lastChunk.from && t < lastChunk.until && t <= TABLE_TO) return lookup(lastChunk, t);
  if (id === "UTC" || !Number.isFinite(t)) return 0;
  // Outside the table's years the formatter is asked directly rather than guessing.
  if (t < TABLE_FROM || t > TABLE_TO) {
    const f = formatterFor(id);
    return f ? sampleOffset(f, Math.floor(t)) : 0;
  }
  const chunk = chunkFor(id, t);
  if (!chunk) return 0;
  lastId = id;
  lastChunk = chunk;
  return lookup(chunk, t);
}

/** Whether any of the zone's transition table has been built (tests and benchmarks watch the laziness). */
export function zoneTableBuilt(id: string): boolean {
  return tables.get(id)?.some((c) => c !== undefined) ?? false;
}

/** Builds the zone's whole table, 1970-2040 (benchmarks measure the full cost). */
export function buildZoneTable(id: string): void {
  for (let k = 0; k < CHUNKS; k++) if (!chunkFor(id, TABLE_FROM + k * CHUNK_SPAN)) return;
}

const currentOffsets = new Map<string, { hour: number; offset: number }>();

/**
 * The zone's offset at the start of the current hour, kept for the rest of the hour. One sample
 * of the formatter, not a whole table: the zone menu shows this for every city when it opens.
 */
export function zoneOffsetNow(id: string, nowMs: number = Date.now()): number {
  const hour = Math.floor(nowMs / 3_600_000) * 3600;
  const kept = currentOffsets.get(id);
  if (kept && kept.hour === hour) return kept.offset;
  let offset = 0;
  if (id !== "UTC") {
    const inTable = hour >= TABLE_FROM && hour <= TABLE_TO;
    const chunk = inTable ? (ruled.has(id) ? chunkFor(id, hour) : tables.get(id)?.[chunkIndex(hour)]) : undefined;
    if (chunk) offset = lookup(chunk, hour);
    else {
      const f = formatterFor(id);
      if (f) offset = sampleOffset(f, hour);
    }
  }
  currentOffsets.set(id, { hour, offset });
  return offset;
}

/** The UTC time whose wall-clock time in the zone is `local` (both in seconds). */
export function zoneLocalToUtc(id: string, local: number): number {
  return local - zoneOffset(id, local - zoneOffset(id, local));
}

export function systemZone(): string {
  try {
    return new Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

/**
 * Sets up the browser's time-zone data ahead of its first use (tens of milliseconds the first
 * time): the formatter of `id`, by default of this computer's zone, which the zone menus show first.
 */
export function prepareZoneData(id: string = systemZone()): void {
  if (id !== "UTC") formatterFor(id);
}

/** Whether the zone's offsets inside the table's years are read from the browser's formatter. */
export function zoneNeedsFormatter(id: string): boolean {
  return id !== "UTC" && !ruled.has(id);
}

/** The zone behind a display choice: null for the broker's server clock. */
export function resolveZone(choice: string): string | null {
  if (choice === "server") return null;
  if (choice === "utc") return "UTC";
  if (choice === "local") return systemZone();
  return isValidZone(choice) ? choice : "UTC";
}
