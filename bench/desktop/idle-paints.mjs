// What a live chart costs while nothing is touched, and where: starts the program on the
// simulated feed (one chart, or `--panes 2` for two chart panes side by side, as the idle bench
// lays them out, or `--reference 1|2` for the bench's reference page of one or two canvases) with
// the pointer off the window, waits as the bench does, then for `--seconds`
// (5 by default) either
// - prints the page's painted rectangles from WebKit's remote inspector timeline (the default;
//   a canvas shows there as painted whole however little of it changed), or
// - `--blend`: prints each frame's rectangles as the program's main thread blends them into the
//   window, from a perf probe named zvidle_blend on Skia's 32-bit row blend in WebKit's library
//   (added beforehand, see README.md), with the frames a second and the pixels blended a second;
//   places count from the lowest row blended, so they are the window's only up to a shift, or
// - `--profile`: perf's samples of the program and its web processes by thread, library and
//   function.
// `--js TEXT` runs a script in the page first (see idle-ab.mjs for scripts that replace the
// reference page's updates).
// Run under `taskset -c 2-7 node --experimental-websocket`; --blend and --profile need perf.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  args, buildInput, Input, INSPECTOR_ENV, inspect, opt, PROGRAM, sleep, startCharts, startDisplay, startProgram,
  timelinePaints,
} from "./common.mjs";

const PANES = Number(opt("--panes", "1"));
// `--reference 1|2`: the bench's reference scene (one or two canvases updated as often as the
// feed's ticks come) in place of the app.
const REFERENCE = opt("--reference", "");
const SECONDS = Number(opt("--seconds", "5"));
// `--js TEXT`: run in the page through the inspector once it settled, before anything is recorded
// (the inspector closed again), to see what a change of the page's updates paints and costs.
const JS = opt("--js", "");

/**
 * The rectangles the program's main thread blends into the window (a perf probe named
 * zvidle_blend on the row blend, with dst, src and n): rows one stride apart make one rectangle,
 * blends less than 3 ms apart one frame.
 */
function blend(pid) {
  const data = join(work, "perf.data");
  spawnSync("perf", ["record", "-q", "-o", data, "-e", "probe_libwebkit2gtk:zvidle_blend", "-p", String(pid), "--", "sleep", String(SECONDS)], { stdio: "inherit" });
  const out = spawnSync("perf", ["script", "-i", data, "-F", "time,tid,trace"], { encoding: "utf8", maxBuffer: 1 << 30 }).stdout;
  const rows = [];
  for (const line of out.split("\n")) {
    const m = /(\d+\.\d+):.*dst=(0x[0-9a-f]+|\d+).*src=(0x[0-9a-f]+|\d+).*n=(\d+)/.exec(line);
    if (m) rows.push({ t: Number(m[1]), dst: BigInt(m[2]), src: BigInt(m[3]), n: Number(m[4]) });
  }
  const stride = BigInt(1440 * 4);
  let base = rows.reduce((a, r) => (r.dst < a ? r.dst : a), rows[0]?.dst ?? 0n);
  const frames = [];
  for (const r of rows) {
    let f = frames.at(-1);
    if (!f || r.t - f.last > 0.003) frames.push((f = { t: r.t, last: r.t, rects: [] }));
    f.last = r.t;
    const q = f.rects.at(-1);
    if (q && r.dst === q.next && r.n === q.w) {
      if (q.h === 1) q.srcStride = Number(r.src - q.src) / 4;
      q.h++;
      q.next += stride;
    } else f.rects.push({ dst: r.dst, src: r.src, w: r.n, h: 1, next: r.dst + stride, srcStride: 0 });
  }
  let px = 0;
  for (const f of frames) {
    px += f.rects.reduce((s, r) => s + r.w * r.h, 0);
    const at = (r) => `${Number((r.dst - base) % stride) / 4},${Number((r.dst - base) / stride)} ${r.w}x${r.h}${r.srcStride ? ` /${r.srcStride}` : ""}`;
    console.log(`${(f.t - frames[0].t).toFixed(3).padStart(7)}  ${String(f.rects.length).padStart(2)}  ${f.rects.map(at).join(" | ")}`);
  }
  console.log(`frames ${frames.length} (${(frames.length / SECONDS).toFixed(1)} a second), ${(px / SECONDS / 1e6).toFixed(3)} Mpx/s blended (places from the lowest row blended)`);
}

/** Where the program and its web processes spend their time: perf's samples by thread and by function. */
function profile(pid) {
  const parent = (d) => {
    try {
      return readFileSync(`/proc/${d}/stat`, "utf8").split(") ")[1].split(" ")[1];
    } catch {
      return "";
    }
  };
  const pids = [pid, ...readdirSync("/proc").filter((d) => /^\d+$/.test(d) && parent(d) === String(pid))];
  const data = join(work, "perf.data");
  spawnSync("perf", ["record", "-q", "-F", "1999", "-o", data, "-p", pids.join(","), "--", "sleep", String(SECONDS)], { stdio: "inherit" });
  for (const sort of ["comm,pid", "comm,dso", "comm,dso,sym"])
    console.log(spawnSync("perf", ["report", "-i", data, "--stdio", "--no-children", "--sort", sort, "--percent-limit", "0.7"], { encoding: "utf8", maxBuffer: 1 << 30 }).stdout.split("\n").filter((l) => l && (!l.startsWith("#") || (sort === "comm,pid" && l.startsWith("# Samples")))).join("\n"));
}

const work = mkdtempSync(join(tmpdir(), "zv-desktop-idle-paints-"));
const home = join(work, "home");
const { proc: xvfb, display } = await startDisplay();
const input = new Input(buildInput(work), display);
let program = null;
try {
  program = REFERENCE
    ? await startProgram(PROGRAM, home, display, { ...INSPECTOR_ENV, ZENTAVIRA_SHELL_LIVE_REFERENCE: REFERENCE })
    : await startCharts(PROGRAM, home, display, INSPECTOR_ENV, PANES);
  // The pointer off the window, as the idle bench has it.
  await input.send("move 1919 1079");
  await sleep(8000);
  if (JS) {
    const page = await inspect();
    await page.send("Runtime.evaluate", { expression: JS });
    page.close();
    await sleep(2000);
  }
  if (args.includes("--profile")) {
    profile(program.app.pid);
    throw "done";
  }
  if (args.includes("--blend")) {
    blend(program.app.pid);
    throw "done";
  }
  const page = await inspect();
  for (const m of ["Inspector.enable", "Inspector.initialized", "Timeline.enable"]) await page.send(m);
  page.events.length = 0;
  await page.send("Timeline.start", { maxCallStackDepth: 0 });
  await sleep(SECONDS * 1000);
  await page.send("Timeline.stop");
  // The timeline's paint records in order (it gives them no times of their own here).
  const { paints, layouts } = timelinePaints(page.events);
  for (const r of paints) console.log(r);
  console.log(`paints ${paints.length}, layouts ${layouts} over ${SECONDS} s`);
  page.close();
} catch (e) {
  if (e !== "done") throw e;
} finally {
  input.close();
  for (const c of [program?.app, program?.feed]) c?.kill("SIGKILL");
  xvfb.kill("SIGKILL");
  rmSync(work, { recursive: true, force: true });
}
