// Where a page's time goes from navigation to its first candles: a Chromium trace of the page's
// main thread (tasks, script compiling and running, style, layout, paint) with the V8 sampler's
// JavaScript samples, summed over that span. bench.mjs prints it for the app and the bare page.

import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const CATEGORIES = [
  "toplevel",
  "devtools.timeline",
  "blink.user_timing",
  "loading",
  "v8",
  "disabled-by-default-devtools.timeline",
  // The JavaScript sampler. It costs the page a great deal of its own (each script's functions
  // are parsed again for their source positions as they first run: the app's entry evaluates in
  // some 50 ms sampled against 15 ms without), so ZV_TRACE_NO_SAMPLES=1 leaves it out, for the
  // tasks' and frames' lengths as the page has them.
  ...(process.env.ZV_TRACE_NO_SAMPLES ? [] : ["disabled-by-default-v8.cpu_profiler"]),
  // What a frame's commit to the compositor does (a canvas handing over its new picture, say).
  "cc",
  "blink",
  "gpu",
  ...(process.env.ZV_TRACE_EXTRA ? process.env.ZV_TRACE_EXTRA.split(",") : []),
];

let saved = 0;

/**
 * Starts tracing before `page` navigates; `stop()` resolves with the trace's events. With
 * ZV_TRACE_DIR set, the whole trace is also written there (one file per traced page, named by
 * `label`) for a trace viewer.
 */
export async function startProfile(browser, _ctx, page, label = "page") {
  await browser.startTracing(page, { categories: CATEGORIES });
  return {
    async stop() {
      const buffer = await browser.stopTracing();
      const dir = process.env.ZV_TRACE_DIR;
      if (dir) {
        mkdirSync(dir, { recursive: true });
        writeFileSync(join(dir, `${String(++saved).padStart(2, "0")}-${label.replace(/[^\w.-]+/g, "_")}.json`), buffer);
      }
      const parsed = JSON.parse(buffer.toString("utf8"));
      return Array.isArray(parsed) ? parsed : parsed.traceEvents;
    },
  };
}

