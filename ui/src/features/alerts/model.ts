// What an alert is and when it fires: the stored shape, the condition catalogue, the watch
// keys that let alerts share one watcher, the value history of a watcher and the texts the
// notices use. Nothing here touches the page; the watching itself is in engine.ts.

export type AlertCondition =
  | "cross"
  | "up"
  | "down"
  | "above"
  | "below"
  | "enter"
  | "exit"
  | "inside"
  | "outside"
  | "moveup"
  | "movedown"
  | "moveupPct"
  | "movedownPct";

export type ConditionShape = "level" | "channel" | "move";
export type AlsoConditionKind = "above" | "below" | "inside" | "outside";
export type AlertTrigger = "once" | "minute" | "bar";
export type NotifyChannel = "toast" | "sound" | "system" | "telegram" | "webhook" | "email";

export interface IndicatorSource {
  def: string;
  params: Record<string, number>;
  output: number;
  tf: number;
  label: string;
}

export interface LineSource {
  t1: number;
  p1: number;
  t2: number;
  p2: number;
  reach: "segment" | "ray" | "both";
  tf: number;
  label: string;
}

export interface AlsoCondition {
  source?: IndicatorSource;
  condition: AlsoConditionKind;
  price: number;
  price2?: number;
}

export interface Alert {
  id: string;
  term: string;
  symbol: string;
  condition: AlertCondition;
  price: number;
  price2?: number;
  minutes?: number;
  source?: IndicatorSource;
  line?: LineSource;
  also?: AlsoCondition[];
  trigger?: AlertTrigger;
  expires?: number | null;
  notify?: Partial<Record<NotifyChannel, boolean>>;
  name?: string;
  message?: string;
  note: string;
  digits: number;
  active: boolean;
  created: number;
  triggered: number | null;
  fires?: number;
  expired?: boolean;
}

export interface ConditionInfo<V extends string = string> {
  value: V;
  label: string;
  hint: string;
  shape: ConditionShape;
}

export const alertConditions: readonly ConditionInfo<AlertCondition>[] = Object.freeze([
  { value: "cross", label: "Crossing", hint: "From either side", shape: "level" },
  { value: "up", label: "Crossing up", hint: "Rising through it", shape: "level" },
  { value: "down", label: "Crossing down", hint: "Falling through it", shape: "level" },
  { value: "above", label: "Greater than", hint: "Whenever it is above", shape: "level" },
  { value: "below", label: "Less than", hint: "Whenever it is below", shape: "level" },
  { value: "enter", label: "Entering channel", hint: "Coming in between two levels", shape: "channel" },
  { value: "exit", label: "Exiting channel", hint: "Leaving the space between two levels", shape: "channel" },
  { value: "inside", label: "Inside channel", hint: "Whenever it is between two levels", shape: "channel" },
  { value: "outside", label: "Outside channel", hint: "Whenever it is not between them", shape: "channel" },
  { value: "moveup", label: "Moving up", hint: "Rising by an amount within a time", shape: "move" },
  { value: "movedown", label: "Moving down", hint: "Falling by an amount within a time", shape: "move" },
  { value: "moveupPct", label: "Moving up %", hint: "Rising by a percentage within a time", shape: "move" },
  { value: "movedownPct", label: "Moving down %", hint: "Falling by a percentage within a time", shape: "move" },
] as const);

export const alsoConditions: readonly { value: AlsoConditionKind; label: string }[] = Object.freeze([
  { value: "above", label: "Greater than" },
  { value: "below", label: "Less than" },
  { value: "inside", label: "Inside channel" },
  { value: "outside", label: "Outside channel" },
] as const);

export function conditionShape(value: string): ConditionShape {
  return alertConditions.find((c) => c.value === value)?.shape ?? "level";
}

const conditionLabel = (value: string): string =>
  alertConditions.find((c) => c.value === value)?.label ?? alsoConditions.find((c) => c.value === value)?.label ?? value;

export const DEFAULT_MOVE_MINUTES = 5;
/** How far back a watcher remembers its values: long enough for any move window. */
export const HISTORY_MS = 21_600_000;
/** Values closer together than this share one history entry. */
export const HISTORY_STEP_MS = 1_000;
export const MINUTE_MS = 60_000;

