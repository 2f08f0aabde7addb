import { describe, expect, it } from "vitest";
import { newId } from "./ids";
import { terminalLabel } from "./labels";

describe("terminal labels", () => {
  it.each([
    ["the simulated feed", { name: "DEVFEED", company: "Acme", synthetic: true }, "Simulated feed"],
    ["a company", { name: "MetaTrader 5", company: "Acme Markets Ltd", synthetic: false }, "Acme Markets Ltd"],
    ["product words removed", { name: "Acme MetaTrader   5 Terminal", company: "", synthetic: false }, "Acme"],
    ["any case, whole words", { name: "acme mt5 TERMINAL terminals", company: " ", synthetic: false }, "acme terminals"],
    ["a trailing copy number", { name: "Acme MT5 - 2", company: "", synthetic: false }, "Acme 2"],
    ["nothing left", { name: "MetaTrader 5", company: "", synthetic: false }, "MetaTrader 5"],
    ["MT5 inside a word stays", { name: "XMT5 Broker", company: "", synthetic: false }, "XMT5 Broker"],
  ])("%s", (_name, t, want) => {
    expect(terminalLabel(t)).toBe(want);
  });

  it("no terminal has an empty label", () => {
    expect(terminalLabel(null)).toBe("");
  });
});

describe("ids", () => {
  it("are the prefix, the time in base 36 and four base-36 characters", () => {
    expect(newId("w-", 36 ** 3, () => 0.5)).toBe("w-1000iiii");
    expect(newId("c")).toMatch(/^c[0-9a-z]+[0-9a-z]{4}$/);
  });
});
