// The desktop program as traders run it (`build/zentavira`, GTK and WebKitGTK) on the simulated
// feed, on a private Xvfb display with a private data folder:
//
// Idle cost: processor time of the program and of its WebKit processes (from /proc/<pid>/stat,
// user and system time, their waited-for children included) over a span with nothing touched,
// with one live chart, with two chart panes and with one chart under 200 drawings; each beside
// the same program in the same start with the feed stopped (SIGSTOP), which paints no live
// update but keeps every clock and timer of the page.
//
// Keystrokes: keys sent through XTest (the real input path: the X server, GTK, WebKit's
// queues, the page) into the symbol search and the script editor; each timed from the key
// to the first change of the screen where the text shows (the X server's own picture, so the
// page, the web process's paint and the window's drawing all count).
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import {
  buildInput, dataDir, dropWebStorage, Input, mainThreadTicks, opt, PROGRAM, sleep, startDisplay, startProgram, storedWorkspace, storeTwoPanes, tree, userDir,
} from "./common.mjs";

const SECONDS = Number(opt("--seconds", "30"));
const ONLY = opt("--only", "");
const AGAINST = opt("--against", "");
const TICK = Number(spawnSync("getconf", ["CLK_TCK"]).stdout.toString().trim() || 100);
const SETTLE_MS = 8000;

// ------------------------------------------------------------------ the program

async function stopProgram(p) {
  for (const c of [p.app, p.feed]) {
    try {
      process.kill(c.pid, "SIGCONT");
    } catch {}
    c.kill("SIGKILL");
  }
  await sleep(300);
}


/** Share of one core over `seconds`: the program, its main thread, its web processes, all. */
async function measure(p, seconds) {
  const a = tree(p.app.pid);
  const aMain = mainThreadTicks(p.app.pid);
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const b = tree(p.app.pid);
  const bMain = mainThreadTicks(p.app.pid);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  const share = (ticks) => (100 * ticks) / TICK / wall;
  let program = 0;
  let web = 0;
  let other = 0;
  for (const [pid, s] of b) {
    const d = s.ticks - (a.get(pid)?.ticks ?? 0);
    if (pid === p.app.pid) program += d;
    else if (s.name.startsWith("WebKitWebProces")) web += d;
    else other += d;
  }
  return { program: share(program), main: share(bMain - aMain), web: share(web), other: share(other), all: share(program + web + other) };
}

// ------------------------------------------------------------------ scenarios

/** The newest `n` bars of a stored bars file: six doubles a bar (time, open, high, low, close, volume). */
function storedBars(home, symbol, n) {
  const dir = join(dataDir(home), "bars");
  for (const server of readdirSync(dir)) {
    const f = join(dir, server, symbol, "16385.bars");
    if (!existsSync(f)) continue;
    const buf = readFileSync(f);
    const count = Math.floor(buf.length / 48);
    const out = [];
    for (let i = Math.max(0, count - n); i < count; i++) {
      const at = (k) => buf.readDoubleLE(i * 48 + k * 8);
      out.push({ t: at(0), high: at(2), low: at(3) });
    }
    return out;
  }
  return [];
}

const TOOLS = ["trend", "hline", "rect", "fib", "ray", "text", "vline", "channel", "ellipse", "arrow"];

/** 200 drawings of common tools over the chart's last 300 bars, none tied to the newest bar. */
function drawings(bars) {
  const list = [];
  const span = bars.length - 20;
  for (let k = 0; k < 200; k++) {
    const type = TOOLS[k % TOOLS.length];
    const i = (k * 37) % span;
    const j = Math.min(span, i + 5 + (k % 17));
    const a = bars[i];
    const b = bars[j];
    const mid = (x) => (x.high + x.low) / 2;
    const pts =
      type === "hline" || type === "vline" || type === "text"
        ? [{ t: a.t, p: mid(a) }]
        : type === "channel"
          ? [{ t: a.t, p: a.low }, { t: b.t, p: b.low }, { t: a.t, p: a.high }]
          : [{ t: a.t, p: a.high }, { t: b.t, p: b.low }];
    const style = { color: ["#5aa9e6", "#e8833a", "#7b5cf0", "#1aa3b8"][k % 4], width: 1.5, dash: 0, fill: true, text: type === "text" ? `Note ${k}` : "", size: 14 };
    list.push({ id: `bench${k}`, type, points: pts, style });
  }
  return list;
}