const BUCKET_MS = 60_000;

/**
 * A watcher's recent values, oldest first: a value within a second of the newest replaces it,
 * values older than six hours drop out. Move alerts ask for the least and greatest value
 * since a time; each minute keeps its own extremes, so a six-hour window costs a few hundred
 * steps rather than one per value.
 */
export class ValueHistory {
  private t: number[] = [];
  private v: number[] = [];
  private head = 0;
  private bk: number[] = [];
  private bmin: number[] = [];
  private bmax: number[] = [];
  private bhead = 0;

  get length(): number {
    return this.t.length - this.head;
  }

  /** The pairs still kept, oldest first. */
  pairs(): [number, number][] {
    const out: [number, number][] = [];
    for (let i = this.head; i < this.t.length; i++) out.push([this.t[i]!, this.v[i]!]);
    return out;
  }

  push(time: number, value: number): void {
    const n = this.t.length;
    const key = Math.floor(time / BUCKET_MS);
    if (n > this.head && time - this.t[n - 1]! < HISTORY_STEP_MS) {
      this.v[n - 1] = value;
      this.rebuildLastBucket();
    } else {
      this.t.push(time);
      this.v.push(value);
      const b = this.bk.length;
      if (b > this.bhead && this.bk[b - 1] === key) {
        if (value < this.bmin[b - 1]!) this.bmin[b - 1] = value;
        if (value > this.bmax[b - 1]!) this.bmax[b - 1] = value;
      } else {
        this.bk.push(key);
        this.bmin.push(value);
        this.bmax.push(value);
      }
    }
    const oldest = time - HISTORY_MS;
    let dropped = false;
    while (this.head < this.t.length && this.t[this.head]! < oldest) {
      this.head++;
      dropped = true;
    }
    if (dropped) this.trimBuckets();
    if (this.head > 4096 && this.head * 2 > this.t.length) {
      this.t = this.t.slice(this.head);
      this.v = this.v.slice(this.head);
      this.head = 0;
      this.bk = this.bk.slice(this.bhead);
      this.bmin = this.bmin.slice(this.bhead);
      this.bmax = this.bmax.slice(this.bhead);
      this.bhead = 0;
    }
  }

  /** The least and greatest of `v` and every kept value at or after `since`. */
  range(since: number, v: number): [number, number] {
    let low = v;
    let high = v;
    const sk = Math.floor(since / BUCKET_MS);
    // whole minutes after the one `since` falls in
    let b = this.bk.length - 1;
    while (b >= this.bhead && this.bk[b]! > sk) {
      if (this.bmin[b]! < low) low = this.bmin[b]!;
      if (this.bmax[b]! > high) high = this.bmax[b]!;
      b--;
    }
    // the values of that first minute, one by one
    const end = (sk + 1) * BUCKET_MS;
    let i = this.firstAtOrAfter(since);
    for (; i < this.t.length && this.t[i]! < end; i++) {
      const x = this.v[i]!;
      if (x < low) low = x;
      if (x > high) high = x;
    }
    return [low, high];
  }

  private firstAtOrAfter(time: number): number {
    let lo = this.head;
    let hi = this.t.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.t[mid]! < time) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  private bucketOf(from: number, key: number): [number, number] {
    let lo = Infinity;
    let hi = -Infinity;
    for (let i = from; i < this.t.length && Math.floor(this.t[i]! / BUCKET_MS) === key; i++) {
      if (this.v[i]! < lo) lo = this.v[i]!;
      if (this.v[i]! > hi) hi = this.v[i]!;
    }
    return [lo, hi];
  }

  private rebuildLastBucket(): void {
    const b = this.bk.length - 1;
    const key = this.bk[b]!;
    const [lo, hi] = this.bucketOf(this.firstAtOrAfter(key * BUCKET_MS), key);
    this.bmin[b] = lo;
    this.bmax[b] = hi;
  }

