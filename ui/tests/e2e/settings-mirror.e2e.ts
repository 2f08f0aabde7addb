import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { E2eRun, findBinaries, ORIGIN } from "./harness";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] settings mirror tests skipped: ${reason}`);

const WORKSPACE = "zentavira.workspace.v1:main";
// A whole workspace as the page writes it, so the page's app state keeps it as it is.
const KEPT =
  '{"tabs":[{"layout":"1","active":0,"charts":[{"selection":null,"chartType":"line","indicators":[],"scripts":[],"compare":[],"mt5":[]}]}],"activeTab":0}';

// The main page against the real core: what one profile keeps comes back in a lost one.
describe.skipIf(!found)("settings mirror against the real core", () => {
  let run: E2eRun;

  beforeAll(async () => {
    run = await E2eRun.start(found!);
  });

  afterAll(async () => {
    await run?.stop();
  });

  it("restores a lost profile from the core's store with one reload", async () => {
    const first = await run.context.newPage();
    await first.goto(`${ORIGIN}/index.html`);
    await first.evaluate(
      ({ ws, kept }) => {
        localStorage.setItem(ws, kept);
      localStorage.setItem("zentavira.settings.v1", '{"theme":"dark"}');
        localStorage.setItem("zentavira-secret.smtp", "not mirrored");
      },
      { ws: WORKSPACE, kept: KEPT },
    );
    await expect
      .poll(async () => (await run.storedValues("app"))[WORKSPACE], { timeout: 20_000 })
      .toBe(KEPT);
    const stored = await run.storedValues("app");
    expect(stored["zentavira.settings.v1"]).toBe('{"theme":"dark"}');
    expect(Object.keys(stored).filter((k) => k.startsWith("zentavira-secret."))).toEqual([]);
    await first.close();

    const lost = await run.newContext();
    const page = await lost.newPage();
    let loads = 0;
    page.on("load", () => loads++);
    await page.goto(`${ORIGIN}/index.html`);
    await expect
      .poll(() => page.evaluate((ws) => localStorage.getItem(ws), WORKSPACE).catch(() => null), { timeout: 20_000 })
      .toBe(KEPT);
    await expect.poll(() => loads, { timeout: 10_000 }).toBe(2);
    const after = await page.evaluate(() => ({
      settings: localStorage.getItem("zentavira.settings.v1"),
      secret: localStorage.getItem("zentavira-secret.smtp"),
      flag: sessionStorage.getItem("zentavira.restored"),
    }));
    expect(after).toEqual({ settings: '{"theme":"dark"}', secret: null, flag: "1" });
    await lost.close();
  });
});
