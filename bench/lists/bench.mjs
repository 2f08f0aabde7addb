// Market-list benchmark in Debian's Chromium: the symbol search dialog typed into over 10,000
// symbols (and its ranking alone), and a screener scan of 300 symbols (total time and the longest main-thread task), each beside
// a bare loop over the same data. Goals: a keystroke under 16 ms; no task over 50 ms in a scan.
// With --profile a sampled CPU profile of the typing names the functions that cost most.
// With --trace the typing is recorded with Chrome tracing and the slowest keystrokes are broken
// down (garbage collection, style, layout, script).
import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, rmSync, existsSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const uiDir = join(root, "ui");
const require = createRequire(join(uiDir, "package.json"));
const load = (name) => import(pathToFileURL(require.resolve(name)).href);
const { build } = await load("vite");
const pw = await load("playwright-core");
const chromium = pw.chromium ?? pw.default.chromium;
const solid = (await load("vite-plugin-solid")).default;

const trace = process.argv.includes("--trace");
const profile = process.argv.includes("--profile");
const words = ["eurusd", "gbpj", "xau", "contract 9", "zz"];
const traceCategories = ["toplevel", "devtools.timeline", "blink.user_timing", "v8", "disabled-by-default-v8.gc", "blink_gc", ...(process.env.ZV_BENCH_TRACE_MORE ?? "").split(",").filter(Boolean)];

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** The functions that took the most time of their own while typing (a sampled CPU profile). */
function hottest(p) {
  const self = new Map();
  const byId = new Map(p.nodes.map((n) => [n.id, n]));
  p.samples.forEach((id, i) => {
    const n = byId.get(id);
    const c = n.callFrame;
    const key = `${c.functionName || "(anonymous)"} ${c.url.split("/").pop()}:${c.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (p.timeDeltas[i] ?? 0) / 1000);
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  const top = [...self].filter(([k]) => !k.startsWith("(idle)")).sort((a, b) => b[1] - a[1]).slice(0, 15);
  return `CPU profile while typing (${total.toFixed(0)} ms sampled), most time of their own:\n` + top.map(([k, ms]) => `  ${ms.toFixed(1)} ms ${k}`).join("\n");
}

/** The page's main thread in a trace: its process and thread ids. */
function mainThread(events) {
  const m = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain" && events.some((x) => x.pid === e.pid && x.cat?.includes("user_timing")));
  return m ? { pid: m.pid, tid: m.tid } : null;
}

/**
 * The main thread's own processor time in each timed keystroke: the time its tasks ran on a
 * processor (thread clock), so a keystroke the machine took the processor away from shows as
 * long on the wall clock but not here. Tasks overlapping a keystroke count in proportion.
 */
function cpuPerKeystroke(events, from, to) {
  const main = mainThread(events);
  if (!main) return [];
  const tasks = events.filter((e) => e.ph === "X" && (e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask") && e.pid === main.pid && e.tid === main.tid && e.tdur !== undefined);
  const out = [];
  for (let i = from; i < to; i++) {
    const b = events.find((e) => e.name === `keystroke ${i}` && (e.ph === "b" || e.ph === "B"));
    const e = events.find((x) => x.name === `keystroke ${i}` && (x.ph === "e" || x.ph === "E"));
    if (!b || !e) continue;
    let cpu = 0;
    for (const t of tasks) {
      const overlap = Math.min(t.ts + t.dur, e.ts) - Math.max(t.ts, b.ts);
      if (overlap > 0 && t.dur > 0) cpu += (t.tdur * overlap) / t.dur;
    }
    out.push({ i, cpuMs: cpu / 1000, wallMs: (e.ts - b.ts) / 1000 });
  }
  return out;
}

/**
 * What the page's main thread did during one timed keystroke, in processor time: the script of
 * the key's handlers (the dialog's among them), then the updated rows' style and layout, which
 * the bench forces at the end of the input event (a trace, like a CPU profile, shows them inside
 * the bench's listener: they are no script of its own), garbage collection, and the rest (the
 * browser's own work for the key and the text field's edit).
 */
function explain(events, k) {
  const name = `keystroke ${k.i}`;
  const begin = events.find((e) => e.name === name && (e.ph === "b" || e.ph === "B"));
  const end = events.find((e) => e.name === name && (e.ph === "e" || e.ph === "E"));
  if (!begin || !end) return `  keystroke ${k.i} "${k.query}" ${k.laidOutMs.toFixed(2)} ms: not in the trace`;
  // Where the dialog's handler was done and the bench's listener began.
  const handled = events.find((e) => e.name === `${name} handled` && (e.ph === "e" || e.ph === "E"))?.ts ?? end.ts;
  const main = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain" && e.pid === begin.pid);
  const inside = events.filter(
    (e) => e.ph === "X" && e.pid === begin.pid && (!main || e.tid === main.tid) && e.ts < end.ts && e.ts + (e.dur ?? 0) > begin.ts,
  );
  // A slice's processor time (thread clock) in proportion to the part inside the keystroke, so a
  // slice the machine took the processor from does not look long.
  const clip = (e) => {
    const wall = Math.min(e.ts + (e.dur ?? 0), end.ts) - Math.max(e.ts, begin.ts);
    return (e.dur > 0 && e.tdur !== undefined ? (wall * e.tdur) / e.dur : wall) / 1000;
  };
  const within = (outer, e) => e !== outer && e.ts >= outer.ts && e.ts + (e.dur ?? 0) <= outer.ts + (outer.dur ?? 0);
  const sum = (list) => list.reduce((s, e) => s + clip(e), 0);
  // Collections nest (a scavenge inside a task inside a collection phase): count covered time once.
  const gcSlices = inside.filter((e) => /GC|Scavenge|MarkCompact|Sweep/i.test(e.name));
  const gc = gcSlices.map((e) => [Math.max(e.ts, begin.ts), Math.min(e.ts + e.dur, end.ts)]);
  gc.sort((a, b) => a[0] - b[0]);
  let gcMs = 0;
  let reach = -Infinity;
  for (const [a, b] of gc) {
    const from = Math.max(a, reach);
    if (b > from) gcMs += (b - from) / 1000;
    reach = Math.max(reach, b);
  }
  const tasks = inside.filter((e) => e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask");
  const taskMs = sum(tasks.filter((t) => !tasks.some((o) => within(o, t))));
  const styles = inside.filter((e) => e.name === "UpdateLayoutTree");
  const layouts = inside.filter((e) => e.name === "Layout");
  const calls = inside.filter((e) => e.name === "FunctionCall");
  const outer = calls.filter((c) => !calls.some((o) => within(o, c)));
  // A call's own script: less the style, layout and collections it forced or met.
  const own = (c) => clip(c) - sum([...styles, ...layouts].filter((e) => within(c, e))) - sum(gcSlices.filter((g) => within(c, g) && !gcSlices.some((o) => within(o, g))));
  const before = (e) => e.ts < handled;
  // The bench's listener is the call that was running when the handlers were done.
  const done = (c) => c.ts + c.dur <= handled;
  const handlersMs = outer.filter(done).reduce((s, c) => s + own(c), 0);
  const benchMs = outer.filter((c) => !done(c)).reduce((s, c) => s + own(c), 0);
  // A callback's time outside its function: the microtasks run after it (an image loader's work
  // among them, where a picture's image document is parsed).
  const callbacks = inside.filter((e) => e.name === "v8.callFunction" && done(e));
  const afterMs = callbacks.reduce((s, c) => s + clip(c) - sum(outer.filter((f) => within(c, f))), 0);
  const styleMs = sum(styles.filter((e) => !before(e)));
  const layoutMs = sum(layouts.filter((e) => !before(e)));
  // How much the rows' style and layout had to redo: elements restyled, layout objects laid out
  // again of those in the page (a key that changes more than its rows' texts shows here).
  const styled = styles.filter((e) => !before(e)).reduce((n, e) => n + (e.args?.elementCount ?? 0), 0);
  const laid = layouts.filter((e) => !before(e)).map((e) => e.args?.beginData).filter(Boolean);
  const dirty = laid.reduce((n, d) => n + d.dirtyObjects, 0);
  const total = laid.reduce((n, d) => Math.max(n, d.totalObjects), 0);
  // Style and layout of the key's own (the text field's), less what the handlers or the
  // microtasks after them forced, counted with those.
  const earlyMs = sum([...styles, ...layouts].filter((e) => before(e) && !callbacks.some((c) => within(c, e))));
  const f = (x) => Math.max(0, x).toFixed(2);
  const restMs = taskMs - handlersMs - afterMs - benchMs - styleMs - layoutMs - earlyMs - gcMs;
  return (
    `  keystroke ${k.i} "${k.query}" ${k.laidOutMs.toFixed(2)} ms, processor ${f(taskMs)} ms: handlers' script ${f(handlersMs)} ms,` +
    ` microtasks after them ${f(afterMs)} (style and layout before the bench's listener ${f(earlyMs)}); the rows' style ${f(styleMs)} (${styled} elements) and layout ${f(layoutMs)} ms (${dirty} of ${total} objects) (forced by the bench,` +
    ` whose own script took ${f(benchMs)}); collection ${f(gcMs)} ms; the rest ${f(restMs)} ms (the browser's own)`
  );
}

// The bench page's own bare imports resolve as the web application's do (one Solid for both).
const fromUi = {
  name: "resolve-from-ui",
  resolveId(source, importer) {
    if (!importer || importer.startsWith(uiDir) || source.startsWith(".") || source.startsWith("/") || source.startsWith("\0")) return null;
    return this.resolve(source, join(uiDir, "src/index.ts"), { skipSelf: true });
  },
};

const out = mkdtempSync(join(tmpdir(), "zv-lists-bench-"));
try {
  await build({
    root: join(here, "page"),
    configFile: false,
    logLevel: "warn",
    plugins: [solid(), fromUi],
    server: { fs: { allow: [root] } },
    build: { outDir: out, emptyOutDir: true, minify: !profile, rollupOptions: { input: join(here, "page/lists.html") } },
  });
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--headless=new"] });
  const page = await browser.newPage();
  const types = { ".html": "text/html", ".js": "text/javascript", ".svg": "image/svg+xml", ".css": "text/css" };
  await page.route("http://bench.localhost/**", (route) => {
    const path = normalize(join(out, new URL(route.request().url()).pathname));
    if (!path.startsWith(out) || !existsSync(path)) return route.fulfill({ status: 404 });
    return route.fulfill({ body: readFileSync(path), contentType: types[extname(path)] ?? "application/octet-stream" });
  });
  await page.goto("http://bench.localhost/lists.html");
  await page.waitForFunction(() => typeof window.bench === "object");

  const opening = await page.evaluate(() => window.bench.mountSearch());
  if (trace) await browser.startTracing(page, { categories: traceCategories });
  const cdp = profile ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
    await cdp.send("Profiler.start");
  }
  let typed = 0;
  // Each word key by key, then select all and delete (a keystroke to the empty query); each key
  // waits for the last one's frame to be painted.
  const typeWords = async () => {
    for (let round = 0; round < 5; round++) {
      for (const word of words) {
        for (const ch of word) {
          await page.keyboard.press(ch === " " ? "Space" : ch);
          await page.evaluate((n) => window.bench.settled(n), ++typed);
        }
        await page.keyboard.press("Control+A");
        await page.keyboard.press("Backspace");
        await page.evaluate((n) => window.bench.settled(n), ++typed);
      }
    }
  };
  await typeWords();
  const typedInDialog = typed;
  // The same keys into a bare text field: the browser's own share of a keystroke, in the same run.
  await page.evaluate(() => window.bench.focusBareField());
  await typeWords();
  const profiled = cdp ? (await cdp.send("Profiler.stop")).profile : null;
  const traceBuf = trace ? await browser.stopTracing() : null;
  if (traceBuf && process.env.ZV_BENCH_TRACE_OUT) writeFileSync(process.env.ZV_BENCH_TRACE_OUT, traceBuf);
  const traced = traceBuf ? JSON.parse(traceBuf.toString("utf8")) : null;
  const allKeys = await page.evaluate(() => window.bench.keystrokes());
  const keys = allKeys.slice(0, typedInDialog);
  const bareKeys = allKeys.slice(typedInDialog);
  const ranking = await page.evaluate(() => window.bench.ranking());
  const scan = await page.evaluate(() => window.bench.scan());
  await browser.close();

  const f = (x) => x.toFixed(2);
  const rest = keys.slice(1);
  const laidOut = rest.map((k) => k.laidOutMs);
  const painted = rest.map((k) => k.paintedMs);
  const worst = rest.reduce((w, k) => (k.laidOutMs > w.laidOutMs ? k : w));
  console.log(`symbol search dialog, 10,000 symbols, ${keys.length} keystrokes typed (key event to rows updated and laid out):`);
  console.log(`  median ${f(median(laidOut))} ms, worst after the first ${f(worst.laidOutMs)} ms at "${worst.query}" (goal < 16 ms)`);
  console.log(`  the first keystroke: ${f(keys[0].laidOutMs)} ms; rows built after a keystroke: ${Math.min(...keys.map((k) => k.rows))} to ${Math.max(...keys.map((k) => k.rows))}`);
  console.log(`  dialog opened: rows painted ${f(opening.paintedMs)} ms after the mount, warm-up done ${opening.warmedMs === null ? "not seen" : `${f(opening.warmedMs)} ms`} (typing starts after it)`);
  console.log(`  on to the next frame painted (includes waiting for that frame): median ${f(median(painted))} ms, worst ${f(Math.max(...painted))} ms`);
  const bare = bareKeys.slice(1).map((k) => k.laidOutMs);
  console.log(`  the same keys into a bare text field: median ${f(median(bare))} ms, worst ${f(Math.max(...bare))} ms`);
  console.log(`search index over the 10,000 symbols, built once before the first key: ${f(ranking.prepareMs)} ms of work at once;`);
  console.log(`  in idle slices as the window builds it: ${ranking.slices} slices, longest ${f(ranking.longestSliceMs)} ms (goal <= 50 ms), ready ${f(ranking.slicedMs)} ms after the start`);
  console.log(`search ranking alone, per query: median ${f(ranking.median)} ms, worst ${f(ranking.max)} ms`);
  console.log(`  bare loop over the same names:   median ${f(ranking.bareMedian)} ms, worst ${f(ranking.bareMax)} ms`);
  console.log(`screener scan, 300 symbols x 260 bars: total ${f(scan.totalMs)} ms, longest main-thread task ${f(scan.longestTaskMs)} ms (goal <= 50 ms; 0 = none over 50 ms)`);
  console.log(`  bare loop over the same bars:        total ${f(scan.bareTotalMs)} ms, longest main-thread task ${f(scan.bareLongestTaskMs)} ms`);
  if (profiled) console.log(hottest(profiled));
  if (traced) {
    const cpu = cpuPerKeystroke(traced.traceEvents, 1, keys.length);
    const bareCpu = cpuPerKeystroke(traced.traceEvents, keys.length + 1, allKeys.length);
    if (cpu.length) {
      const top = cpu.reduce((w, k) => (k.cpuMs > w.cpuMs ? k : w));
      console.log(`  main thread's own processor time per keystroke (trace): median ${f(median(cpu.map((k) => k.cpuMs)))} ms, most ${f(top.cpuMs)} ms (that keystroke took ${f(top.wallMs)} ms on the wall clock)`);
      if (bareCpu.length) console.log(`    into the bare text field: median ${f(median(bareCpu.map((k) => k.cpuMs)))} ms, most ${f(Math.max(...bareCpu.map((k) => k.cpuMs)))} ms`);
      for (const k of [...cpu].sort((a, b) => b.wallMs - a.wallMs).slice(0, 4))
        console.log(`    keystroke ${k.i} "${keys[k.i].query}": ${f(k.wallMs)} ms on the wall clock, ${f(k.cpuMs)} ms of processor time`);
    }
    const slow = keys.map((k, i) => ({ ...k, i })).sort((a, b) => b.laidOutMs - a.laidOutMs).slice(0, 4);
    for (const k of slow) console.log(explain(traced.traceEvents, k));
    // The keys that were slowest before they were warmed: the first ones after opening, and
    // emptying the query after one with no match (the rows come back).
    const noMatch = keys.findIndex((k, i) => i > 0 && k.query === "" && keys[i - 1].rows === 0);
    console.log("  the first keys after opening, and emptying the query after no match:");
    for (const i of [0, 1, 2, 3, noMatch].filter((i) => i >= 0)) console.log(explain(traced.traceEvents, { ...keys[i], i }));
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
