import { afterEach, describe, expect, it, vi } from "vitest";
import { pageSettingsMirror, SettingsMirror, type MirrorCore } from "./settings-mirror";
import { MemoryStorage } from "../../tests/fixtures/memory-storage";

const WS_MAIN = "zentavira.workspace.v1:main";

class FakeCore implements MirrorCore {
  sent: [string, string | null][] = [];
  connected = true;
  answers: (Record<string, string> | Error)[] = [];
  asked = 0;
  async savedValues(scope: string): Promise<Record<string, string>> {
    expect(scope).toBe("app");
    this.asked++;
    const a = this.answers.shift() ?? {};
    if (a instanceof Error) throw a;
    return a;
  }
  saveValue(_scope: string, key: string, value: string | null): boolean {
    if (!this.connected) return false;
    this.sent.push([key, value]);
    return true;
  }
}

function setup(local: Record<string, string>, stored: (Record<string, string> | Error)[], session: Record<string, string> = {}) {
  const ls = new MemoryStorage(local);
  const ss = new MemoryStorage(session);
  const core = new FakeCore();
  core.answers = stored;
  const waits: number[] = [];
  const ticks: (() => void)[] = [];
  const hides: (() => void)[] = [];
  let reloads = 0;
  const mirror = new SettingsMirror({
    local: ls,
    session: ss,
    core,
    scope: "app",
    reload: () => reloads++,
    wait: async (ms) => void waits.push(ms),
    every: (ms, fn) => {
      expect(ms).toBe(3000);
      ticks.push(fn);
    },
    onPageHide: (fn) => hides.push(fn),
  });
  return { mirror, ls, ss, core, waits, ticks, hides, reloads: () => reloads };
}

