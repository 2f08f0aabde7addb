// Idle cost of variants of one scene, taken in turns in the same minutes: starts the program on the
// simulated feed (one chart, `--panes 2`, or `--reference 1|2` for the bench's reference page) once
// per variant and round, and prints each start's share of one core (the program, its main thread,
// its web processes) over `--seconds` (20 by default), the variants side by side per round, and
// their medians. A variant is `--variant NAME` followed by any of
//   `--env NAME=VALUE` (repeatable): set in the program's environment (a WebKit switch, say);
//   `--bin PATH`: another build of the program;
//   `--js TEXT`: run in the main window's page through WebKit's remote inspector once it settled
//     (the inspector is closed again before the measurement), to try a change of the page's
//     updates without a build.
// Run under `taskset -c 2-7 node --experimental-websocket`, e.g.
//   bench/desktop/idle-ab.mjs --reference 1 --rounds 3 --variant base --variant forced --env WEBKIT_FORCE_COMPOSITING_MODE=1
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  args, buildInput, Input, INSPECTOR_ENV, inspect, mainThreadTicks, opt, PROGRAM, sleep, startCharts, startDisplay, tree,
} from "./common.mjs";

const PANES = Number(opt("--panes", "1"));
const REFERENCE = opt("--reference", "");
const SECONDS = Number(opt("--seconds", "20"));
const ROUNDS = Number(opt("--rounds", "3"));
const TICK = 100;

/** The variants in the order named, each with its environment, program and page script. */
const variants = [];
for (let i = 0; i < args.length; i++) {
  const a = args[i];
  const v = variants.at(-1);
  if (a === "--variant") variants.push({ name: args[++i], env: {}, bin: PROGRAM, js: "" });
  else if (a === "--env" && v) {
    const [k, ...rest] = args[++i].split("=");
    v.env[k] = rest.join("=");
  } else if (a === "--bin" && v) v.bin = args[++i];
  else if (a === "--js" && v) v.js = args[++i];
}
if (variants.length === 0) variants.push({ name: "base", env: {}, bin: PROGRAM, js: "" });


async function measure(pid) {
  const a = tree(pid);
  const am = mainThreadTicks(pid);
  const t0 = process.hrtime.bigint();
  await sleep(SECONDS * 1000);
  const b = tree(pid);
  const bm = mainThreadTicks(pid);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  const share = (t) => (100 * t) / TICK / wall;
  let program = 0;
  let web = 0;
  for (const [p, s] of b) {
    const d = s.ticks - (a.get(p)?.ticks ?? 0);
    if (p === pid) program += d;
    else if (s.name.startsWith("WebKitWebProces")) web += d;
  }
  return { all: share(program + web), program: share(program), main: share(bm - am), web: share(web) };
}

const loadAverage = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);
const f = (x) => x.toFixed(1).padStart(5);

const work = mkdtempSync(join(tmpdir(), "zv-desktop-idle-ab-"));
const { proc: xvfb, display } = await startDisplay();
const input = new Input(buildInput(work), display);
const results = variants.map(() => []);
try {
  for (let round = 0; round < ROUNDS; round++)
    for (const [k, v] of variants.entries()) {
      const home = join(work, `home-${round}-${k}`);
      // WebKit's remote inspector only when a variant's script needs it, and then for every variant.
      const env = { ...(variants.some((x) => x.js) ? INSPECTOR_ENV : {}), ...(REFERENCE ? { ZENTAVIRA_SHELL_LIVE_REFERENCE: REFERENCE } : {}), ...v.env };
      const p = await startCharts(v.bin, home, display, env, REFERENCE ? 1 : PANES);
      await input.send("move 1919 1079");
      await sleep(8000);
      if (v.js) {
        const page = await inspect();
        const r = await page.send("Runtime.evaluate", { expression: v.js });
        if (r.result?.wasThrown || r.error) console.log(`${v.name}: the script failed: ${JSON.stringify(r.result ?? r.error)}`);
        page.close();
        await sleep(2000);
      }
      const m = await measure(p.app.pid);
      m.load = loadAverage();
      results[k].push(m);
      console.log(`round ${round + 1} ${v.name.padEnd(14)} all ${f(m.all)} %  program ${f(m.program)} (main ${f(m.main)})  web ${f(m.web)}  load ${m.load.toFixed(1)}`);
      for (const c of [p.app, p.feed]) c.kill("SIGKILL");
      await sleep(500);
      rmSync(home, { recursive: true, force: true });
    }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`\nmedians over ${ROUNDS} rounds of ${SECONDS} s (share of one core)`);
  for (const [k, v] of variants.entries()) {
    const r = results[k];
    console.log(`${v.name.padEnd(14)} all ${f(median(r.map((m) => m.all)))} %  program ${f(median(r.map((m) => m.program)))} (main ${f(median(r.map((m) => m.main)))})  web ${f(median(r.map((m) => m.web)))}`);
  }
} finally {
  input.close();
  xvfb.kill("SIGKILL");
  rmSync(work, { recursive: true, force: true });
}
