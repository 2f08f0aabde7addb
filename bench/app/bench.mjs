// App benchmark: the real core and simulated feed, the app's own pages built by the web
// application's Vite, and a bare page on the same chart engine, all in Debian's Chromium.
// Prints medians of page start to first candles, a tab switch and a symbol change.

import { createRequire } from "node:module";
import { spawn, execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { createInterface } from "node:readline";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { costs, mainThread, startProfile } from "./profile.mjs";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const uiDir = join(root, "ui");
const require = createRequire(join(uiDir, "package.json"));
const load = (name) => import(pathToFileURL(require.resolve(name)).href);
const { build } = await load("vite");
const pw = await load("playwright-core");
const chromium = pw.chromium ?? pw.default.chromium;

const args = process.argv.slice(2);
const PROFILE = args.includes("--profile");
// Each page's own timeline up to its first candles, without a trace: when its files and the first
// socket messages came, and how many elements it had by then.
const TIMELINE = args.includes("--timeline");
// --routed: in the same runs, taking turns, also measure both pages with their files routed through
// the test driver (Playwright's route.fulfill) instead of the loopback file server, only to see
// what that way of serving costs.
const ROUTED = args.includes("--routed");
const RUNS = Math.max(1, Number(args.find((a) => /^\d+$/.test(a))) || (PROFILE ? 1 : 5));
// --against DIR: another checkout's web application (DIR/ui), measured in the same runs against
// the same core, the two apps taking turns to go first, so a change is compared under equal load.
const againstAt = args.indexOf("--against");
const AGAINST = againstAt >= 0 ? resolve(args[againstAt + 1] ?? "") : null;
if (AGAINST && ROUTED) {
  console.error("--against and --routed each take the second place in every run: give one of them.");
  process.exit(1);
}
if (AGAINST && !existsSync(join(AGAINST, "ui", "vite.config.ts"))) {
  console.error(`--against needs a checkout with a web application: ${join(AGAINST, "ui")} has none.`);
  process.exit(1);
}
const ORIGIN = "http://zentavira.localhost";
const TOKEN = "5a".repeat(32);
const H1 = 16385;

function binary(name, override) {
  if (override) return existsSync(override) ? override : null;
  return [join(root, "build", name), join(root, "build-debug", name)].find((f) => existsSync(f)) ?? null;
}
const coreBin = binary("zentavira-core", process.env.ZV_CORE_BIN);
const feedBin = binary("simfeed", process.env.ZV_SIMFEED_BIN);
if (!coreBin || !feedBin) {
  console.error("bench/app needs zentavira-core and simfeed: build them (scripts/build release) or name them in ZV_CORE_BIN and ZV_SIMFEED_BIN.");
  process.exit(1);
}

const base = mkdtempSync(join(tmpdir(), "zv-app-bench-"));
const pages = { app: join(base, "app"), bare: join(base, "bare"), other: join(base, "other") };

/** A fresh data folder, pipe folder and home for one run's core and feed. */
function runEnv(run) {
  const dirs = Object.fromEntries(["pipe", "home", "config", "data", "runtime", "appdata"].map((n) => [n, join(base, `run${run}`, n)]));
  for (const d of Object.values(dirs)) execFileSync("mkdir", ["-m", "700", "-p", d]);
  return {
    ...process.env,
    ZENTAVIRA_ENDPOINT_TOKEN: TOKEN,
    ZENTAVIRA_PIPE_DIR: dirs.pipe,
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_RUNTIME_DIR: dirs.runtime,
    APPDATA: dirs.appdata,
  };
}

const children = [];
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

try {
  // A profile names functions as written: both pages are built unminified for it, unless
  // ZV_TRACE_MINIFIED=1 asks for the files the pages ship (the main thread's compiling of the
  // functions the start runs depends on the code's size).
  const minify = !PROFILE || !!process.env.ZV_TRACE_MINIFIED;
  await build({ root: uiDir, configFile: join(uiDir, "vite.config.ts"), logLevel: "warn", build: { outDir: pages.app, emptyOutDir: true, minify } });
  if (AGAINST) {
    const otherUi = join(AGAINST, "ui");
    await build({ root: otherUi, configFile: join(otherUi, "vite.config.ts"), logLevel: "warn", build: { outDir: pages.other, emptyOutDir: true, minify } });
  }
  await build({ root: join(here, "page"), configFile: false, logLevel: "warn", base: "/", build: { outDir: pages.bare, emptyOutDir: true, minify, rollupOptions: { input: { bare: join(here, "page/bare.html") } } } });

  /** Starts a core and a feed on fresh folders; resolves with the core's port. */
  async function startCore(run) {
    const env = runEnv(run);
    const core = spawn(coreBin, [], { env, stdio: ["ignore", "pipe", "ignore"] });
    children.push(core);
    const port = await new Promise((ok, fail) => {
      createInterface({ input: core.stdout }).once("line", (l) => ok(Number(l.trim())));
      core.once("exit", (code) => fail(new Error(`zentavira-core exited (${code})`)));
    });
    const feed = spawn(feedBin, ["--retry-ms", "200"], { env, stdio: "ignore" });
    children.push(feed);
    return { port, stop: () => [feed, core].forEach((c) => c.kill("SIGTERM")) };
  }

  // The old way, kept only for --routed: each file read by the test driver and handed to the page.
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".woff": "font/woff", ".png": "image/png", ".svg": "image/svg+xml", ".webp": "image/webp" };
  /** The file of `dist` a page path names, the main page for any other (as the shell answers). */
  function fileFor(dist, pathname) {
    let rel = normalize(decodeURIComponent(pathname)).replace(/^\/+/, "");
    if (rel === "" || rel.startsWith("..")) rel = "index.html";
    const file = join(dist, rel);
    return existsSync(file) && statSync(file).isFile() ? file : join(dist, "index.html");
  }

  // The shell answers its page's files inside its own process, with no trip through anything else.
  // The closest stand-in here is a file server on loopback (files.mjs, in a process of its own),
  // which Chromium reaches under the page's own origin through a host mapping, so the page and the
  // core see the origin the shell gives. One context is open at a time: the server serves the
  // folder of the one open now.
  const files = spawn(process.execPath, [join(here, "files.mjs")], { stdio: ["pipe", "pipe", "inherit"] });
  children.push(files);
  const fileLines = createInterface({ input: files.stdout });
  const nextLine = () =>
    new Promise((ok, fail) => {
      const gone = () => fail(new Error("bench/app: the file server exited"));
      files.once("exit", gone);
      fileLines.once("line", (l) => {
        files.off("exit", gone);
        ok(l.trim());
      });
    });
  const filesPort = Number(await nextLine());
  /** Makes the file server serve `dist` (null: nothing); resolves once it does. */
  const serve = (dist) => {
    const done = nextLine();
    files.stdin.write(dist ? `serve ${dist}\n` : "none\n");
    return done;
  };
  let contextOpen = false;
  // Whether the contexts opened now route their files through the test driver instead (--routed).
  let routing = false;

  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
      // Every new browser window (each page here opens in a context of its own) loaded the address
      // bar's pop-up pages, some 150 files run in a renderer of their own, at times while a page
      // was loading: runs on a busy machine swung with them. The desktop shell has no address bar.
      "--disable-features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup",
      // The network service's own log of every request and connection (when each waited, connected
      // and was answered), for a look at what the page's files and its core connection cost each other.
      ...(process.env.ZV_NETLOG ? [`--log-net-log=${process.env.ZV_NETLOG}`] : []),
      `--host-resolver-rules=MAP ${new URL(ORIGIN).host} 127.0.0.1:${filesPort}`,
    ],
  });

  /** A fresh profile: pages served from `dist`, the shell stood in for. */
  async function context(dist, port) {
    if (contextOpen) throw new Error("bench/app: a second browser context opened while one is open");
    contextOpen = true;
    await serve(routing ? null : dist);
    const ctx = await browser.newContext({ viewport: { width: 1300, height: 700 }, deviceScaleFactor: 1 });
    ctx.once("close", () => (contextOpen = false));
    await ctx.grantPermissions(["local-network-access"], { origin: ORIGIN });
    if (routing) {
      await ctx.route(`${ORIGIN}/**`, async (route) => {
        const file = fileFor(dist, new URL(route.request().url()).pathname);
        await route.fulfill({ status: 200, contentType: types[extname(file)] ?? "application/octet-stream", body: readFileSync(file) });
      });
    }
    // The shell answers desktop commands inside the page's process; so does this stand-in.
    await ctx.addInitScript(([port, token, profiling, timeline]) => {
      const answer = (cmd) => (cmd === "core_port" ? port : cmd === "core_token" ? token : null);
      window.webkit = { messageHandlers: { zentavira: { postMessage: (m) => Promise.resolve(answer(m.cmd)) } } };
      // When bars requests leave and their answers arrive, to split a symbol change in phases.
      window.__wire = [];
      // A text message's type (its fields may come in any order) and its start.
      const said = (text) => `${/"t":"[^"]*"/.exec(text)?.[0] ?? ""} ${text.length} chars: ${text.slice(0, 60)}`;
      const watch = (ws) => {
        ws.addEventListener("message", (ev) => {
          if (typeof ev.data !== "string" && new DataView(ev.data).getUint32(0, true) === 1) window.__wire.push(["answer", performance.now(), ""]);
          else if (profiling)
            window.__wire.push(["receive", performance.now(), typeof ev.data === "string" ? said(ev.data) : `binary kind ${new DataView(ev.data).getUint32(0, true)}, ${ev.data.byteLength} bytes`]);
        });
      };
      // Every socket is watched from its making, so an answer that comes before the page's first
      // send on it is seen too.
      const Socket = WebSocket;
      window.WebSocket = class extends Socket {
        constructor(...a) {
          super(...a);
          if (profiling) {
            window.__wire.push(["made", performance.now(), String(a[0]).replace(/token=[^&]*/, "token=…")]);
            this.addEventListener("open", () => window.__wire.push(["open", performance.now(), ""]));
          }
          watch(this);
        }
      };
      const send = Socket.prototype.send;
      Socket.prototype.send = function (data) {
        if (typeof data === "string" && data.includes('"t":"bars"')) window.__wire.push(["ask", performance.now(), data]);
        // A profile lists everything else the page sends and receives too.
        else if (profiling) window.__wire.push(["send", performance.now(), typeof data === "string" ? data.slice(0, 160) : `binary ${data.byteLength ?? data.size} bytes`]);
        return send.call(this, data);
      };
      // The moment the first legend values show: they are set while the candles are painted. It is
      // handed out through a binding, so no test script runs in the page while it starts.
      window.__firstCandles = 0;
      new MutationObserver((_, obs) => {
        if (document.querySelector(".chart-pane .legend-values")) {
          window.__firstCandles = performance.now();
          if (timeline) window.__elementsAtCandles = document.body.getElementsByTagName("*").length;
          window.__benchCandles?.(window.__firstCandles);
          obs.disconnect();
        }
      }).observe(document, { childList: true, subtree: true });
    }, [port, TOKEN, PROFILE || TIMELINE, TIMELINE]);
    return ctx;
  }

  /**
   * A page of `ctx` opened at `url`, and the time its first candles were painted. With a `label`
   * (--profile) the page's main thread is traced and sampled up to then and its costs printed.
   */
  async function firstCandles(ctx, url, label) {
    let painted;
    const candles = new Promise((resolve) => (painted = resolve));
    await ctx.exposeBinding("__benchCandles", (_, t) => painted(t));
    const page = await ctx.newPage();
    // A page that fails says why (else the run only ends with "no candles").
    page.on("pageerror", (e) => console.error(`[${new URL(url).pathname}] ${e.message}`));
    page.on("console", (m) => m.type() === "error" && console.error(`[${new URL(url).pathname}] ${m.text()}`));
    const profile = label ? await startProfile(browser, ctx, page, label) : null;
    await page.goto(url);
    let timer;
    const late = new Promise((_, fail) => (timer = setTimeout(() => fail(new Error(`no candles on ${url}`)), 60_000)));
    try {
      const t = await Promise.race([candles, late]);
      let nav = null;
      if (profile) {
        const events = await profile.stop();
        nav = mainThread(events);
        console.log(costs(label, t, events));
      }
      if (TIMELINE) console.log(await timelineOf(page, url, t));
      return { page, t, nav };
    } finally {
      clearTimeout(timer);
    }
  }

  /** What `page` fetched and said on its socket up to its first candles at `t`, as the page's clock counts. */
  async function timelineOf(page, url, t) {
    const { files, wire, elements } = await page.evaluate((t) => ({
      files: performance
        .getEntriesByType("resource")
        .filter((e) => e.startTime <= t)
        .map((e) => [e.name.replace(/^.*\//, ""), e.startTime, e.responseStart, e.responseEnd, e.encodedBodySize]),
      wire: [
        ...(window.__wire ?? []).filter((w) => w[1] <= t && (w[0] !== "receive" || /^"t":"(terminals|symbols)"|binary kind 1,/.test(w[2]))),
        ...performance.getEntriesByType("mark").filter((m) => m.startTime <= t + 50).map((m) => ["mark", m.startTime, m.name]),
      ].sort((a, b) => a[1] - b[1]),
      elements: window.__elementsAtCandles ?? 0,
    }), t);
    const at = (ms) => ms.toFixed(1).padStart(7);
    const lines = [`-- ${new URL(url).pathname}: first candles at ${t.toFixed(1)} ms, ${elements} elements`, "   files (asked, first byte, done, bytes):"];
    for (const [name, start, first, end, size] of files) lines.push(`${at(start)} ${at(first)} ${at(end)} ${String(size).padStart(8)}  ${name}`);
    lines.push("   socket:");
    for (const [kind, when, what] of wire) lines.push(`${at(when)}  ${kind.padEnd(7)} ${what.slice(0, 90)}`);
    // The first candles in four spans, to set beside the other page's: the start's scripts in (the
    // ones asked before the socket was made), the socket made, the first bars' answer handled, the
    // candles painted.
    const made = wire.find((w) => w[0] === "made")?.[1];
    const answered = wire.find((w) => w[0] === "answer")?.[1];
    if (made !== undefined && answered !== undefined) {
      const scriptsIn = Math.max(0, ...files.filter((f) => f[0].endsWith(".js") && f[1] < made).map((f) => f[3]));
      const ms = (x) => x.toFixed(1);
      lines.push(`   spans: scripts in ${ms(scriptsIn)}, socket made +${ms(made - scriptsIn)}, bars' answer handled +${ms(answered - made)}, candles +${ms(t - answered)}`);
    }
    return lines.join("\n");
  }

  /** The app of `dist`: its first candles, a symbol change, a timeframe change and tab switches, into `app`. */
  async function measureApp(dist, port, app, label) {
    const ctx = await context(dist, port);
    const { page, t, nav } = await firstCandles(ctx, `${ORIGIN}/index.html`, PROFILE && label);
    app.first.push(t);

    // The first candles may be the window's first look at its chart, drawn before the page is
    // built: the symbol change begins once the built pane shows its own (and the look is gone),
    // so the page's building does not fall into the later figures.
    // When that is (to a frame) is reported beside the first candles: the page's frame around the
    // chart comes then.
    const built = await page.waitForFunction(
      () => !document.querySelector(".first-look") && document.querySelector("#root .chart-pane .legend-values") && performance.now(),
      null,
      { timeout: 30_000, polling: "raf" },
    );
    app.built.push(await built.jsonValue());

    // Choose EURUSD in the symbol search; time from the choice to its candles.
    await page.keyboard.press("e");
    await page.waitForSelector("input");
    await page.keyboard.type("urusd");
    await page.waitForFunction(() => document.body.textContent.includes("Euro vs US Dollar"), null, { timeout: 30_000 });
    await page.evaluate(() => {
      window.__change = new Promise((resolve) => {
        let t0 = 0;
        window.addEventListener("keydown", (ev) => ev.key === "Enter" && !t0 && (t0 = performance.now()), true);
        // Done when the active pane's legend shows a euro close (near 1, where gold is near 1,900).
        const euroShown = () => {
          const pane = document.querySelector(".chart-grid:not(.hidden) .chart-pane");
          if (pane?.querySelector(".legend-name")?.textContent !== "EURUSD") return false;
          const close = /C (\d+\.\d+)/.exec(pane.querySelector(".legend-values")?.textContent ?? "");
          return !!close && Number(close[1]) < 100;
        };
        new MutationObserver((_, obs) => {
          if (t0 && euroShown()) {
            obs.disconnect();
            const t1 = performance.now();
            const ask = window.__wire.find((w) => w[0] === "ask" && w[1] >= t0 && w[2].includes('"EURUSD"'));
            const answer = ask && window.__wire.find((w) => w[0] === "answer" && w[1] > ask[1]);
            resolve({ t0, t1, total: t1 - t0, toAsk: ask ? ask[1] - t0 : NaN, wire: answer ? answer[1] - ask[1] : NaN, toPaint: answer ? t1 - answer[1] : NaN });
          }
        }).observe(document, { childList: true, subtree: true, characterData: true });
      });
    });
    // With --profile the change is traced too, from Enter to the euro's candles.
    const profile = PROFILE && nav ? await startProfile(browser, ctx, page, `${label} symbol change`) : null;
    await page.keyboard.press("Enter");
    const change = await page.evaluate(() => window.__change);
    if (profile) {
      console.log(costs(`${label}: symbol change`, change.t1, await profile.stop(), change.t0, nav));
      const wire = await page.evaluate(([t0, t1]) => window.__wire.filter((w) => w[1] >= t0 - 1500 && w[1] <= t1), [change.t0, change.t1]);
      console.log("-- the socket from 1.5 s before the change to its end (ms after Enter, what)");
      for (const [kind, at, what] of wire) console.log(`${(at - change.t0).toFixed(1).padStart(7)}  ${kind.padEnd(7)} ${what.slice(0, 160)}`);
      console.log(`   phases: choice to bars asked ${change.toAsk.toFixed(1)}, core and feed answering ${change.wire.toFixed(1)}, answer to candles painted ${change.toPaint.toFixed(1)}`);
    }
    app.change.push(change.total);
    app.toAsk.push(change.toAsk);
    app.wire.push(change.wire);
    app.toPaint.push(change.toPaint);

    // A timeframe change from the top bar's quick button: the same reload, with no dialog.
    app.tf.push(
      await page.evaluate(async () => {
        const button = [...document.querySelectorAll(".tf-btn")].find((b) => b.textContent.trim() === "4h");
        const t0 = performance.now();
        button.click();
        await new Promise((resolve) =>
          new MutationObserver((_, obs) => {
            const pane = document.querySelector(".chart-grid:not(.hidden) .chart-pane");
            if (pane?.querySelector(".legend-symbol")?.textContent.includes("4h") && pane.querySelector(".legend-values")) {
              obs.disconnect();
              resolve();
            }
          }).observe(document, { childList: true, subtree: true, characterData: true }),
        );
        return performance.now() - t0;
      }),
    );


    // A second tab with the same chart, then switch between the two.
    await page.click(".tabbar .new-tab");
    await page.waitForFunction(() => document.querySelectorAll(".chart-grid:not(.hidden) .chart-pane .legend-values").length > 0, null, { timeout: 30_000 });
    const tabs = await page.evaluate(async () => {
      const nextFrame = () =>
        new Promise((r) =>
          requestAnimationFrame(() => {
            const ch = new MessageChannel();
            ch.port1.onmessage = () => r(performance.now());
            ch.port2.postMessage(0);
          }),
        );
      const times = [];
      for (let i = 0; i < 10; i++) {
        await nextFrame();
        const tab = document.querySelectorAll('.tabbar [role="tab"]')[i % 2];
        const t0 = performance.now();
        tab.click();
        times.push((await nextFrame()) - t0);
      }
      return times;
    });
    app.tab.push(median(tabs));

    await ctx.close();
  }

  const bare = { first: [], change: [] };
  const otherBare = { first: [], change: [] };
  const appFigures = () => ({ first: [], built: [], tab: [], change: [], toAsk: [], wire: [], toPaint: [], tf: [] });
  const app = appFigures();
  const other = appFigures();
  /** One core and feed on fresh folders: the bare page, then the app of `dist`. */
  async function measureRun(folder, dist, bareInto, appInto, label, routed = false) {
    routing = routed;
    const { port, stop } = await startCore(folder);
    try {
      // Wait until the feed is connected, from a bare page of its own; this also warms the core.
      {
        const ctx = await context(pages.bare, port);
        const page = await ctx.newPage();
        await page.goto(`${ORIGIN}/bare.html?port=${port}&token=${TOKEN}`);
        await page.waitForFunction(() => window.bench && window.bench.firstCandles > 0, null, { timeout: 60_000 });
        await ctx.close();
      }
      {
        const ctx = await context(pages.bare, port);
        const { page, t, nav } = await firstCandles(ctx, `${ORIGIN}/bare.html?port=${port}&token=${TOKEN}&symbol=XAUUSD&tf=${H1}`, PROFILE && "bare page");
        bareInto.first.push(t);
        const profile = PROFILE && nav ? await startProfile(browser, ctx, page, "bare page symbol change") : null;
        const change = await page.evaluate(async () => {
          const t0 = performance.now();
          const total = await window.bench.change("EURUSD");
          return { t0, total };
        });
        bareInto.change.push(change.total);
        if (profile) console.log(costs("bare page: symbol change", change.t0 + change.total, await profile.stop(), change.t0, nav));
        await ctx.close();
      }
      await measureApp(dist, port, appInto, label);
    } finally {
      stop();
    }
  }

  for (let run = 0; run < RUNS; run++) {
    // Each app has a core of its own: the core keeps a copy of the settings a page saves, which a
    // second app on the same core would restore (and reload for).
    const mine = () => measureRun(`${run}`, pages.app, bare, app, "app");
    const theirs = () =>
      AGAINST
        ? measureRun(`${run}-other`, pages.other, otherBare, other, `app of ${AGAINST}`)
        : measureRun(`${run}-routed`, pages.app, otherBare, other, "app, files routed", true);
    if (!AGAINST && !ROUTED) await mine();
    else if (run % 2 === 0) {
      await mine();
      await theirs();
    } else {
      await theirs();
      await mine();
    }
  }
  await browser.close();

  const ms = (v) => v.toFixed(1).padStart(8);
  const ratios = (xs, ys) => xs.map((x, i) => x / ys[i]);
  console.log(`App in Chromium (1300 x 700, ratio 1) against the real core and simulated feed; median of ${RUNS} runs, ms`);
  console.log("");
  console.log("                                   app      bare   app/bare   goal");
  console.log(`first candles (page start)   ${ms(median(app.first))}  ${ms(median(bare.first))}   ${(median(app.first) / median(bare.first)).toFixed(2).padStart(6)}x   <= 1.25x`);
  console.log(`page built (look gone)       ${ms(median(app.built))}            (to a frame)`);
  console.log(`symbol change, 3,000 bars    ${ms(median(app.change))}  ${ms(median(bare.change))}   ${(median(app.change) / median(bare.change)).toFixed(2).padStart(6)}x   < 150 ms`);
  console.log(`tab switch                   ${ms(median(app.tab))}                        < 50 ms`);
  console.log(`timeframe change, 3,000 bars ${ms(median(app.tf))}   (quick button, no dialog)`);
  console.log("");
  const phases = (f) =>
    `symbol change in phases: choice to bars asked ${ms(median(f.toAsk)).trim()}, core and feed answering ${ms(median(f.wire)).trim()}, answer to candles painted ${ms(median(f.toPaint)).trim()}`;
  console.log(phases(app));
  // The first candles' goal too holds in every quiet run: each run's own ratio, in run order.
  console.log(`first candles, median of the runs' own app/bare ratios: ${median(ratios(app.first, bare.first)).toFixed(2)}x; in each run: ${ratios(app.first, bare.first).map((r) => `${r.toFixed(2)}x`).join(" ")}`);
  // The goal holds in every run, not only in the median: each run's change, in run order.
  const each = (xs) => xs.map((x) => x.toFixed(0)).join(" ");
  console.log(`symbol change in each run: ${each(app.change)}; timeframe change: ${each(app.tf)}`);
  if (AGAINST || ROUTED) {
    console.log("");
    console.log(AGAINST ? `The app of ${AGAINST} in the same runs:` : "The same app and bare page in the same runs with their files routed through the test driver:");
    console.log(`first candles (page start)   ${ms(median(other.first))}  ${ms(median(otherBare.first))}   ${(median(other.first) / median(otherBare.first)).toFixed(2).padStart(6)}x   (median of the runs' ratios ${median(ratios(other.first, otherBare.first)).toFixed(2)}x)`);
    console.log(`page built (look gone)       ${ms(median(other.built))}`);
    console.log(`symbol change, 3,000 bars    ${ms(median(other.change))}`);
    console.log(`tab switch                   ${ms(median(other.tab))}`);
    console.log(`timeframe change, 3,000 bars ${ms(median(other.tf))}`);
    console.log(phases(other));
    console.log(`symbol change in each run: ${each(other.change)}; timeframe change: ${each(other.tf)}`);
    console.log(`first candles, ${AGAINST ? "this app against it" : "files served against routed"}: ${(median(app.first) / median(other.first)).toFixed(3)}x (median of the runs' ratios ${median(ratios(app.first, other.first)).toFixed(3)}x)`);
  }
} finally {
  for (const c of children.reverse()) c.kill("SIGTERM");
  // The traced pages' files go beside their traces, so that a trace's script lines can be read.
  if (PROFILE && process.env.ZV_TRACE_DIR) for (const [name, dir] of Object.entries(pages)) if (existsSync(dir)) cpSync(dir, join(process.env.ZV_TRACE_DIR, `files-${name}`), { recursive: true });
  rmSync(base, { recursive: true, force: true });
}
