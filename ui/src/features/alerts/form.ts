// The alert dialog's fields as texts and choices, and how saving reads and checks them. Kept
// apart from the view so every refusal can be tested without a page.

import {
  conditionShape,
  type Alert,
  type AlertCondition,
  type AlertTrigger,
  type AlsoConditionKind,
  type IndicatorSource,
  type NotifyChannel,
} from "./model";

export const expiryChoices: readonly { value: number; label: string }[] = Object.freeze([
  { value: 0, label: "Never" },
  { value: 3_600_000, label: "In 1 hour" },
  { value: 14_400_000, label: "In 4 hours" },
  { value: 86_400_000, label: "In 1 day" },
  { value: 604_800_000, label: "In 1 week" },
  { value: 2_592_000_000, label: "In 1 month" },
]);
export const KEEP_EXPIRY = -1;
export const DEFAULT_NEW_EXPIRY = 2_592_000_000;
export const MAX_ALSO = 3;
export const CHANNELS: readonly NotifyChannel[] = ["toast", "sound", "system", "telegram", "webhook", "email"];

export interface SourceEntry {
  label: string;
  source: IndicatorSource | null;
}

export interface AlsoForm {
  source: string;
  condition: AlsoConditionKind;
  value: string;
  lower: string;
}

export interface AlertForm {
  source: string;
  condition: AlertCondition;
  value: string;
  lower: string;
  minutes: string;
  trigger: AlertTrigger;
  expiry: number;
  name: string;
  message: string;
  notify: Record<NotifyChannel, boolean>;
  also: AlsoForm[];
}

/** A number from typed text, the first comma read as a decimal point; empty text is none. */
export function readNumber(text: string): number | null {
  const t = text.trim().replace(",", ".");
  if (t === "") return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

const numText = (v: number | undefined | null) => (typeof v === "number" && Number.isFinite(v) ? String(v) : "");

/** The fields for changing `e`, or for a new alert with an optional price. */
export function initialForm(e: Alert | null, price?: number): AlertForm {
  return {
    source: e?.source?.label ?? "Price",
    condition: e?.condition ?? "cross",
    value: e ? numText(e.price) : numText(price),
    lower: numText(e?.price2),
    minutes: e ? numText(e.minutes ?? 15) : "15",
    trigger: e?.trigger === "minute" || e?.trigger === "bar" ? e.trigger : "once",
    expiry: e ? KEEP_EXPIRY : DEFAULT_NEW_EXPIRY,
    name: e?.name ?? "",
    message: e?.message ?? e?.note ?? "",
    notify: Object.fromEntries(CHANNELS.map((c) => [c, e?.notify?.[c] !== false])) as Record<NotifyChannel, boolean>,
    also: (e?.also ?? []).map((c) => ({ source: c.source?.label ?? "Price", condition: c.condition, value: numText(c.price), lower: numText(c.price2) })),
  };
}

export type AlertRecord = Omit<Alert, "id" | "active" | "created" | "triggered">;

export interface SaveContext {
  term: string;
  symbol: string;
  digits: number;
  sources: readonly SourceEntry[];
  /** The alert being changed. */
  editing: Alert | null;
  now: number;
}

const chosen = (sources: readonly SourceEntry[], label: string) => sources.find((s) => s.label === label)?.source ?? null;

/** The record to save, or the text that says what is missing. */
export function formRecord(f: AlertForm, ctx: SaveContext): { record: AlertRecord } | { error: string } {
  const line = ctx.editing?.line;
  const source = line ? null : chosen(ctx.sources, f.source);
  const shape = line ? "level" : conditionShape(f.condition);
  const value = readNumber(f.value);
  const lower = readNumber(f.lower);
  const minutes = readNumber(f.minutes);
  if (!line) {
    const mustBePositive = !source && shape !== "move";
    if (value === null || (mustBePositive && value <= 0))
      return { error: source ? "Enter the value to be alerted at." : "Enter the price to be alerted at." };
  }
  if (shape === "channel" && (lower === null || lower === value)) return { error: "Enter the channel's other level." };
  if (shape === "move") {
    if (value === null || value <= 0) return { error: "Enter how far it must move." };
    if (minutes === null || minutes <= 0 || minutes > 360) return { error: "Enter the time in minutes, up to 360." };
  }
  const also: NonNullable<Alert["also"]> = [];
  for (const c of f.also) {
    const v = readNumber(c.value);
    const two = c.condition === "inside" || c.condition === "outside";
    const w = readNumber(c.lower);
    if (v === null || (two && (w === null || w === v))) return { error: "Fill in every further condition, or remove it." };
    const s = chosen(ctx.sources, c.source);
    also.push({ ...(s ? { source: s } : {}), condition: c.condition, price: v, ...(two ? { price2: w! } : {}) });
  }
  const record: AlertRecord = {
    term: ctx.term,
    symbol: ctx.symbol,
    price: line ? (value ?? 0) : value!,
    condition: f.condition,
    note: "",
    digits: ctx.digits,
    trigger: source ? f.trigger : f.trigger === "bar" ? "once" : f.trigger,
    notify: { ...f.notify },
  };
  if (shape === "channel") record.price2 = lower!;
  if (shape === "move") record.minutes = Math.round(minutes!);
  if (source) record.source = source;
  if (line) record.line = line;
  if (also.length > 0) record.also = also;
  const name = f.name.trim();
  const message = f.message.trim();
  if (name) record.name = name;
  if (message) record.message = message;
  record.expires = f.expiry === KEEP_EXPIRY ? (ctx.editing?.expires ?? null) : f.expiry === 0 ? null : ctx.now + f.expiry;
  return { record };
}