describe("settings mirror", () => {
  it("restores a lost profile from the store, reloads once, and only mirrors on the second load", async () => {
    const stored = { [WS_MAIN]: '{"tabs":[]}', "zentavira.settings.v1": '{"theme":"dark"}' };
    const first = setup({}, [stored]);
    await first.mirror.restore();
    expect(first.ls.toObject()).toEqual(stored);
    expect(first.ss.getItem("zentavira.restored")).toBe("1");
    expect(first.reloads()).toBe(1);
    expect(first.core.sent).toEqual([]);
    expect(first.ticks.length).toBe(0);

    const second = setup(first.ls.toObject(), [stored], first.ss.toObject());
    await second.mirror.restore();
    expect(second.reloads()).toBe(0);
    // Everything already matches the store: nothing to send.
    expect(second.core.sent).toEqual([]);
    second.ls.setItem("zentavira.settings.v1", '{"theme":"light"}');
    second.ticks[0]!();
    expect(second.core.sent).toEqual([["zentavira.settings.v1", '{"theme":"light"}']]);
  });

  it("does not reload a second time while the reload flag stands", async () => {
    const t = setup({}, [{ [WS_MAIN]: "{}" }], { "zentavira.restored": "1" });
    await t.mirror.restore();
    expect(t.reloads()).toBe(0);
  });

  it("counts an unreadable session storage as a reload already done", async () => {
    const t = setup({}, [{ [WS_MAIN]: "{}" }]);
    t.ss.failReads = true;
    await t.mirror.restore();
    expect(t.reloads()).toBe(0);
  });

  it("skips the reload when the keys cannot be written, and mirrors instead", async () => {
    const t = setup({}, [{ [WS_MAIN]: "{}" }]);
    t.ls.failWrites = true;
    await t.mirror.restore();
    expect(t.reloads()).toBe(0);
    expect(t.ticks.length).toBe(1);
  });

  it("mirrors nothing from a fresh profile until the page writes a workspace", async () => {
    const t = setup({}, [{ "zentavira.settings.v1": "{}" }]);
    await t.mirror.restore();
    expect(t.reloads()).toBe(0);
    t.ls.setItem("zentavira.alerts.v1", "[]");
    t.ticks[0]!();
    expect(t.core.sent).toEqual([]);
    t.ls.setItem(WS_MAIN, "{}");
    t.ticks[0]!();
    expect(t.core.sent).toEqual([
      ["zentavira.alerts.v1", "[]"],
      [WS_MAIN, "{}"],
      // Local storage is the truth once it has a workspace: the store's stray key goes.
      ["zentavira.settings.v1", null],
    ]);
  });

  it("keeps asking every second until the core answers", async () => {
    const t = setup({ [WS_MAIN]: "{}" }, [new Error("Not connected to the app core"), new Error("x"), {}]);
    await t.mirror.restore();
    expect(t.core.asked).toBe(3);
    expect(t.waits).toEqual([1000, 1000]);
  });

  it("moves a legacy key at load when no workspace exists", () => {
    const t = setup({ "vrex.settings.v1": '{"a":1}' }, []);
    expect(t.ls.toObject()).toEqual({ "zentavira.settings.v1": '{"a":1}' });
  });

  it("drops legacy keys without copying when a workspace exists", () => {
    const t = setup({ "vrex.settings.v1": "old", [WS_MAIN]: "{}", "zentavira.settings.v1": "new" }, []);
    expect(t.ls.toObject()).toEqual({ [WS_MAIN]: "{}", "zentavira.settings.v1": "new" });
  });

  it("prefers the new key over its legacy twin in the store and deletes the legacy key once a workspace is mirrored", async () => {
    const t = setup({ [WS_MAIN]: "{}" }, [{ "vrex.alerts.v1": "old", "zentavira.alerts.v1": "new", [WS_MAIN]: "{}" }]);
    await t.mirror.restore();
    // local storage lacks the alerts key: the store's copy is deleted, and the legacy key too.
    expect(t.core.sent).toEqual([
      ["zentavira.alerts.v1", null],
      ["vrex.alerts.v1", null],
    ]);
  });

  it("restores the new key, not its legacy twin, into a lost profile", async () => {
    const t = setup({}, [{ "vrex.alerts.v1": "old", "zentavira.alerts.v1": "new", "vrex.workspace.v1:main": "{}" }]);
    await t.mirror.restore();
    expect(t.ls.toObject()).toEqual({ "zentavira.alerts.v1": "new", [WS_MAIN]: "{}" });
    expect(t.reloads()).toBe(1);
  });

  it("sends a removed key as null at the next pass or at pagehide", async () => {
    const t = setup({ [WS_MAIN]: "{}", "zentavira.templates.v1": "[]" }, [{ [WS_MAIN]: "{}", "zentavira.templates.v1": "[]" }]);
    await t.mirror.restore();
    t.ls.removeItem("zentavira.templates.v1");
    t.hides[0]!();
    expect(t.core.sent).toEqual([["zentavira.templates.v1", null]]);
    t.ticks[0]!();
    expect(t.core.sent.length).toBe(1);
  });

  it("sends again a value that could not be sent", async () => {
    const t = setup({ [WS_MAIN]: "{}" }, [{}]);
    t.core.connected = false;
    await t.mirror.restore();
    expect(t.core.sent).toEqual([]);
    t.core.connected = true;
    t.ticks[0]!();
    expect(t.core.sent).toEqual([[WS_MAIN, "{}"]]);
  });

  it("never mirrors the secret keys", async () => {
    const t = setup({ [WS_MAIN]: "{}", "zentavira-secret.smtp": "pw" }, [{ [WS_MAIN]: "{}" }]);
    await t.mirror.restore();
    t.ticks[0]!();
    expect(t.core.sent).toEqual([]);
  });
});

describe("the page's own mirror", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("opens the page's session storage only when a restore reads or sets its flag", async () => {
    const session = new MemoryStorage();
    let opened = 0;
    let reloads = 0;
    vi.stubGlobal("window", {
      localStorage: new MemoryStorage(),
      get sessionStorage() {
        opened++;
        return session;
      },
      addEventListener: () => {},
    });
    vi.stubGlobal("location", { reload: () => reloads++ });
    const core: MirrorCore = { savedValues: async () => ({ [WS_MAIN]: "{}" }), saveValue: () => true };
    const mirror = pageSettingsMirror(core);
    expect(opened).toBe(0);
    // A wiped profile with a workspace in the store: put back, flagged and reloaded once.
    await mirror.restore();
    expect(opened).toBeGreaterThan(0);
    expect(session.getItem("zentavira.restored")).toBe("1");
    expect(reloads).toBe(1);
  });
});
