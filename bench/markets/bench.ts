// Figures: the zone menu's current offsets and every zone table it may need, zone lookups, and
// the practice account fed 1,000,000 quotes with 100 open positions. Each beside a reference.

import { PracticeAccount } from "../../ui/src/engine/practice/account";
import { spec } from "../../ui/tests/fixtures/symbol-specs";
import { buildZoneTable, timeZoneList, zoneOffset, zoneOffsetNow } from "../../ui/src/engine/markets/zones";

const ms = (t0: number) => performance.now() - t0;
const fmt = (x: number) => x.toFixed(x < 10 ? 2 : 0);
function row(name: string, value: number, unit: string, ref: number, refName: string) {
  console.log(`${name.padEnd(44)} ${fmt(value).padStart(10)} ${unit.padEnd(9)} reference ${fmt(ref).padStart(10)} ${unit.padEnd(9)} (${refName}) ratio ${(value / ref).toFixed(2)}`);
}

// Reference for formatter work: what the page pays to create a formatter for a zone and format once.
function rawFormat(zone: string, t: number): string {
  return new Intl.DateTimeFormat("en-US", {
    timeZone: zone, hourCycle: "h23", year: "numeric", month: "numeric", day: "numeric",
    hour: "numeric", minute: "numeric", second: "numeric",
  }).format(t);
}

const ids = timeZoneList.map((z) => z.id);
const now = Date.now();

// 1. Opening the 95-city menu: the current offset of every zone (cold caches). The engine's
// time-zone data is loaded once beforehand so neither side pays for it.
rawFormat("UTC", now);
let t0 = performance.now();
for (const id of ids) zoneOffsetNow(id, now);
const menu = ms(t0);
t0 = performance.now();
for (const id of ids) rawFormat(id, now);
const menuRef = ms(t0);
row("zone menu: current offset of 95 zones", menu, "ms", menuRef, "new formatter + one format per zone");

// 2. Every zone table the menu can lead to (1970-2040, a sample every 10 days plus bisection).
t0 = performance.now();
for (const id of ids) buildZoneTable(id);
const tables = ms(t0);
const f = new Intl.DateTimeFormat("en-US", { timeZone: "Europe/Paris", hourCycle: "h23", year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", second: "numeric" });
t0 = performance.now();
let sink = 0;
for (let z = 0; z < ids.length; z++) for (let t = 0; t < 2_208_988_800; t += 864_000) sink += f.format(t * 1000).length;
const tablesRef = ms(t0);
row("zone tables: all 95 built", tables, "ms", tablesRef, "the 95 x 2,557 formats alone");
row("zone tables: one zone on average", tables / ids.length, "ms", tablesRef / ids.length, "its 2,557 formats alone");

// 3. Lookups: a bar series walking forward in time (neighbouring lookups) and scattered times.
const N = 1_000_000;
t0 = performance.now();
for (let i = 0; i < N; i++) sink += zoneOffset("America/New_York", 1_600_000_000 + i * 60);
const seq = ms(t0);
t0 = performance.now();
let x = 1;
for (let i = 0; i < N; i++) {
  x = (x * 1103515245 + 12345) % 2147483648;
  sink += zoneOffset("Europe/London", 100_000_000 + (x % 2_000_000_000));
}
const scattered = ms(t0);
const arr = new Float64Array(1024).fill(1);
t0 = performance.now();
for (let i = 0; i < N; i++) sink += arr[i & 1023];
const loopRef = ms(t0);
row("zone lookups: 1,000,000 in time order", (seq * 1e6) / N, "ns each", (loopRef * 1e6) / N, "typed-array read");
row("zone lookups: 1,000,000 scattered", (scattered * 1e6) / N, "ns each", (loopRef * 1e6) / N, "typed-array read");

// 4. The practice account: 1,000,000 quotes, 100 open positions on the quoted symbol.
const key = "t1|EURUSD";
const eurusd = spec({ bid: 1.1, ask: 1.1001, swapLong: -1, swapShort: -1, swapMode: 2, leverage: 500 });
const account = new PracticeAccount(10_000_000);
account.setSpec(key, eurusd);
let bid = 1.1;
let time = Date.UTC(2026, 0, 5);
account.onQuote(key, time, bid, bid + 0.0001);
for (let i = 0; i < 100; i++) {
  const r = account.place({ key, symbol: "EURUSD", side: i % 2 ? "sell" : "buy", volume: 0.1, sl: i % 2 ? 2 : 0.5, tp: i % 2 ? 0.5 : 2 });
  if (!r.ok) throw new Error(r.error);
}
let changes = 0;
account.onChange = () => void changes++;
const walk = new Float64Array(N);
x = 7;
for (let i = 0; i < N; i++) {
  x = (x * 1103515245 + 12345) % 2147483648;
  bid = Math.max(1.0, Math.min(1.2, bid + ((x % 21) - 10) * 0.00001));
  walk[i] = bid;
}
t0 = performance.now();
for (let i = 0; i < N; i++) {
  time += 1000;
  account.onQuote(key, time, walk[i], walk[i] + 0.0001);
}
const quotes = ms(t0);
if (account.positions.length !== 100) throw new Error(`expected 100 open positions, have ${account.positions.length}`);

// Reference: the bare arithmetic of revaluing 100 positions per quote, plus the equity sum.
const entries = new Float64Array(100).map((_, i) => account.positions[i].entry);
const signs = new Float64Array(100).map((_, i) => (account.positions[i].side === "buy" ? 1 : -1));
const profits = new Float64Array(100);
t0 = performance.now();
for (let i = 0; i < N; i++) {
  const b = walk[i];
  const a = b + 0.0001;
  let eq = 0;
  for (let p = 0; p < 100; p++) {
    const c = signs[p] > 0 ? b : a;
    profits[p] = (c - entries[p]) * 100_000 * 0.1 * signs[p];
    eq += profits[p];
  }
  sink += eq;
}
const quotesRef = ms(t0);
row("practice: 1,000,000 quotes, 100 positions", quotes, "ms", quotesRef, "bare revaluation loop");
row("practice: per quote", (quotes * 1e6) / N, "ns", (quotesRef * 1e6) / N, "bare revaluation loop");
console.log(`(practice: ${changes} change notices, swap booked ${account.positions[0].swap.toFixed(2)} on the first position; checksum ${sink.toFixed(0).length})`);