  private trimBuckets(): void {
    if (this.head >= this.t.length) {
      this.bhead = this.bk.length;
      return;
    }
    const firstKey = Math.floor(this.t[this.head]! / BUCKET_MS);
    while (this.bhead < this.bk.length && this.bk[this.bhead]! < firstKey) this.bhead++;
    if (this.bhead < this.bk.length && this.bk[this.bhead] === firstKey) {
      const [lo, hi] = this.bucketOf(this.head, firstKey);
      this.bmin[this.bhead] = lo;
      this.bmax[this.bhead] = hi;
    }
  }
}

/** A history holding the given pairs (tests, and a list kept elsewhere). */
export function historyOf(pairs: readonly (readonly [number, number])[]): ValueHistory {
  const h = new ValueHistory();
  for (const [t, v] of pairs) h.push(t, v);
  return h;
}

export function channel(price: number, price2: number | undefined): [number, number] {
  const b = price2 ?? price;
  return [Math.min(price, b), Math.max(price, b)];
}

const CODE: Record<AlertCondition, number> = {
  cross: 1,
  up: 2,
  down: 3,
  above: 4,
  below: 5,
  enter: 6,
  exit: 7,
  inside: 8,
  outside: 9,
  moveup: 10,
  movedown: 11,
  moveupPct: 12,
  movedownPct: 13,
};

type PlanFields = Pick<Alert, "condition" | "price" | "price2" | "minutes"> & Partial<Pick<Alert, "active" | "expires" | "trigger" | "triggered">>;

/**
 * An alert as a watcher judges it on every value: its condition as a number and its levels,
 * window and timing worked out once, in one fixed shape. Stored alerts differ in which
 * optional fields they carry, and reading them straight on every tick costs several times
 * more than reading these.
 */
export class AlertPlan {
  readonly code: number;
  readonly level: number;
  readonly lo: number;
  readonly hi: number;
  /** How far back a move looks, in ms. */
  readonly window: number;
  readonly active: boolean;
  /** Infinity without an expiry. */
  readonly expires: number;
  readonly minute: boolean;
  /** -Infinity when it never fired. */
  readonly triggered: number;

  constructor(a: PlanFields) {
    this.code = CODE[a.condition] ?? 0;
    this.level = a.price;
    const b = a.price2 ?? a.price;
    this.lo = a.price < b ? a.price : b;
    this.hi = a.price < b ? b : a.price;
    this.window = (a.minutes ?? DEFAULT_MOVE_MINUTES) * MINUTE_MS;
    this.active = a.active !== false;
    this.expires = typeof a.expires === "number" ? a.expires : Infinity;
    this.minute = a.trigger === "minute";
    this.triggered = typeof a.triggered === "number" ? a.triggered : -Infinity;
  }

  /** Active, not past its expiry, and for a once-a-minute alert not fired within the minute. */
  armed(now: number): boolean {
    return this.active && !(now > this.expires) && !(this.minute && now - this.triggered < MINUTE_MS);
  }

  /** Whether the condition holds going from `p` to `v`; moves read the history at `now`. */
  matches(p: number, v: number, history: Pick<ValueHistory, "range">, now: number): boolean {
    const L = this.level;
    const lo = this.lo;
    const hi = this.hi;
    switch (this.code) {
      case 1:
        return (p < L && v >= L) || (p > L && v <= L);
      case 2:
        return p < L && v >= L;
      case 3:
        return p > L && v <= L;
      case 4:
        return v > L;
      case 5:
        return v < L;
      case 6:
        return !(lo <= p && p <= hi) && lo <= v && v <= hi;
      case 7:
        return lo <= p && p <= hi && !(lo <= v && v <= hi);
      case 8:
        return lo <= v && v <= hi;
      case 9:
        return !(lo <= v && v <= hi);
      case 10:
        return v - history.range(now - this.window, v)[0] >= L;
      case 11:
        return history.range(now - this.window, v)[1] - v >= L;
      case 12: {
        const low = history.range(now - this.window, v)[0];
        return low > 0 && ((v - low) / low) * 100 >= L;
      }
      case 13: {
        const high = history.range(now - this.window, v)[1];
        return high > 0 && ((high - v) / high) * 100 >= L;
      }
      default:
        return false;
    }
  }
}