/** Writes a user entry the page restores at its next start. */
function storeEntry(home, key, value, file) {
  writeFileSync(join(userDir(home), file), JSON.stringify({ key, value }));
}

// Each scene has a key for `--scenes`. The reference scenes are the same program with the main
// window showing, in place of the app, a page of one (or two) canvases of the chart's size and
// place whose newest bar's column, price label and legend-sized text change four times a second
// (as the simulated feed's ticks come per symbol) and a clock at the foot once a second: what any
// page updated that often pays in this program, the floor of a live chart's cost.
const SCENES = [
  { key: "one", name: "one chart", prepare: null },
  { key: "ref1", name: "reference, one canvas", env: { ZENTAVIRA_SHELL_LIVE_REFERENCE: "1" } },
  {
    key: "two",
    name: "two chart panes",
    prepare(home, ws) {
      storeTwoPanes(ws);
    },
  },
  { key: "ref2", name: "reference, two canvases", env: { ZENTAVIRA_SHELL_LIVE_REFERENCE: "2" } },
  {
    key: "drawings",
    name: "one chart, 200 drawings",
    prepare(home, ws) {
      const w = JSON.parse(ws.value);
      const sel = w.tabs[0].charts[0].selection;
      storeEntry(home, `zentavira.drawings.v1:${sel.term}|${sel.symbol}`, JSON.stringify(drawings(storedBars(home, sel.symbol, 300))), "bench-drawings.json");
    },
  },
];

/** A picture of the screen into ZV_BENCH_SHOTS, when set (to see where the keys go). */
function shot(display, name) {
  if (process.env.ZV_BENCH_SHOTS) spawnSync("import", ["-display", display, "-window", "root", join(process.env.ZV_BENCH_SHOTS, `${name}.png`)]);
}

/**
 * Each program's idle figures: every scene with the feed live and stopped, in one start each; the
 * programs take turns scene by scene, so the machine's load changes alike for them. The reference
 * scenes run in the first program only (the switch is this build's own).
 */
async function idleCost(programs, display, input, work) {
  const homes = [];
  for (const [, program] of programs) {
    const home = mkdtempSync(join(work, "home-"));
    // A first start makes the data folder, the stored bars and the page's stored workspace.
    const p = await startProgram(program, home, display);
    homes.push({ home, workspace: await storedWorkspace(home) });
    await stopProgram(p);
  }
  const rows = programs.map(() => []);
  const keys = opt("--scenes", "");
  for (const scene of SCENES.filter((s) => !keys || keys.split(",").includes(s.key)))
    for (const [k, [, program]] of programs.entries()) {
      if (scene.env && k > 0) continue;
      const { home, workspace } = homes[k];
      // Each scene starts from the first start's workspace, restored by the page from the store.
      writeFileSync(workspace.file, JSON.stringify({ key: workspace.key, value: workspace.value }));
      rmSync(join(userDir(home), "bench-drawings.json"), { force: true });
      scene.prepare?.(home, workspace);
      dropWebStorage(home);
      const p = await startProgram(program, home, display, scene.env);
      await input.send("move 1919 1079");
      await sleep(SETTLE_MS);
      if (process.env.ZV_BENCH_SHOTS) spawnSync("import", ["-display", display, "-window", "root", join(process.env.ZV_BENCH_SHOTS, `${scene.name.replace(/\W+/g, "-")}-${k}.png`)]);
      const live = await measure(p, SECONDS);
      process.kill(p.feed.pid, "SIGSTOP");
      await sleep(2000);
      const stopped = await measure(p, SECONDS);
      await stopProgram(p);
      rows[k].push({ scene: scene.name, live, stopped, load: loadAverage() });
    }
  for (const { home } of homes) rmSync(home, { recursive: true, force: true });
  return rows;
}

/** The machine's load average over the last minute. */
const loadAverage = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);

const pct = (x) => `${x.toFixed(1).padStart(5)} %`;

function printIdle(label, rows) {
  console.log(`\n${label}: share of one core over ${SECONDS} s, nothing touched (program = its main thread and the rest; web = its WebKit web processes)`);
  console.log("scene                     feed      all        program (main)        web     other   load");
  for (const r of rows)
    for (const [k, m] of [["live", r.live], ["stopped", r.stopped]])
      console.log(
        `${(k === "live" ? r.scene : "").padEnd(25)} ${k.padEnd(8)} ${pct(m.all)}   ${pct(m.program)} (${pct(m.main)})   ${pct(m.web)}  ${pct(m.other)}` +
          (k === "live" ? "" : `   ${r.load.toFixed(1)}`),
      );
}

