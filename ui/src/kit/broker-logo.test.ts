import { createRoot, createSignal } from "solid-js";
import { describe, expect, it } from "vitest";
import type { TerminalInfo } from "../core/records";
import { brandOf, createBrokerLogos, monogram, monogramColour } from "./BrokerLogo";

const term = (over: Partial<TerminalInfo>): TerminalInfo => ({
  id: "t", name: "", installPath: "", servers: [], ready: true, bridgeInstalled: false, connected: true, online: true,
  cached: false, server: "", company: "", gmtOffset: 0, demo: false, synthetic: false, proto: 4, ticks: true,
  legacyBridge: false, running: true, hidden: false, managed: false, serviceListed: false, bridgeCurrent: true, ...over,
});

describe("monogram", () => {
  it.each([
    ["Exness Technologies", "ET"],
    ["Roboforex", "RO"],
    ["", "?"],
    ["  --  ", "?"],
    ["IC-Markets (SC)", "IM"],
    ["Ünal Menkul", "ÜM"],
  ])("%j gives %j", (label, want) => expect(monogram(label)).toBe(want));

  it("picks one of the eight colours from the label, the same each time", () => {
    expect(monogramColour("Roboforex")).toBe(monogramColour("Roboforex"));
    const seen = new Set(["a", "b", "c", "d", "e", "f", "g", "h", "Exness", "IC Markets"].map(monogramColour));
    expect(seen.size).toBeGreaterThan(1);
    // h = 0 * 31 + 65 = 65 for "A"; 65 mod 8 = 1.
    expect(monogramColour("A")).toBe("#0f9d85");
  });
});

describe("brandOf", () => {
  it("matches after blanks and capitals are removed, first table key wins", () => {
    expect(brandOf(term({ company: "IC Markets (EU) Ltd" }))).toBe("icmarkets");
    expect(brandOf(term({ servers: ["Tradingpoint-Real 12"] }))).toBe("tradingpoint");
    expect(brandOf(term({ company: "Some Broker", server: "Other-Demo" }))).toBeNull();
  });
});

describe("logo candidates", () => {
  it("brand picture first when web logos are on, then an unshared own icon; failed ones drop out", async () => {
    await createRoot(async (dispose) => {
      const [web, setWeb] = createSignal(true);
      const list = [
        term({ id: "a", company: "IC Markets" }),
        term({ id: "b", company: "Broker B" }),
        term({ id: "c", company: "Broker C" }),
      ];
      const icons: Record<string, string> = { a: "data:a", b: "data:shared", c: "data:shared" };
      const asked: string[] = [];
      const logos = createBrokerLogos({
        isConnected: () => true,
        terminalList: () => list,
        terminalLabel: (t) => t?.company ?? "",
        webLogos: web,
        icon: async (id) => (asked.push(id), icons[id] ?? null),
      });
      for (const t of list) logos.want(t), logos.want(t);
      await Promise.resolve();
      await Promise.resolve();
      expect(asked).toEqual(["a", "b", "c"]);
      const [a, b] = list as [TerminalInfo, TerminalInfo];
      expect(logos.candidates(a)).toEqual(["https://www.icmarkets.com/favicon.ico", "data:a"]);
      expect(logos.candidates(b)).toEqual([]); // shared by two brokers: never shown
      setWeb(false);
      expect(logos.candidates(a)).toEqual(["data:a"]);
      logos.failed("data:a");
      expect(logos.candidates(a)).toEqual([]);
      expect(logos.candidates(term({ id: "s", synthetic: true }))).toEqual([]);
      dispose();
    });
  });
});