/**
 * Whether an alert's condition holds going from `p` to `v`. The move conditions compare `v`
 * with the least and greatest value of the alert's window, taken from the history (whose
 * newest pair is `v` itself or older) at time `now`.
 */
export function alertMatches(
  a: Pick<Alert, "condition" | "price" | "price2" | "minutes">,
  p: number,
  v: number,
  history: Pick<ValueHistory, "range">,
  now: number,
): boolean {
  return new AlertPlan(a).matches(p, v, history, now);
}

/** Whether a further condition holds for its watcher's last value (none yet: it does not). */
export function alsoHolds(c: AlsoCondition, u: number | null | undefined): boolean {
  if (u === null || u === undefined || !Number.isFinite(u)) return false;
  const b = c.price2 ?? c.price;
  const lo = c.price < b ? c.price : b;
  const hi = c.price < b ? b : c.price;
  switch (c.condition) {
    case "above":
      return u > c.price;
    case "below":
      return u < c.price;
    case "inside":
      return lo <= u && u <= hi;
    case "outside":
      return u < lo || u > hi;
    default:
      return false;
  }
}

/** Active, not past its expiry, and for a once-a-minute alert not fired within the minute. */
export function alertArmed(a: Alert, now: number): boolean {
  return new AlertPlan(a).armed(now);
}

export const priceKey = (term: string, symbol: string) => `${term}|${symbol}`;

export function indicatorKey(term: string, symbol: string, s: IndicatorSource, mode: "bar" | "live"): string {
  return `${term}|${symbol}|${s.tf}|${s.def}|${JSON.stringify(s.params)}|${s.output}|${mode}`;
}

export function lineKey(term: string, symbol: string, l: LineSource): string {
  return `line|${term}|${symbol}|${l.tf}|${l.t1}|${l.p1}|${l.t2}|${l.p2}|${l.reach}`;
}

/** The key of the watcher an alert's own condition is judged by. */
export function alertKey(a: Alert): string {
  if (a.line) return lineKey(a.term, a.symbol, a.line);
  if (a.source) return indicatorKey(a.term, a.symbol, a.source, a.trigger === "bar" ? "bar" : "live");
  return priceKey(a.term, a.symbol);
}

export function alsoKey(a: Alert, c: AlsoCondition): string {
  return c.source ? indicatorKey(a.term, a.symbol, c.source, "live") : priceKey(a.term, a.symbol);
}

/** What a watch key watches, for starting its watcher. */
export type WatchSpec =
  | { kind: "price"; term: string; symbol: string }
  | { kind: "indicator"; term: string; symbol: string; source: IndicatorSource; mode: "bar" | "live" }
  | { kind: "line"; term: string; symbol: string; line: LineSource };

/** Every watch key the active alerts need, with what each watches. */
export function wantedWatches(list: readonly Alert[]): Map<string, WatchSpec> {
  const out = new Map<string, WatchSpec>();
  for (const a of list) {
    if (!a.active) continue;
    const own = alertKey(a);
    if (!out.has(own)) {
      if (a.line) out.set(own, { kind: "line", term: a.term, symbol: a.symbol, line: a.line });
      else if (a.source) out.set(own, { kind: "indicator", term: a.term, symbol: a.symbol, source: a.source, mode: a.trigger === "bar" ? "bar" : "live" });
      else out.set(own, { kind: "price", term: a.term, symbol: a.symbol });
    }
    for (const c of a.also ?? []) {
      const k = alsoKey(a, c);
      if (out.has(k)) continue;
      out.set(k, c.source ? { kind: "indicator", term: a.term, symbol: a.symbol, source: c.source, mode: "live" } : { kind: "price", term: a.term, symbol: a.symbol });
    }
  }
  return out;
}

/**
 * The price of a drawn line at bar `index` of a chart whose bars have the given times, or
 * null where the line has none (outside a segment, behind a ray's start, no bars).
 */
