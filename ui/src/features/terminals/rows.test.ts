import { describe, expect, it } from "vitest";
import type { TerminalInfo } from "../../core/records";
import { dialogRows, footerText, guideSteps, needsUpdate, stateText, updateHelp } from "./rows";

const term = (id: string, over: Partial<TerminalInfo> = {}): TerminalInfo => ({
  id, name: id, installPath: "", servers: ["S"], ready: true, bridgeInstalled: false, connected: false, online: false,
  cached: false, server: "", company: "", gmtOffset: 0, demo: false, synthetic: false, proto: 0, ticks: false,
  legacyBridge: false, running: false, hidden: false, managed: false, serviceListed: false, bridgeCurrent: false, ...over,
});

describe("dialog rows", () => {
  it("orders connected, running, auto-started, bridged, others; counts terminals never logged in", () => {
    const list = [
      term("plain"),
      term("never1", { ready: false }),
      term("bridged", { bridgeInstalled: true }),
      term("auto"),
      term("running", { running: true }),
      term("never2", { ready: false }),
      term("live", { connected: true, running: true, online: true, proto: 4 }),
    ];
    const { rows, others } = dialogRows(list, ["auto"]);
    expect(rows.map((t) => t.id)).toEqual(["live", "running", "auto", "bridged", "plain"]);
    expect(others).toBe(2);
    expect(footerText(2)).toMatch(/ 2 other MetaTrader 5 copies have never logged in to a broker and are not listed\.$/);
    expect(footerText(1)).toMatch(/ 1 other MetaTrader 5 copy has never logged in to a broker and is not listed\.$/);
  });

  it.each([
    [{ synthetic: true, connected: true, online: true }, "Connected"],
    [{ connected: true, online: true, hidden: true }, "Connected, in the background"],
    [{ connected: true }, "Terminal is offline"],
    [{ running: true, bridgeInstalled: true, serviceListed: true }, "Running, not sending data yet"],
    [{ running: true }, "Needs setting up"],
    [{}, "Not running"],
  ])("state of %j is %j", (over, want) => expect(stateText(term("x", over))).toBe(want));

  it("offers Update bridge for proto 3 and for the legacy pipe, naming the reason", () => {
    expect(needsUpdate(term("a", { connected: true, proto: 3 }))).toBe(true);
    expect(needsUpdate(term("a", { connected: true, proto: 4, legacyBridge: true }))).toBe(true);
    expect(needsUpdate(term("a", { connected: true, proto: 4 }))).toBe(false);
    expect(updateHelp(term("a", { proto: 3 }))).toMatch(/^This terminal runs an earlier bridge\./);
    expect(updateHelp(term("a", { proto: 2, legacyBridge: true, ticks: true }))).toMatch(/economic calendar and the terminal's own indicators are not available/);
  });

  it("a connected terminal with a current bridge has every guide step done", () => {
    const steps = guideSteps(term("a", { connected: true, online: true, proto: 4 }), "Broker", false, "hidden", true);
    expect(steps.map((s) => s.done)).toEqual([true, true, true]);
    expect(steps[2]!.text).toBe("Broker is sending data. Zentavira starts it by itself from now on.");
  });
});
