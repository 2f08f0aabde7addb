// The real desktop program, driven through its own windows: what a trader does on the simulated
// feed, in order, on one private data folder. Each step leaves the program as the next one needs.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop, HookSink, missing, PROGRAM, until, XPointer } from "./desktop";
import { REFUSED } from "../../src/worker/refuse";
import { STARTED_MARK } from "../../src/app/first-requests";
import { ELEMENT, Session } from "./webdriver";

const why = missing();
// scripts/test asks for the suite: there a missing piece is a failure, not a quiet skip.
if (why && process.env.ZV_DESKTOP_REQUIRED === "1") throw new Error(`the desktop suite cannot run: ${why}`);
if (why) console.warn(`desktop suite skipped: ${why}`);

const CHART = ".chart-grid:not(.hidden)";
/** How long the pointer rests on a button it clicked: longer than the toolkit's tooltip delay. */
const RESTING_MS = 1_500;

describe.skipIf(why !== "")("the desktop program", () => {
  let desk: Desktop;
  let s: Session;
  let failed = false;
  let pointer: XPointer | null = null;

  beforeAll(async () => {
    desk = new Desktop();
    await desk.start();
  });

  afterAll(async () => {
    if (failed) console.error(desk.logs());
    await pointer?.stop();
    await desk?.stop();
  });

  /** Clicks the first element matching `css` (waiting for it) with the pointer, through WebDriver. */
  const click = async (css: string, text?: string) => {
    const el = await until(`${css}${text ? ` "${text}"` : ""} to be there`, async () => {
      if (text === undefined) return s.find(css);
      const i = await s.execute<number>(
        "const all = [...document.querySelectorAll(arguments[0])]; return all.findIndex((e) => e.textContent.trim() === arguments[1] && !e.disabled);",
        css,
        text,
      );
      if (i < 0) return null;
      await s.execute("document.querySelectorAll(arguments[0])[arguments[1]].setAttribute('data-zv-test', 'click');", css, i);
      return s.find("[data-zv-test=click]");
    });
    await s.click(el);
    await s.execute("document.querySelector('[data-zv-test=click]')?.removeAttribute('data-zv-test');");
  };

  /** The element the page script `body` returns (waiting for one), as WebDriver's reference. */
  const el = (what: string, body: string, ...args: unknown[]) =>
    until(what, async () => {
      const v = await s.execute<Record<string, string> | null>(body, ...args);
      return v ? { id: Object.values(v)[0]! } : null;
    });

  /**
   * Types into the input the page script `body` returns, replacing its text as a user does: erased
   * with Backspace and typed over. (WebDriver's Element Clear leaves the field, and a field that
   * shows its value again when left would put the old text back.)
   */
  const fill = async (what: string, body: string, value: string, ...args: unknown[]) => {
    const input = await el(what, body, ...args);
    const shown = () => s.execute<string>(`return (function () { ${body} }).apply(null, arguments).value;`, ...args);
    await s.type(input, "\uE010" + "\uE003".repeat((await shown()).length) + value);
    await until(`${what} to show "${value}"`, async () => (await shown()) === value, 5_000);
  };

  const legendTitles = () =>
    s.execute<string[]>("return [...document.querySelectorAll(arguments[0] + ' .legend-row .legend-row-title')].map((e) => e.textContent.trim());", CHART);

  const text = (css: string) => s.execute<string | null>("return document.querySelector(arguments[0])?.textContent ?? null;", css);

  const step = (name: string, fn: () => Promise<void>, timeout = 180_000) =>
    it(name, async () => {
      try {
        await fn();
      } catch (e) {
        failed = true;
        // The dialogs a failed step left open would stand over what the next steps click.
        await s?.execute("document.querySelectorAll('.modal button[aria-label=Close], [role=dialog] button[aria-label=Close]').forEach((b) => b.click());").catch(() => {});
        throw e;
      }
    }, timeout);

  step("shows the splash, which hands over to the main window", async () => {
    s = await desk.open();
    // The session starts as soon as WebKit's context is up: the splash is still on show then.
    const splash = await desk.window("/splash.html", "", 15_000);
    expect(splash).toBeTruthy();
    const main = await desk.window("/index.html", "", 60_000);
    await until("the main window on show and the splash gone", async () => {
      const handles = await s.handles();
      if (handles.includes(splash)) return false;
      await s.switchTo(main);
      return (await s.execute<string>("return document.visibilityState;")) === "visible";
    }, 60_000, 250);
    expect(await s.title()).toContain("Zentavira");
    // The page's HTML carries its first script itself, which the program's security policy lets
    // run by its hash: it opened the core connection before the page's files were in.
    expect(await s.execute<number>("return performance.getEntriesByName(arguments[0], 'mark').length;", STARTED_MARK)).toBe(1);
  });

  step("draws the first live candles", async () => {
    const values = await until("the chart's values", () => text(`${CHART} .legend-values`), 60_000);
    expect(values).toMatch(/\d/);
    // The window page's start style sheets are written into its HTML, each named by a disabled
    // link (which the web view neither fetches nor applies): each applies once, from the HTML.
    const sheets = await s.execute<string[]>("return [...document.styleSheets].map((x) => x.href ?? 'inline');");
    expect(sheets.filter((x) => x === "inline").length).toBeGreaterThanOrEqual(3);
    expect(sheets.filter((x) => /\/assets\/(shared|index|page)-[^/]*\.css$/.test(x))).toEqual([]);
    // The typeface is shipped as WOFF2 alone: the faces the page draws with load in the web view.
    const faces = () =>
      s.execute<string[]>("return [...document.fonts].filter((f) => f.family.includes('IBM Plex Sans')).map((f) => f.status);");
    await until("the typeface's faces loaded", async () => (await faces()).includes("loaded"), 30_000, 250);
    expect(await faces()).not.toContain("error");
    // The candles' layer as painted: a live update of the newest bar paints it again, changed.
    const picture = () => s.execute<string | null>("const c = document.querySelector(arguments[0] + ' canvas'); return c && c.width ? c.toDataURL() : null;", CHART);
    const first = await until("the candles painted", picture, 30_000);
    await until("a live update of the newest candle", async () => {
      const now = await picture();
      return now !== null && now !== first;
    }, 30_000, 250);
  });

  step("adds a script to the chart, which draws it", async () => {
    await click('button.topbar-btn[title="Scripts"]');
    await until("the scripts dialog", () => s.find(".scripts-dialog"));
    // The editor fills its box before anything is typed: a percentage height once left it at its
    // text's height until the first keystroke laid it out again.
    await until("the script editor", () => s.find(".scripts-dialog .cm-editor"));
    const short = await s.execute<number>(
      "const box = document.querySelector('.scripts-editor'); return box.clientHeight - box.querySelector('.cm-editor').getBoundingClientRect().height;",
    );
    expect(short).toBeLessThan(1);
    await click(".scripts-entry .scripts-entry-name", "EMA cross strategy");
    await until("the EMA cross script chosen", async () => (await s.execute<string>("return document.querySelector('.scripts-name').value;")) === "EMA cross strategy");
    await click(".scripts-foot button", "Add to chart");
    // The script's lines in the legend with their values: the worker ran it on the chart's bars.
    const row = await until("the script's row in the legend with values", () =>
      s.execute<string | null>(
        `const row = [...document.querySelectorAll(arguments[0] + " .legend-row")].find((r) => r.querySelector(".legend-row-title")?.textContent.includes("EMA cross"));
         return row && /\\d/.test(row.textContent.replace("EMA cross", "")) ? row.textContent : null;`,
        CHART,
      ), 30_000);
    expect(row).toMatch(/EMA cross/);
    expect(await text(".scripts-error")).toBe("");
    // The worker's freedom to compile code is its own: the page still may not.
    const pageEval = await s.execute<string[]>(
      `const out = [];
       for (const f of [() => eval("1"), () => new Function("return 1")()]) {
         try { f(); out.push("allowed"); } catch (e) { out.push(e.name); }
       }
       return out;`,
    );
    expect(pageEval).toEqual(["EvalError", "EvalError"]);
  });

  step("runs a backtest and shows its report", async () => {
    await click(".scripts-foot button.primary", "Run backtest");
    const figures = await until("the strategy tester's report", () => text(".strategy-tester .tester-figures"), 60_000);
    expect(figures).toMatch(/\d/);
  });

  step("optimises the strategy and ranks the runs", async () => {
    // The report took the scripts dialog's place.
    if (!(await s.find(".scripts-dialog"))) await click('button.topbar-btn[title="Scripts"]');
    await click(".scripts-entry .scripts-entry-name", "EMA cross strategy");
    await click(".scripts-foot button", "Optimise");
    await until("the optimiser", () => s.find(".optimiser-dialog"));
    await click('.optimiser-dialog button[aria-label="Vary Fast length"]');
    // Three runs (10, 11, 12) keep the suite short on a loaded machine.
    await fill("the Fast length's end", "return document.querySelector('.optimiser-dialog input[aria-label=\"Fast length: to\"]');", "12");
    await until("three runs planned", async () => (await text(".optimiser-count"))?.trim() === "3 runs");
    await click(".optimiser-controls button.primary", "Run");
    const rows = await until("the ranking", async () => {
      const r = await s.execute<{ rows: number; running: boolean; problem: string | null }>(
        `return { rows: document.querySelectorAll('.optimiser-dialog table[aria-label="Results"] tbody tr').length,
                  running: [...document.querySelectorAll('.optimiser-controls button')].some((b) => b.textContent.trim() === "Stop"),
                  problem: document.querySelector('.optimiser-problem')?.textContent ?? null };`,
      );
      if (r.problem) throw new Error(r.problem);
      return !r.running && r.rows > 1 ? r.rows : null;
    }, 90_000);
    expect(rows).toBeGreaterThan(1);
    // Ranked by net profit, best first.
    const nets = await s.execute<number[]>(
      `return [...document.querySelectorAll('.optimiser-dialog table[aria-label="Results"] tbody tr')].map((tr) => {
         const cells = [...tr.querySelectorAll("td")];
         return Number(cells[cells.length - 6].textContent.replace("\u2212", "-").replace(/[^0-9.-]/g, ""));
       });`,
    );
    expect(nets).toEqual([...nets].sort((a, b) => b - a));
    await click('.optimiser-dialog button[aria-label="Close"]');
    await click('.scripts-dialog button[aria-label="Close"]');
  });

  step("names the line of a script's error, and stops an endless loop in a worker the next run replaces", async () => {
    await click('button.topbar-btn[title="Scripts"]');
    await click(".scripts-list button", "New script");
    await click(".scripts-dialog .cm-content");
    const editorText = () => s.execute<string>("return document.querySelector('.scripts-dialog .cm-content').innerText;");
    const words = (t: string) => t.replaceAll("\uE007", " ").replace(/\s+/g, " ").trim();
    const press = (keys: string[]) => keys.flatMap((k) => [{ type: "keyDown", value: k }, { type: "keyUp", value: k }]);
    // What the editor holds and where its cursor is: every key typed changes one or the other.
    const editorState = () =>
      s.execute<string>("const v = document.querySelector('.scripts-dialog .cm-content').cmTile.root.view; return v.state.selection.main.head + ':' + v.state.doc.toString();");
    // Key by key into the focused editor, everything selected first; the editor closes brackets
    // as they are typed and types over the closing one. Each key waits for the editor to take
    // the one before, as a typist sees each letter land: a burst of keys delivered in one go
    // can land a letter behind the cursor when the editor closes a bracket between them.
    // (WebDriver's Element Send Keys stalls on the editor's content-editable element.)
    const write = async (code: string) => {
      const selectAll = [{ type: "keyDown", value: "\uE009" }, ...press(["a"]), { type: "keyUp", value: "\uE009" }];
      const keys = [selectAll, ...[...code].map((k) => press([k]))];
      for (const [i, key] of keys.entries()) {
        const before = await editorState();
        await s.actions([{ type: "key", id: "keyboard", actions: key }]);
        // Selecting everything changes neither the text nor, with the cursor at its end, the head.
        if (i > 0) await until(`the editor to take key ${i} of ${JSON.stringify(code)}`, async () => (await editorState()) !== before, 10_000, 20);
      }
      await s.releaseActions();
      await until(`the editor to hold ${JSON.stringify(code)}`, async () => words(await editorText()) === words(code), 10_000).catch(async (e) => {
        throw new Error(`${e}: it holds ${JSON.stringify(await editorText())}`);
      });
    };
    await write("const a = 1;\uE007\uE007nope();");
    // WebKit's engine gives no place for the user's code in its stack; the line comes from the error.
    const error = await until("the script's error", async () => {
      const shown = (await text(".scripts-dialog .scripts-error")) ?? "";
      return shown.includes("nope") ? shown : null;
    }, 30_000).catch(async (e) => {
      throw new Error(`${e}: ${JSON.stringify(await s.execute("return [...document.querySelectorAll('.scripts-error')].map((e) => e.textContent).concat(document.querySelector('.scripts-dialog .cm-content')?.innerText);"))}`);
    });
    expect(error).toMatch(/^Line 3: .*nope/);
    await write("while (true) {}");
    await until("the endless loop stopped", async () => (await text(".scripts-dialog .scripts-error")) === "The script was stopped after 8 seconds. It may contain an endless loop.", 60_000, 250);
    await write("plot(close);");
    await until("the next run answered by a fresh worker", async () => (await text(".scripts-dialog .scripts-error")) === "", 30_000);
    await click('.scripts-dialog button[aria-label="Close"]');
  });

  step("saves the code as it shows when Save is clicked straight after the last key", async () => {
    await click('button.topbar-btn[title="Scripts"]');
    await click(".scripts-list button", "New script");
    await fill("the script's name", "return document.querySelector('.scripts-name');", "Typed then saved");
    await click(".scripts-dialog .cm-content");
    const save = await el("the Save button", "return [...document.querySelectorAll('.scripts-foot button')].find((b) => b.textContent.trim() === 'Save') ?? null;");
    // The editor takes a typed letter in after the frame that shows it: Save clicked in the tick
    // after the last key saves that letter too.
    const typed = "plot(close);//saved";
    const press = (k: string) => [{ type: "keyDown", value: k }, { type: "keyUp", value: k }];
    const keys = [{ type: "keyDown", value: "\uE009" }, ...press("a"), { type: "keyUp", value: "\uE009" }, ...[...typed].flatMap(press)];
    const pointer = [
      ...keys.map(() => ({ type: "pause" })),
      { type: "pointerMove", duration: 0, origin: { [ELEMENT]: save.id }, x: 0, y: 0 },
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ];
    await s.actions([
      { type: "key", id: "keyboard", actions: keys },
      { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: pointer },
    ]);
    await s.releaseActions();
    const editorCode = () => s.execute<string>("return document.querySelector('.scripts-dialog .cm-content').cmTile.root.view.state.doc.toString();");
    await until("the editor to hold what was typed", async () => (await editorCode()) === typed, 10_000);
    await click('.scripts-dialog button[aria-label="Close"]');
    await click('button.topbar-btn[title="Scripts"]');
    await click(".scripts-entry .scripts-entry-name", "Typed then saved");
    await until("the saved script chosen", async () => (await s.execute<string>("return document.querySelector('.scripts-name').value;")) === "Typed then saved");
    expect(await until("the saved script's code", editorCode)).toBe(typed);
    await click('.scripts-dialog button[aria-label="Close"]');
  });

  /** Puts `code` in the scripts dialog's editor as a paste would; the dialog then test-runs it. */
  const setCode = (code: string) =>
    s.execute(
      "const v = document.querySelector('.scripts-dialog .scripts-editor .cm-content').cmTile.root.view; v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: arguments[0] } });",
      code,
    );

  /** The dialog's message about its code, without the line it names. */
  const scriptSays = async () => ((await text(".scripts-dialog .scripts-error")) ?? "").replace(/^Line \d+: /, "");

  let marks = 0;
  /**
   * What the dialog's test run of `code` says: a run of a marker first, so that what is said
   * after it is about `code` and not left from before.
   */
  const runSays = async (what: string, code: string) => {
    const mark = `mark ${++marks}`;
    await setCode(`throw new Error("${mark}");`);
    await until(`the ${mark} run`, async () => (await scriptSays()) === mark, 20_000, 100);
    await setCode(code);
    return until(what, async () => {
      const said = await scriptSays();
      return said !== mark ? said : null;
    }, 20_000, 100);
  };

  step("keeps scripts off the network and from loading code, and says so", async () => {
    await click('button.topbar-btn[title="Scripts"]');
    await click(".scripts-new");
    const sink = await HookSink.start();
    try {
      // Every way to the network or to other code stops the script at once, saying what it asked for.
      for (const [name, code] of [
        ["fetch", `fetch("${sink.base}/fetch", { method: "POST", body: "x", mode: "no-cors" });`],
        ["XMLHttpRequest", `const x = new XMLHttpRequest(); x.open("POST", "${sink.base}/xhr"); x.send("x");`],
        ["XMLHttpRequest", `const x = new XMLHttpRequest(); x.open("GET", "${sink.base}/sync", false); x.send();`],
        ["WebSocket", `new WebSocket("${sink.base.replace("http", "ws")}/socket");`],
        ["EventSource", `new EventSource("${sink.base}/events");`],
        ["importScripts", `importScripts("${sink.base}/code.js");`],
      ] as const) {
        expect(await runSays(`the refusal of ${code}`, `${code}\nthrow new Error("ran on");`), code).toBe(REFUSED[name]);
      }

      // Requests that fail later: each ends in failure, and nothing of any of them reaches the sink.
      await runSays(
        "the attempts started",
        `self.zvNet = { fetch: "pending", xhr: "pending", socket: "pending", beacon: "pending" };
try { fetch("${sink.base}/fetch", { method: "POST", body: "x", mode: "no-cors" }).then(() => (self.zvNet.fetch = "reached"), () => (self.zvNet.fetch = "failed")); } catch (e) { self.zvNet.fetch = "failed"; }
try { const x = new XMLHttpRequest(); x.open("POST", "${sink.base}/xhr"); x.onload = () => (self.zvNet.xhr = "reached"); x.onerror = () => (self.zvNet.xhr = "failed"); x.send("x"); } catch (e) { self.zvNet.xhr = "failed"; }
try { const w = new WebSocket("${sink.base.replace("http", "ws")}/socket"); w.onopen = () => (self.zvNet.socket = "open"); w.onerror = () => (self.zvNet.socket = "failed"); } catch (e) { self.zvNet.socket = "failed"; }
try { self.zvNet.beacon = navigator.sendBeacon ? (navigator.sendBeacon("${sink.base}/beacon", "x") ? "queued" : "failed") : "failed"; } catch (e) { self.zvNet.beacon = "failed"; }
throw new Error("started");`,
      );
      const outcome = await until("every attempt's outcome", async () => {
        const said = await runSays("the outcome so far", 'throw new Error("net " + JSON.stringify(self.zvNet));');
        return said.includes("pending") ? null : said;
      }, 30_000, 0);
      expect(JSON.parse(outcome.slice(4))).toEqual({ fetch: "failed", xhr: "failed", socket: "failed", beacon: "failed" });
      expect(sink.requests()).toEqual([]);
    } finally {
      await sink.stop();
    }

    await click('.scripts-dialog button[aria-label="Close"]');
  });

  step("says on the chart why a script failed, and runs it again only once it is changed, not with every live update", async () => {
    // Every run the page asks of its script worker, by the code it sends.
    await s.execute(
      `if (!window.zvRuns) {
         window.zvRuns = [];
         const post = Worker.prototype.postMessage;
         Worker.prototype.postMessage = function (m, t) {
           if (typeof m?.req?.code === "string") window.zvRuns.push(m.req.code);
           return post.call(this, m, t);
         };
       }`,
    );
    const runsOf = (mark: string) => s.execute<number>("return window.zvRuns.filter((c) => c.includes(arguments[0])).length;", mark);
    const noteOf = (title: string) =>
      s.execute<string | null>(
        `const row = [...document.querySelectorAll(arguments[0] + " .legend-row")].find((r) => r.querySelector(".legend-row-title")?.textContent.trim() === arguments[1]);
         return row ? row.textContent.slice(row.querySelector(".legend-row-title").textContent.length).trim() : null;`,
        CHART,
        title,
      );
    const addScript = async (name: string, code: string) => {
      await click(".scripts-new");
      await setCode(code);
      await fill("the script's name", "return document.querySelector('.scripts-name');", name);
      await click(".scripts-foot button", "Add to chart");
    };
    const openScripts = async () => {
      if (!(await s.find(".scripts-dialog"))) await click('button.topbar-btn[title="Scripts"]');
    };
    await openScripts();
    // One script that draws, run again with each live update, beside one that asks for the network.
    await addScript("Live probe", "// live probe\nplot(close);");
    await addScript("Net probe", `// net probe\nfetch("http://127.0.0.1:9/");`);
    await click('.scripts-dialog button[aria-label="Close"]');
    expect(await until("the failing script's row in the legend", () => noteOf("Net probe"), 30_000)).toBe(REFUSED.fetch);

    /** Waits for `n` more chart runs of the drawing script: `n` live updates the chart ran its scripts for. */
    const liveRuns = async (n: number) => {
      const from = await runsOf("live probe");
      await until(`${n} live updates`, async () => (await runsOf("live probe")) >= from + n, 90_000, 250);
    };
    await liveRuns(1);
    const failedRuns = await runsOf("net probe");
    await liveRuns(3);
    expect(await runsOf("net probe")).toBe(failedRuns);
    expect(await noteOf("Net probe")).toBe(REFUSED.fetch);

    // Changed and saved, it runs again (its new failure shows), and then again only once.
    await openScripts();
    await click(".scripts-entry .scripts-entry-name", "Net probe");
    await until("the failing script chosen", async () => (await s.execute<string>("return document.querySelector('.scripts-name').value;")) === "Net probe");
    await setCode(`// net probe, changed\nnew WebSocket("ws://127.0.0.1:9/");`);
    await click(".scripts-foot button", "Save");
    await click('.scripts-dialog button[aria-label="Close"]');
    expect(await until("the changed script's failure in the legend", async () => ((await noteOf("Net probe")) === REFUSED.WebSocket ? REFUSED.WebSocket : null), 30_000)).toBe(
      REFUSED.WebSocket,
    );
    await liveRuns(1);
    const changedRuns = await runsOf("net probe, changed");
    expect(changedRuns).toBeGreaterThanOrEqual(1);
    await liveRuns(2);
    expect(await runsOf("net probe, changed")).toBe(changedRuns);

    await openScripts();
    const canAdd = () => s.execute<boolean>("return [...document.querySelectorAll('.scripts-foot button')].some((b) => b.textContent.trim() === 'Add to chart');");
    for (const name of ["Net probe", "Live probe"]) {
      await click(".scripts-entry .scripts-entry-name", name);
      await click(".scripts-foot button", "Remove from chart");
      await until(`${name} off the chart`, canAdd);
    }
    await click('.scripts-dialog button[aria-label="Close"]');
    await until("the probes gone from the legend", async () => {
      if ((await noteOf("Net probe")) === null && (await noteOf("Live probe")) === null) return true;
      throw new Error(`the legend holds ${JSON.stringify(await legendTitles())}`);
    });
  });

  step("changes the symbol and the timeframe", async () => {
    await click(`${CHART} button.legend-symbol`);
    await s.type(await el("the symbol search", "return document.querySelector('.symbol-search .search-field input');"), "EURUSD");
    await click('.symbol-search [role="option"] .result-name', "EURUSD");
    await until("the chart on EURUSD", async () => (await text(`${CHART} .legend-name`)) === "EURUSD", 30_000);
    await click(".tf-group .tf-btn", "4h");
    await until("the chart on 4h", async () => (await text(".tf-group .tf-btn[aria-pressed=true]")) === "4h" && (await text(`${CHART} .legend-title`))?.includes("4h"), 30_000);
    await until("EURUSD's candles", () => text(`${CHART} .legend-values`), 30_000);
  });

  step("adds an indicator and changes its settings", async () => {
    await click('button.topbar-btn[title^="Indicators"]');
    const dialog = '[role="dialog"][aria-label="Indicators"]';
    await s.type(await el("the indicator search", "return document.querySelector(arguments[0] + ' input[aria-label=\"Find an indicator\"]');", dialog), "bollinger");
    await click(`${dialog} [aria-label="Add to chart"] button`);
    await until("the indicator on the chart", () => s.find(`${dialog} [aria-label="On this chart"] li`));
    const caption = await until("the indicator in the legend", async () => (await legendTitles()).find((t) => t.startsWith("BB")), 30_000);
    expect(caption).toMatch(/^BB 20\b/);
    await click(`${dialog} [aria-label="On this chart"] button[aria-label$=" settings"]`);
    const settings = '[role="dialog"][aria-label="Bollinger Bands settings"]';
    await fill("the Length field", "return document.querySelector(arguments[0] + ' input[aria-label=Length]');", "30", settings);
    await click(`${settings} button`, "OK");
    await until("the new length in the legend", async () => (await legendTitles()).some((t) => /^BB 30\b/.test(t)), 30_000);
    // The settings took the indicators dialog's place; close it should it still be there.
    if (await s.find(dialog)) await click(`${dialog} button[aria-label="Close"]`);
  });

  /** Trend lines kept for the chart's symbols, as the page stores them. */
  const storedTrends = () =>
    s.execute<{ t: number; p: number }[][]>(
      `const out = [];
       for (let i = 0; i < localStorage.length; i++) {
         const k = localStorage.key(i);
         if (k.startsWith("zentavira.drawings.v1:")) for (const d of JSON.parse(localStorage.getItem(k))) if (d.type === "trend") out.push(d.points);
       }
       return out;`,
    );

  /** Closes the main window as its close button does, and waits for the program to end. */
  const closeProgram = async () => {
    const pid = desk.programPid();
    await s.execute("return 1;");
    await fetch(`${desk.server}/session/${s.id}/window`, { method: "DELETE", signal: AbortSignal.timeout(30_000) }).catch(() => {});
    if (pid) await until("the program to end", () => desk.ended(pid), 30_000, 100);
    await desk.close();
  };

  /** Starts the program again and waits for its main window's chart. */
  const reopen = async () => {
    s = await desk.open();
    await desk.window("/index.html", "", 60_000);
    await until("the chart's values", () => text(`${CHART} .legend-values`), 60_000);
  };

  /** Draws a trend line with the toolbar's tool, from and to points given as fractions of the plot. */
  const drawTrend = async (from: [number, number], to: [number, number]) => {
    await click('button[aria-label="Trend line"]');
    const b = await s.execute<{ x: number; y: number; w: number; h: number }>(
      "const all = document.querySelectorAll(arguments[0] + ' .chart-host canvas'); const r = all[all.length - 1].getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height };",
      CHART,
    );
    const at = ([fx, fy]: [number, number]) => ({ type: "pointerMove", duration: 50, origin: "viewport", x: Math.round(b.x + b.w * fx), y: Math.round(b.y + b.h * fy) });
    const press = [{ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];
    await s.actions([{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [at(from), ...press, { type: "pause", duration: 150 }, at(to), ...press] }]);
  };

  /** The ids of every drawing kept in storage. */
  const storedDrawingIds = () =>
    s.execute<string[]>(
      `const out = [];
       for (let i = 0; i < localStorage.length; i++) {
         const k = localStorage.key(i);
         if (k.startsWith("zentavira.drawings.v1:")) for (const d of JSON.parse(localStorage.getItem(k))) out.push(d.id);
       }
       return out;`,
    );

  let trend: { t: number; p: number }[] = [];
  /** The main window's handle in the running program. */
  let mainWindow = "";
  /** Drawings made in the main window and in a chart window, on the same symbol. */
  let shared: string[] = [];

  step("draws a trend line, kept after a restart", async () => {
    await drawTrend([0.3, 0.6], [0.55, 0.35]);
    trend = await until("the trend line stored", async () => (await storedTrends()).find((p) => p.length === 2) ?? null, 15_000);
    expect(trend[1]!.p).toBeGreaterThan(trend[0]!.p);
    await closeProgram();
    await reopen();
    expect(await until("the trend line back", async () => (await storedTrends()).find((p) => JSON.stringify(p) === JSON.stringify(trend)), 15_000)).toEqual(trend);
  });

  step("switches the theme, kept after a restart", async () => {
    const theme = () => s.execute<string>("return getComputedStyle(document.body).backgroundColor;");
    const light = await theme();
    await click('button[aria-label="Switch to the dark theme"]');
    const dark = await until("the dark theme", async () => {
      const now = await theme();
      return now !== light ? now : null;
    });
    await until("the light theme's switch", () => s.find('button[aria-label="Switch to the light theme"]'));
    await closeProgram();
    await reopen();
    expect(await until("the dark theme back", async () => ((await theme()) === dark ? dark : null), 15_000)).toBe(dark);
  });

  step("fires a price alert, its webhook received by a loopback sink", async () => {
    const sink = await HookSink.start();
    try {
      await click('.topbar button[aria-label="Chart settings"]');
      await click('.set-nav [data-tab="alerts"]');
      const hook = `${sink.base}/hook`;
      await fill("the webhook address", "return document.querySelector('.set-dialog input[aria-label=\"Webhook address\"]');", hook);
      await s.type(await el("the webhook address", "return document.querySelector('.set-dialog input[aria-label=\"Webhook address\"]');"), "\uE007");
      await click('[role="dialog"][aria-label="Chart settings"] button.set-close');

      // "Greater than" a level under the price: the next tick fires it.
      const bid = Number(await until("the bid", async () => /Sell\s*([\d.]+)/.exec((await text(`${CHART} .legend-title`)) ?? "")?.[1], 30_000));
      await click('.topbar button[aria-label="Alert"]');
      const dialog = '[role="dialog"][aria-label="Create alert"]';
      await click(`${dialog} button[aria-label="When it is"]`);
      await s.click(
        await el(
          "the choice Greater than",
          "return [...document.querySelectorAll('[role=\"menu\"][aria-label=\"When it is\"] [role=\"menuitemradio\"]')].find((e) => e.textContent.trim().startsWith('Greater than'));",
        ),
      );
      const level = (bid * 0.98).toFixed(4);
      const valueField =
        "const d = document.querySelector(arguments[0]); return d && [...d.querySelectorAll('input')].find((i) => i.getAttribute('aria-label') === 'Value' || i.closest('label')?.textContent.trim().startsWith('Value'));";
      await fill("the alert's value", valueField, "", dialog);
      // Typed on the real keyboard and Create clicked at once, before the page has shown a key: the
      // alert keeps what the field ends up showing, every key of it.
      const field = await onScreen("the alert's value", valueField, dialog);
      await pointer!.move(field.x, field.y);
      const create = await onScreen(
        "the Create button",
        "return [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === 'Create');",
        dialog,
      );
      await pointer!.typeThenClick(level, create.x, create.y);
      await until("the alert dialog closed", async () => !(await s.find(dialog)), 15_000);
      const saved = await until("the alert stored", () =>
        s.execute<number | null>(
          "const all = JSON.parse(localStorage.getItem('zentavira.alerts.v1') ?? '[]'); const a = all.find((x) => x.condition === 'above' && x.symbol === 'EURUSD'); return a ? a.price : null;",
        ), 15_000);
      expect(saved).toBe(Number(level));
      const post = await until("the webhook post", () => sink.posts().find((r) => r.path === "/hook"), 60_000, 250);
      expect(post.body).toContain("EURUSD");
    } finally {
      await sink.stop();
    }
  });


  step("saves the chart as an image in the folder its notice names; notices sit clear of the chart's buttons", async () => {
    const toast = () => text(`${CHART} .chart-toast`);
    /** The chart's buttons that the notice covers, by name. */
    const covered = () =>
      s.execute<{ buttons: number; over: string[] }>(
        `const t = document.querySelector(arguments[0] + " .chart-toast").getBoundingClientRect();
         const all = [...document.querySelectorAll(arguments[0] + " .chart-nav button, " + arguments[0] + " .go-live")];
         const over = all.filter((b) => {
           const n = b.getBoundingClientRect();
           return !(t.right <= n.left || n.right <= t.left || t.bottom <= n.top || n.bottom <= t.top);
         });
         return { buttons: all.length, over: over.map((b) => b.getAttribute("aria-label") ?? b.textContent.trim()) };`,
        CHART,
      );
    await click(`${CHART} .quick-buy`);
    expect(await until("the Bought notice", async () => ((await toast())?.startsWith("Bought ") ? toast() : null), 30_000)).toMatch(/^Bought .*EURUSD/);
    const bought = await covered();
    expect(bought.buttons).toBeGreaterThanOrEqual(5);
    expect(bought.over).toEqual([]);

    // No downloads folder in this home: the picture goes to the home folder, and the notice says so.
    const home = desk.env.HOME!;
    expect(existsSync(join(home, "Downloads"))).toBe(false);
    await click('button[aria-label="Save the chart as an image"]');
    expect(await until("the saved-image notice", async () => ((await toast())?.startsWith("Chart image saved") ? toast() : null), 15_000)).toBe(`Chart image saved to ${home}`);
    const png = await until("the picture in the home folder", () => readdirSync(home).find((f) => /^EURUSD.*\.png$/.test(f)), 15_000);
    expect(png).toBeTruthy();
    expect((await covered()).over).toEqual([]);
  });

  /** Each window's page point (0, 0) on the screen, by handle: windows stay where they opened. */
  const origins = new Map<string, { x: number; y: number }>();

  /** Where the current window's page point (0, 0) is on the screen, found with the real pointer. */
  const pageOrigin = async () => {
    pointer ??= XPointer.start(desk);
    const handle = await s.handle();
    const known = origins.get(handle);
    if (known) return known;
    await s.execute(
      "window.zvAt = null; if (!window.zvAtOn) { window.zvAtOn = true; addEventListener('pointermove', (e) => { window.zvAt = { x: e.clientX, y: e.clientY }; }, true); }",
    );
    const r = await s.rect();
    const sx = r.x + Math.round(r.width / 2);
    const sy = r.y + Math.round(r.height / 3);
    // Moved twice, so the second move is a move even when the pointer already rested there.
    await pointer.move(sx - 9, sy - 9);
    await until("the pointer over the page", () => s.execute("return window.zvAt;"), 10_000, 50);
    await s.execute("window.zvAt = null;");
    await pointer.move(sx, sy);
    const at = await until("the pointer's move in the page", () => s.execute<{ x: number; y: number } | null>("return window.zvAt;"), 10_000, 50);
    const origin = { x: sx - at.x, y: sy - at.y };
    origins.set(handle, origin);
    return origin;
  };

  /** The middle of the element `body` returns, on the screen. */
  const onScreen = async (what: string, body: string, ...args: unknown[]) => {
    const o = await pageOrigin();
    const r = await until(what, () => s.execute<{ x: number; y: number } | null>(`const e = (function () { ${body} }).apply(null, arguments); if (!e) return null; const r = e.getBoundingClientRect(); return r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`, ...args));
    return { x: o.x + r.x, y: o.y + r.y };
  };

  const pageTooltip = () => s.execute<string | null>("const t = document.querySelector('.kit-tooltip'); return t && !t.hidden ? t.textContent : null;");

  /**
   * Rests the real pointer on a button until its tooltip shows, then clicks it once and waits for
   * what it opens (`opened`): no tooltip, the page's or the toolkit's, may then be on show.
   */
  const pastTooltip = async (what: string, button: string, tooltip: RegExp, opened: string) => {
    const at = await onScreen(what, "return document.querySelector(arguments[0]);", button);
    await pointer!.move(at.x, at.y);
    // The page's tooltip, or the toolkit's should the page have left it the element's title.
    const shown = await until(`${what}'s tooltip`, async () => (await pageTooltip()) ?? ((await pointer!.toolkitTooltips()) > 0 ? "(the toolkit's)" : null), 10_000, 50);
    expect(shown).toMatch(tooltip);
    await pointer!.click(at.x, at.y);
    await until(`what ${what} opens`, () => s.find(opened), 10_000, 50);
    // A trader's pointer rests a moment on the button before going to what opened: the
    // toolkit shows a tooltip again after its own delay (half a second) when the page still has
    // a title under the pointer, and that tooltip lies over the menu or dialog just opened. So
    // the pointer stirs and rests here, and no tooltip may come up while it does.
    await pointer!.move(at.x + 1, at.y + 1);
    const seen: string[] = [];
    for (const end = Date.now() + RESTING_MS; Date.now() < end; ) {
      const page = await pageTooltip();
      const toolkit = await pointer!.toolkitTooltips();
      if (page !== null) seen.push(`the page's "${page}"`);
      if (toolkit > 0) seen.push("the toolkit's");
      if (seen.length) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    expect(seen).toEqual([]);
  };

  /** Clicks the menu item named `label` with the real pointer, once. */
  const pickOnce = async (label: string) => {
    const at = await onScreen(
      `the menu item "${label}"`,
      "return [...document.querySelectorAll('[role=menu] [role^=menuitem]')].find((e) => e.textContent.trim().startsWith(arguments[0]));",
      label,
    );
    await pointer!.click(at.x, at.y);
  };

  step("acts on the first click past a button's tooltip: templates, indicators, a tab moved to a new window", async () => {
    mainWindow = await s.handle();
    await pastTooltip("the Templates button", '.topbar button[aria-label^="Templates"]', /^Templates/, '[role="menu"]');
    await pickOnce("Save this chart");
    const naming = '[role="dialog"] input[aria-label="Name"]';
    await until("the template's name dialog after one click", () => s.find(naming), 10_000, 50);
    await click('[role="dialog"]:has(input[aria-label="Name"]) button[aria-label="Close"]');

    await pastTooltip("the Indicators button", 'button.topbar-btn[title^="Indicators"]', /^Indicators/, '[role="dialog"][aria-label="Indicators"]');
    await click('[role="dialog"][aria-label="Indicators"] button[aria-label="Close"]');

    await click("button.new-tab");
    await until("the second tab", async () => (await s.execute<number>("return document.querySelectorAll('.tabs .tab').length;")) === 2);
    await pastTooltip("the tab's options button", '.tabs .tab.active button[aria-label="Tab options"]', /^Tab options$/, '[role="menu"]');
    await pickOnce("Move to a new window");
    // One click only: the window must come of it.
    await desk.window("/index.html", "win=w-", 20_000);
    await until("the chart window's chart", () => text(`${CHART} .legend-name`), 60_000);
    expect(await text(`${CHART} .legend-name`)).toBe("EURUSD");
    await s.switchTo(mainWindow);
    await until("the moved tab gone from the main window", async () => (await s.execute<number>("return document.querySelectorAll('.tabs .tab').length;")) === 1);
  });

  step("changes the same drawings in both windows", async () => {
    const chartWindow = await desk.window("/index.html", "win=w-");
    const before = new Set(await storedDrawingIds());
    const added = async (what: string) =>
      until(what, async () => (await storedDrawingIds()).find((id) => !before.has(id) && !shared.includes(id)), 15_000);
    await drawTrend([0.2, 0.75], [0.4, 0.55]);
    shared.push(await added("the chart window's trend line stored"));
    await s.switchTo(mainWindow);
    await drawTrend([0.6, 0.25], [0.8, 0.45]);
    shared.push(await added("the main window's trend line stored"));

    // Each window lists both in its Objects panel: what its charts hold, not only what is stored.
    for (const h of [mainWindow, chartWindow]) {
      await s.switchTo(h);
      if ((await s.execute<string | null>("return document.querySelector('.rail button[data-panel=objects]').getAttribute('aria-pressed');")) !== "true")
        await click(".rail button[data-panel=objects]");
      const listed = await until(`both drawings in the ${h === mainWindow ? "main" : "chart"} window`, async () => {
        const ids = await s.execute<string[]>("return [...document.querySelectorAll('.objects-panel .drawing-row')].map((r) => r.dataset.drawing);");
        return shared.every((id) => ids.includes(id)) ? ids : null;
      }, 15_000);
      expect(listed).toEqual(expect.arrayContaining(shared));
      await click(".rail button[data-panel=objects]");
    }
    await s.switchTo(mainWindow);
  });

  step("loses nothing it acknowledged when killed with kill -9", async () => {
    // One more trend line, then the process is killed at once: no chance to save on the way out.
    await s.switchTo(mainWindow);
    const had = (await storedTrends()).length;
    await drawTrend([0.35, 0.3], [0.6, 0.7]);
    const stored = await until("one more trend line stored", async () => {
      const all = await storedTrends();
      return all.length > had ? all : null;
    }, 15_000);
    await desk.kill9();
    await reopen();
    const back = await until("the trend lines back", async () => {
      const all = await storedTrends();
      return all.length >= stored.length ? all : null;
    }, 15_000);
    expect(back.map((p) => JSON.stringify(p)).sort()).toEqual(stored.map((p) => JSON.stringify(p)).sort());
    // The drawings the two windows made on the same symbol are both kept.
    expect(shared).toHaveLength(2);
    expect(await storedDrawingIds()).toEqual(expect.arrayContaining(shared));
  });

  step("saves the chart as an image in the downloads folder once the desktop names one", async () => {
    const home = desk.env.HOME!;
    const downloads = join(home, "Downloads");
    mkdirSync(downloads);
    writeFileSync(join(desk.env.XDG_CONFIG_HOME!, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    // The toolkit reads the desktop's folders once per process.
    await closeProgram();
    await reopen();
    await click('button[aria-label="Save the chart as an image"]');
    const toast = () => text(`${CHART} .chart-toast`);
    expect(await until("the saved-image notice", async () => ((await toast())?.startsWith("Chart image saved") ? toast() : null), 15_000)).toBe(
      "Chart image saved to your downloads folder",
    );
    expect(await until("the picture in the downloads folder", () => readdirSync(downloads).find((f) => f.endsWith(".png")), 15_000)).toBeTruthy();
  });
});

describe.skipIf(why !== "")("the desktop program without its test switch", () => {
  let desk: Desktop;
  beforeAll(async () => {
    desk = new Desktop();
    await desk.start();
  });
  afterAll(async () => {
    await desk?.stop();
  });

  it("lets no WebDriver session attach", async () => {
    let answer = "";
    const asked = Session.start(desk.server, { "webkitgtk:browserOptions": { binary: PROGRAM, args: [] } }, 120_000).then(
      async (s) => {
        answer = "attached";
        await s.end();
      },
      (e: unknown) => {
        answer = `refused: ${String(e)}`;
      },
    );
    // With the switch, the session is made while the splash is still on show (the first step
    // above): here the main window comes up, and the session is still not made.
    const pid = await until("the program", () => desk.programPid(), 30_000, 100);
    const windows = () => spawnSync("xwininfo", ["-root", "-tree"], { env: desk.env, encoding: "utf8" }).stdout;
    await until("the program's main window", () => [...windows().matchAll(/"Zentavira": \([^)]*\)\s+(\d+)x(\d+)/g)].some((m) => m[1] !== "760" && Number(m[1]) > 100), 60_000, 250);
    expect(answer).not.toBe("attached");
    expect(desk.logs()).not.toContain("automation allowed");
    process.kill(pid, "SIGKILL");
    await until("the program to end", () => desk.ended(pid), 10_000, 50);
    void asked;
  }, 180_000);
});