export function lineValueAt(line: Pick<LineSource, "t1" | "p1" | "t2" | "p2" | "reach">, times: ArrayLike<number>, count: number, index: number, tfSeconds: number): number | null {
  if (count <= 0) return null;
  const position = (t: number): number => {
    const first = times[0]!;
    const last = times[count - 1]!;
    if (t >= last) return count - 1 + (t - last) / tfSeconds;
    if (t < first) return -(first - t) / tfSeconds;
    let lo = 0;
    let hi = count - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (times[mid]! <= t) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  };
  const a1 = position(line.t1);
  const a2 = position(line.t2);
  if (a1 === a2) return null;
  const c = (index - a1) / (a2 - a1);
  if (line.reach === "segment" && (c < 0 || c > 1)) return null;
  if (line.reach === "ray" && c < 0) return null;
  return line.p1 + (line.p2 - line.p1) * c;
}

/** Rounded to 4 decimals at most, trailing zeros dropped. */
const short4 = (v: number) => String(Number(v.toFixed(4)));

export function formatAlertValue(a: Pick<Alert, "source" | "digits">, v: number): string {
  return a.source ? short4(v) : v.toFixed(Math.max(0, Math.min(12, Math.round(a.digits) || 0)));
}

export function describeCondition(a: Alert): string {
  const shape = conditionShape(a.condition);
  let out = conditionLabel(a.condition).toLowerCase();
  if (a.line) return `${out} the ${a.line.label.toLowerCase()}`;
  if (shape === "channel") {
    const [lo, hi] = channel(a.price, a.price2);
    return `${out} ${formatAlertValue(a, lo)} to ${formatAlertValue(a, hi)}`;
  }
  if (shape === "move") {
    out = out.replace(" %", "");
    const pct = a.condition === "moveupPct" || a.condition === "movedownPct";
    const amount = pct ? `${short4(a.price)}%` : formatAlertValue(a, a.price);
    return `${out} ${amount} in ${a.minutes ?? DEFAULT_MOVE_MINUTES} min`;
  }
  return `${out} ${formatAlertValue(a, a.price)}`;
}

export function describeAlsoConditions(a: Alert): string {
  return (a.also ?? [])
    .map((c) => {
      const fmt = (v: number) => formatAlertValue({ source: c.source, digits: a.digits }, v);
      const [lo, hi] = channel(c.price, c.price2);
      const value = c.condition === "inside" || c.condition === "outside" ? `${fmt(lo)} to ${fmt(hi)}` : fmt(c.price);
      return ` and ${c.source?.label ?? "price"} ${conditionLabel(c.condition).toLowerCase()} ${value}`;
    })
    .join("");
}

export function sourceLabel(a: Alert): string {
  return a.source?.label ?? "Price";
}

/** A channel is used unless the alert switched it off. */
export const notifies = (a: Alert, ch: NotifyChannel) => a.notify?.[ch] !== false;

export interface FiringTexts {
  subject: string;
  title: string;
  body: string;
  detail: string;
}

export function firingTexts(a: Alert, value: number): FiringTexts {
  const subject = a.source ? `${a.symbol} ${a.source.label}` : a.symbol;
  const title = a.name?.trim() || `${subject} ${describeCondition(a)}`;
  const now = `Now ${formatAlertValue(a, value)}.`;
  const said = (a.message?.trim() || a.note?.trim() || "").replace(/\.$/, "");
  const body = said ? `${said}. ${now}` : now;
  const detail = `${a.symbol}, ${sourceLabel(a)} ${describeCondition(a)}${describeAlsoConditions(a)}`;
  return { subject, title, body, detail };
}

export function newAlertId(now: number, random: () => number = Math.random): string {
  let tail = "";
  for (let i = 0; i < 4; i++) tail += Math.floor(random() * 36).toString(36);
  return now.toString(36) + tail;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** Whether a stored entry is an alert this page can watch; other entries are kept as they are. */
export function isAlert(v: unknown): v is Alert {
  return (
    isObject(v) &&
    typeof v.id === "string" &&
    typeof v.term === "string" &&
    typeof v.symbol === "string" &&
    typeof v.condition === "string" &&
    typeof v.price === "number" &&
    typeof v.active === "boolean"
  );
}

export const isAlertList = (v: unknown): v is Alert[] => Array.isArray(v);