// ------------------------------------------------------------------ keystrokes

// Screen places in a 1440 x 900 main window at the display's top left (the window's own size).
async function keystrokes(program, display, input, work) {
  const home = mkdtempSync(join(work, "home-"));
  const p = await startProgram(program, home, display);
  await sleep(SETTLE_MS);
  const out = {};
  // Symbol search: a letter typed on the chart opens it with that letter; the rest go to its field.
  await input.send("click 500 400");
  await sleep(500);
  await input.send("key e");
  await sleep(2500);
  shot(display, "symbol-search");
  // The search field's row.
  out["symbol search"] = await withWork(p, () => typeTimed(input, "urusd", [400, 88, 560, 40]));
  await input.send("key Escape");
  await sleep(1000);
  // Script editor: the top bar's Scripts button, then the end of the editor's text.
  await input.send("click 786 58");
  await sleep(3000);
  await input.send("click 900 608");
  await input.send("key Control_L+End");
  await sleep(1000);
  shot(display, "script-editor");
  // The editor's last line, where the text goes.
  out["script editor"] = await withWork(p, () => typeTimed(input, "const lagTest = 12345;", [440, 596, 760, 26]));
  await stopProgram(p);
  rmSync(home, { recursive: true, force: true });
  return out;
}

/** The keys' times, with the processor time the program and its web processes spent while they were typed. */
async function withWork(p, type) {
  const a = tree(p.app.pid);
  const times = await type();
  const b = tree(p.app.pid);
  let program = 0;
  let web = 0;
  for (const [pid, s] of b) {
    const d = s.ticks - (a.get(pid)?.ticks ?? 0);
    if (pid === p.app.pid) program += d;
    else if (s.name.startsWith("WebKitWebProces")) web += d;
  }
  return { times, programMs: (1000 * program) / TICK, webMs: (1000 * web) / TICK };
}

async function typeTimed(input, text, [x, y, w, h]) {
  const times = [];
  for (const ch of text) {
    const name = { " ": "space", ";": "semicolon", "=": "equal", ".": "period" }[ch] ?? ch;
    await sleep(150);
    const line = await input.line(`key-change ${name} ${x} ${y} ${w} ${h} 3000`);
    const [state, sent, seen] = line.split(" ");
    times.push(state === "ok" ? Math.max(0, Number(seen) - Number(sent)) : Number.POSITIVE_INFINITY);
  }
  return times;
}

function printKeys(label, keys) {
  console.log(`\n${label}: key (XTest) to the screen showing it, ms`);
  for (const [name, { times, programMs, webMs }] of Object.entries(keys)) {
    const s = [...times].sort((a, b) => a - b);
    const med = s[Math.floor(s.length / 2)];
    const per = (ms) => (ms / s.length).toFixed(0).padStart(4);
    console.log(
      `${name.padEnd(16)} median ${med.toFixed(1).padStart(7)}   slowest ${s[s.length - 1].toFixed(1).padStart(7)}   keys ${s.length}` +
        `   processor per key: program ${per(programMs)}  web ${per(webMs)}`,
    );
    // Each key in the order typed: which keys are slow tells what they change.
    console.log(`${"".padEnd(16)} each  ${times.map((t) => t.toFixed(0)).join(" ")}`);
  }
}

// ------------------------------------------------------------------ run

const work = mkdtempSync(join(tmpdir(), "zv-desktop-bench-"));
const { proc: xvfb, display } = await startDisplay();
const input = new Input(buildInput(work), display);
try {
  const programs = [["this build", PROGRAM], ...(AGAINST ? [["against", resolve(AGAINST)]] : [])];
  if (ONLY !== "keys") {
    const rows = await idleCost(programs, display, input, work);
    for (const [k, [label, program]] of programs.entries()) printIdle(`${label} (${program})`, rows[k]);
  }
  if (ONLY !== "idle") for (const [label, program] of programs) printKeys(`${label} (${program})`, await keystrokes(program, display, input, work));
} finally {
  input.close();
  await new Promise((r) => (input.proc.exitCode !== null ? r() : input.proc.on("exit", r)));
  xvfb.kill("SIGKILL");
  rmSync(work, { recursive: true, force: true });
}
