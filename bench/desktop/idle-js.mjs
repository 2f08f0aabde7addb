// What the page's JavaScript does in an idle scene: starts the program as the idle bench does (one
// chart, or `--panes 2`), samples the main window's page with the inspector's script profiler for
// `--seconds` (10 by default) and prints the functions on top of the samples and those anywhere
// on their stacks (inclusive), most first, with the time a second they stand for. The profiler's
// own cost is in the figures: read them as shares.
// Run under `taskset -c 2-7 node --experimental-websocket`.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  buildInput, Input, INSPECTOR_ENV, inspect, opt, PROGRAM, sleep, startCharts, startDisplay,
} from "./common.mjs";

const PANES = Number(opt("--panes", "1"));
const SECONDS = Number(opt("--seconds", "10"));

const work = mkdtempSync(join(tmpdir(), "zv-desktop-idle-js-"));
const home = join(work, "home");
const { proc: xvfb, display } = await startDisplay();
const input = new Input(buildInput(work), display);
let program = null;
try {
  program = await startCharts(PROGRAM, home, display, INSPECTOR_ENV, PANES);
  await input.send("move 1919 1079");
  await sleep(8000);
  const page = await inspect();
  await page.send("ScriptProfiler.startTracking", { includeSamples: true });
  await sleep(SECONDS * 1000);
  await page.send("ScriptProfiler.stopTracking");
  for (let i = 0; i < 50 && !page.events.some((e) => e.method === "ScriptProfiler.trackingComplete"); i++) await sleep(100);
  const done = page.events.find((e) => e.method === "ScriptProfiler.trackingComplete");
  const traces = done?.params.samples?.stackTraces ?? [];
  // Each sample stands for the time to the next one (the profiler samples about every millisecond
  // while script runs).
  const top = new Map();
  const inclusive = new Map();
  const name = (f) => `${f.name || "(anonymous)"} ${(f.url ?? "").split("/").pop()}:${f.line}:${f.column}`;
  let total = 0;
  for (const t of traces) {
    const frames = t.stackFrames ?? [];
    if (frames.length === 0) continue;
    total++;
    top.set(name(frames[0]), (top.get(name(frames[0])) ?? 0) + 1);
    for (const k of new Set(frames.map(name))) inclusive.set(k, (inclusive.get(k) ?? 0) + 1);
  }
  console.log(`${total} samples of script over ${SECONDS} s`);
  for (const [title, m] of [["on top", top], ["anywhere on the stack", inclusive]]) {
    console.log(`\n${title}`);
    for (const [k, n] of [...m].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`${String(n).padStart(6)}  ${k}`);
  }
  page.close();
} finally {
  input.close();
  for (const c of [program?.app, program?.feed]) c?.kill("SIGKILL");
  xvfb.kill("SIGKILL");
  rmSync(work, { recursive: true, force: true });
}
