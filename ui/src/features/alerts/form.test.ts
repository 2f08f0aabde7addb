import { describe, expect, it } from "vitest";
import { formRecord, initialForm, readNumber, KEEP_EXPIRY, type AlertForm, type SaveContext } from "./form";
import type { Alert } from "./model";

const rsi = { def: "rsi", params: { length: 14 }, output: 0, tf: 16385, label: "RSI 14, H1" };
const ctx = (over: Partial<SaveContext> = {}): SaveContext => ({
  term: "t1",
  symbol: "EURUSD",
  digits: 5,
  sources: [{ label: "Price", source: null }, { label: rsi.label, source: rsi }],
  editing: null,
  now: 1000,
  ...over,
});
const form = (over: Partial<AlertForm> = {}): AlertForm => ({ ...initialForm(null), ...over });
const error = (f: AlertForm, c = ctx()) => ("error" in formRecord(f, c) ? (formRecord(f, c) as { error: string }).error : null);
const record = (f: AlertForm, c = ctx()) => (formRecord(f, c) as { record: Alert }).record;

describe("alert form", () => {
  it("reads a comma as the decimal mark and empty text as no number", () => {
    expect(readNumber(" 1,25 ")).toBe(1.25);
    expect(readNumber("")).toBeNull();
    expect(readNumber("x")).toBeNull();
  });

  it.each([
    [{ value: "" }, "Enter the price to be alerted at."],
    [{ value: "0" }, "Enter the price to be alerted at."],
    [{ value: "", source: rsi.label }, "Enter the value to be alerted at."],
    [{ value: "1.2", condition: "inside" as const, lower: "1.2" }, "Enter the channel's other level."],
    [{ value: "0", condition: "moveup" as const }, "Enter how far it must move."],
    [{ value: "1", condition: "moveupPct" as const, minutes: "361" }, "Enter the time in minutes, up to 360."],
    [{ value: "1", also: [{ source: "Price", condition: "inside" as const, value: "2", lower: "" }] }, "Fill in every further condition, or remove it."],
  ])("refuses %o", (over, text) => {
    expect(error(form(over))).toBe(text);
  });

  it("allows a zero or negative level on an indicator and builds the record", () => {
    expect(error(form({ value: "-5", source: rsi.label }))).toBeNull();
    const r = record(form({ value: "1,1", condition: "exit", lower: "1.2", name: " n ", trigger: "bar", expiry: 0 }));
    expect(r).toMatchObject({ price: 1.1, price2: 1.2, condition: "exit", name: "n", trigger: "once", expires: null, digits: 5, note: "" });
    expect(r.message).toBeUndefined();
    expect(record(form({ value: "70", source: rsi.label, trigger: "bar" })).trigger).toBe("bar");
    expect(record(form({ value: "1", condition: "moveup", minutes: "14.6" })).minutes).toBe(15);
    expect(record(form({ value: "1", expiry: 3_600_000 })).expires).toBe(3_601_000);
  });

  it("keeps the stored expiry and line when changing", () => {
    const e = { id: "x", term: "t1", symbol: "EURUSD", condition: "up", price: 0, note: "", digits: 5, active: true, created: 0, triggered: null,
      line: { t1: 1, p1: 1, t2: 2, p2: 2, reach: "ray", tf: 15, label: "Trend line, M15" }, expires: null } as Alert;
    const f = initialForm(e);
    expect(f.expiry).toBe(KEEP_EXPIRY);
    const r = record(f, ctx({ editing: e }));
    expect(r.line).toEqual(e.line);
    expect(r.expires).toBeNull();
    expect(r.source).toBeUndefined();
    const ch = initialForm({ ...e, line: undefined, condition: "inside", price: 1.2, price2: 1.1 });
    expect([ch.value, ch.lower]).toEqual(["1.2", "1.1"]);
  });
});