const ms = (us) => (us / 1000).toFixed(1).padStart(7);
const short = (url) => (url ? url.replace(/^.*\//, "").replace(/\?.*$/, "") : "");

/** Self time per key of the complete events on one thread (sorted by start), clipped to [from, to]. */
function selfTimes(events, from, to, keyOf) {
  const done = [];
  const stack = [];
  for (const e of events) {
    while (stack.length && stack[stack.length - 1].end <= e.ts) done.push(stack.pop());
    const end = e.ts + e.dur;
    const item = { key: keyOf(e), inside: Math.max(0, Math.min(end, to) - Math.max(e.ts, from)), children: 0, end };
    if (stack.length) stack[stack.length - 1].children += item.inside;
    stack.push(item);
  }
  done.push(...stack);
  const out = new Map();
  for (const i of done) out.set(i.key, (out.get(i.key) ?? 0) + i.inside - i.children);
  return out;
}

function eventKey(e) {
  const d = e.args?.data ?? {};
  if (e.name === "EvaluateScript" || e.name === "v8.compile" || e.name === "v8.compileModule" || e.name === "v8.evaluateModule")
    return `${e.name} ${short(d.url ?? d.fileName ?? e.args?.fileName)}`;
  if (e.name === "FunctionCall") return `FunctionCall ${d.functionName || "(anonymous)"} ${short(d.url)}`;
  return e.name;
}

/** The page's main thread and its time origin: the last navigation of a page over http. */
export function mainThread(events) {
  const navs = events.filter((e) => e.name === "navigationStart" && /^https?:/.test(e.args?.data?.documentLoaderURL ?? ""));
  const nav = navs[navs.length - 1];
  return nav ? { pid: nav.pid, tid: nav.tid, ts: nav.ts } : null;
}

function top(map, n) {
  return [...map].filter(([, v]) => v > 0).sort((a, b) => b[1] - a[1]).slice(0, n);
}

/**
 * Summary of `events` from the page's navigation to `candlesMs` after it; with `sinceMs`, only from
 * that time (ms after the navigation, as the page's clock counts) on, for a step after the start.
 * A trace of a later step has no navigation in it: `nav` then gives the page's main thread and time
 * origin as found in the start's trace ({ pid, tid, ts }).
 */
export function costs(label, candlesMs, events, sinceMs = 0, nav = mainThread(events)) {
  if (!nav) return `${label}: no navigation in the trace`;
  const from = nav.ts + sinceMs * 1000;
  const to = nav.ts + candlesMs * 1000;
  const main = events
    .filter((e) => e.pid === nav.pid && e.tid === nav.tid && e.ph === "X" && typeof e.dur === "number" && e.ts < to && e.ts + e.dur > from)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  // Outermost tasks only: the scheduler's task wraps the thread's own.
  const tasks = [];
  for (const e of main) {
    if (e.name !== "RunTask" && e.name !== "ThreadControllerImpl::RunTask") continue;
    const last = tasks[tasks.length - 1];
    if (!last || e.ts >= last.ts + last.dur) tasks.push(e);
  }
  let busy = 0;
  for (const t of tasks) busy += Math.min(t.ts + t.dur, to) - Math.max(t.ts, from);
  const lines = [];
  const what = sinceMs ? `from ${sinceMs.toFixed(1)} ms to candles at ${candlesMs.toFixed(1)} ms (${(candlesMs - sinceMs).toFixed(1)} ms)` : `first candles at ${candlesMs.toFixed(1)} ms`;
  lines.push(`== ${label}: ${what}; main thread busy ${ms(busy).trim()} ms, idle ${ms(to - from - busy).trim()} ms`);

  // What the page fetched and when: requests wait on the server (here the bench's routing).
  const sent = new Map();
  for (const e of events) {
    const d = e.args?.data;
    if (!d?.requestId) continue;
    if (e.name === "ResourceSendRequest" && d.url && !d.url.startsWith("data:")) sent.set(d.requestId, { url: d.url, start: e.ts, end: NaN });
    else if (e.name === "ResourceFinish" && sent.has(d.requestId)) sent.get(d.requestId).end = e.ts;
  }
  const fetched = [...sent.values()].filter((r) => r.start >= from && r.start < to).sort((a, b) => a.start - b.start);
  if (fetched.length) {
    lines.push(`-- ${fetched.length} requests (sent ms after ${sinceMs ? "the span's start" : "navigation"}, done, file)`);
    for (const r of fetched) lines.push(`${ms(r.start - from)} ${ms(r.end - from)}  ${short(r.url)}`);
  }

  lines.push("-- main thread self time by event (ms)");
  for (const [k, v] of top(selfTimes(main, from, to, eventKey), 22)) lines.push(`${ms(v)}  ${k}`);

  lines.push(`-- tasks over 4 ms, in order (start ms after ${sinceMs ? "the span's start" : "navigation"}, length, largest parts)`);
  for (const t of tasks) {
    if (t.dur < 4000) continue;
    const inner = main.filter((e) => e !== t && e.ts >= t.ts && e.ts + e.dur <= t.ts + t.dur);
    const parts = top(selfTimes(inner, t.ts, t.ts + t.dur, eventKey), 3).map(([k, v]) => `${k} ${(v / 1000).toFixed(1)}`);
    lines.push(`${ms(t.ts - from)} ${ms(t.dur)}  ${parts.join("; ")}`);
  }

  // JavaScript samples of the page's main thread.
  const profile = events.find((e) => e.name === "Profile" && e.pid === nav.pid && e.tid === nav.tid && e.ts <= to);
  if (!profile) lines.push("-- no JavaScript samples in the trace");
  if (profile) {
    const nodes = new Map();
    let t = profile.args?.data?.startTime ?? profile.ts;
    const selfFn = new Map();
    const totalFn = new Map();
    const byUrl = new Map();
    for (const c of events.filter((e) => e.name === "ProfileChunk" && e.pid === profile.pid && e.id === profile.id).sort((a, b) => a.ts - b.ts)) {
      const data = c.args?.data ?? {};
      for (const n of data.cpuProfile?.nodes ?? []) nodes.set(n.id, n);
      const samples = data.cpuProfile?.samples ?? [];
      const deltas = data.timeDeltas ?? [];
      for (let i = 0; i < samples.length; i++) {
        const dt = deltas[i] ?? 0;
        t += dt;
        if (t < from || t > to) continue;
        const node = nodes.get(samples[i]);
        const f = node?.callFrame ?? {};
        const name = f.functionName || (f.url ? "(top level)" : f.codeType === "other" ? "(program)" : "(anonymous)");
        if (name === "(idle)" || name === "(program)") continue;
        const key = `${name} ${short(f.url)}:${(f.lineNumber ?? -1) + 1}`;
        const w = Math.max(0, deltas[i + 1] ?? dt);
        selfFn.set(key, (selfFn.get(key) ?? 0) + w);
        // Every function on the sampled stack, once each.
        const seen = new Set();
        for (let n = node; n; n = nodes.get(n.parent)) {
          const cf = n.callFrame ?? {};
          if (!cf.url) continue;
          const k = `${cf.functionName || "(top level)"} ${short(cf.url)}:${(cf.lineNumber ?? -1) + 1}`;
          if (seen.has(k)) continue;
          seen.add(k);
          totalFn.set(k, (totalFn.get(k) ?? 0) + w);
        }
        const u = short(f.url) || name;
        byUrl.set(u, (byUrl.get(u) ?? 0) + w);
      }
    }
    lines.push("-- JavaScript sampled self time by script (ms)");
    for (const [k, v] of top(byUrl, 10)) lines.push(`${ms(v)}  ${k}`);
    lines.push("-- JavaScript sampled self time by function (ms)");
    for (const [k, v] of top(selfFn, 25)) lines.push(`${ms(v)}  ${k}`);
    lines.push("-- JavaScript sampled time by function with what it calls (ms)");
    for (const [k, v] of top(totalFn, 40)) lines.push(`${ms(v)}  ${k}`);
  }
  return lines.join("\n");
}
