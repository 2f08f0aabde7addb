import { createServer, type Server } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext } from "playwright-core";
import { buildPages, launchChromium, newPageContext, ORIGIN, servePages, ShellStandIn, TEST_TOKEN } from "./harness";

// The harness on its own, without the core: a plain TCP listener stands in for the endpoint
// and shows what the page's client sends when it opens its socket.
describe("page harness", () => {
  let browser: Browser;
  let context: BrowserContext;
  let server: Server;
  let port = 0;
  const requests: string[] = [];

  beforeAll(async () => {
    buildPages();
    server = createServer((sock) => {
      let head = "";
      sock.setEncoding("latin1");
      sock.on("data", (d: string) => {
        head += d;
        if (head.includes("\r\n\r\n")) {
          requests.push(head);
          sock.end("HTTP/1.1 403 Forbidden\r\nContent-Length: 16\r\nConnection: close\r\n\r\nforbidden origin");
        }
      });
    });
    await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
    port = (server.address() as { port: number }).port;
    browser = await launchChromium();
    context = await newPageContext(browser);
    await servePages(context);
  });

  afterAll(async () => {
    await browser?.close();
    server?.close();
  });

  it("serves the pages and answers the shell's commands, and the client sends origin and token", async () => {
    const shell = new ShellStandIn();
    shell.commands.set("notify", () => null);
    await shell.install(context);
    shell.releasePort(port);
    const page = await context.newPage();
    await page.goto(`${ORIGIN}/tests/e2e/probe.html`);
    await page.waitForFunction(() => "zv" in window);
    expect(await page.evaluate(() => window.zv.platform.inDesktopShell())).toBe(true);
    await page.evaluate(() => window.zv.platform.showDesktopNotification("Title", "Body"));
    await page.evaluate(() => window.zv.coreClient.start());
    await expect.poll(() => requests.length, { timeout: 10_000 }).toBeGreaterThan(0);
    const head = requests[0]!;
    expect(head.split("\r\n")[0]).toBe(`GET /?token=${TEST_TOKEN} HTTP/1.1`);
    expect(head).toMatch(/\r\norigin: http:\/\/zentavira\.localhost\r\n/i);
    expect(shell.calls.map((c) => c.cmd)).toEqual(expect.arrayContaining(["notify", "core_port", "core_token"]));
    // Refused: the client goes on retrying, and requests fail at once.
    await expect
      .poll(() => page.evaluate(() => window.zv.coreClient.bars("T", "X", 1, 0, 1).catch((e: Error) => e.message)))
      .toBe("Not connected to the app core");
    await page.close();
  });

  it("gives an unknown path the main page and fonts their type", async () => {
    const page = await context.newPage();
    const res = await page.goto(`${ORIGIN}/no/such/page`);
    expect(res?.headers()["content-type"]).toContain("text/html");
    expect(await page.title()).toBe("Zentavira");
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((f) => f.family.includes("IBM Plex Sans")).map((f) => f.weight);
    });
    expect(new Set(fonts)).toEqual(new Set(["400", "500", "600"]));
    await page.close();
  });

  it("runs in a plain browser page with the preview fall-backs", async () => {
    const plain = await newPageContext(browser);
    await servePages(plain);
    const page = await plain.newPage();
    await page.goto(`${ORIGIN}/tests/e2e/probe.html?port=${port}&token=abc`);
    await page.waitForFunction(() => "zv" in window);
    expect(await page.evaluate(() => window.zv.platform.inDesktopShell())).toBe(false);
    const before = requests.length;
    await page.evaluate(() => window.zv.coreClient.start());
    await expect.poll(() => requests.length, { timeout: 10_000 }).toBeGreaterThan(before);
    expect(requests[before]!.split("\r\n")[0]).toBe("GET /?token=abc HTTP/1.1");
    await plain.close();
  });
});
