// What each keystroke makes WebKit paint in the desktop program: starts `build/zentavira` (or
// ZV_DESKTOP_BIN) on the simulated feed on a private Xvfb display with WebKit's remote inspector
// on a loopback port, opens the script editor (`--field editor`, the default) or the symbol
// search (`--field search`) as the keystroke bench does, then types `--text` one key at a time
// (`--gap` ms apart, 400 by default) and prints per key the time from the key to the screen
// showing it and the rectangles of the page painted meanwhile (the inspector's timeline), with
// the number of layouts. A frame with more than ten changed rectangles is painted as the one
// rectangle around them all, so a key that changes a few far-apart places paints the window.
// `--css TEXT` adds a style sheet to the page before the field opens (to try a style change
// without a build); `--records` prints each key's timeline records (layouts with their roots,
// timers, frames, paints) in the order the page ran them.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { buildInput, Input, sleep, startDisplay, startProgram, until } from "./common.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = resolve(HERE, "../..");
const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const FIELD = opt("--field", "editor");
const TEXT = opt("--text", FIELD === "editor" ? "const lagTest = 12345;" : "urusd");
const GAP_MS = Number(opt("--gap", "400"));
const CSS = opt("--css", null);
const RECORDS = args.includes("--records");
const PROGRAM = resolve(process.env.ZV_DESKTOP_BIN ?? join(ROOT, "build/zentavira"));
const PORT = 20000 + (process.pid % 20000);
const KEY_NAMES = { " ": "space", ";": "semicolon", "=": "equal", ".": "period" };

if (typeof WebSocket !== "function") throw new Error("paints: this Node has no WebSocket; run it with node --experimental-websocket");

/** The main window's page through the remote inspector (its target's messages wrapped in `Target`). */
async function inspect() {
  const list = await fetch(`http://127.0.0.1:${PORT}/`).then((r) => r.text());
  const path = /zentavira:\/\/localhost\/index\.html.*?(\/socket\/\d+\/\d+\/WebPage)/.exec(list)?.[1];
  if (!path) throw new Error("paints: the main window's page is not listed by the inspector");
  const ws = new WebSocket(`ws://127.0.0.1:${PORT}${path}`);
  let target = null;
  let id = 0;
  const pending = new Map();
  const events = [];
  ws.onmessage = (ev) => {
    const m = JSON.parse(ev.data);
    if (m.method === "Target.targetCreated") target ??= m.params.targetInfo.targetId;
    if (m.method !== "Target.dispatchMessageFromTarget") return;
    const inner = JSON.parse(m.params.message);
    if (pending.has(inner.id)) {
      pending.get(inner.id)(inner);
      pending.delete(inner.id);
    } else events.push(inner);
  };
  await new Promise((res, rej) => ((ws.onopen = res), (ws.onerror = rej)));
  await until("the inspector's target", () => target, 10_000);
  const send = (method, params = {}) =>
    new Promise((res) => {
      pending.set(++id, res);
      const message = JSON.stringify({ id, method, params });
      ws.send(JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: target, message } }));
    });
  return { send, events, close: () => ws.close() };
}

/** The painted rectangles and the number of layouts in the timeline's records. */
function summary(events) {
  const paints = [];
  let layouts = 0;
  const walk = (r) => {
    if (r.type === "Paint") {
      const q = r.data.clip.map(Math.round);
      paints.push(`${q[0]},${q[1]} ${q[2] - q[0]}x${q[5] - q[1]}`);
    }
    if (r.type === "Layout") layouts++;
    for (const c of r.children ?? []) walk(c);
  };
  for (const e of events) if (e.method === "Timeline.eventRecorded") walk(e.params.record);
  return { paints, layouts };
}

/** One timeline record and those under it, indented by depth, with its data (a layout's root, a paint's clip, a timer). */
function printRecord(r, depth) {
  console.log(`${"  ".repeat(depth)}${r.type} ${JSON.stringify(r.data ?? {}).slice(0, 200)}`);
  for (const c of r.children ?? []) printRecord(c, depth + 1);
}

const work = mkdtempSync(join(tmpdir(), "zv-desktop-paints-"));
const { proc: xvfb, display } = await startDisplay();
const input = new Input(buildInput(work), display);
let program = null;
try {
  program = await startProgram(PROGRAM, join(work, "home"), display, { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${PORT}` });
  await sleep(8000);
  const page = await inspect();
  if (CSS !== null) {
    const add = `{ const s = document.createElement("style"); s.textContent = ${JSON.stringify(CSS)}; document.head.append(s); }`;
    await page.send("Runtime.evaluate", { expression: add });
  }
  let rect;
  if (FIELD === "editor") {
    await input.line("click 786 58");
    await sleep(3000);
    await input.line("click 900 608");
    await input.line("key Control_L+End");
    rect = "440 596 760 26";
  } else {
    await input.line("click 500 400");
    await sleep(500);
    await input.line("key e");
    rect = "400 88 560 40";
  }
  await sleep(2500);
  for (const m of ["Inspector.enable", "Inspector.initialized", "Timeline.enable"]) await page.send(m);
  console.log(`key  ms     layouts  painted (x,y wxh)`);
  for (const ch of TEXT) {
    page.events.length = 0;
    await page.send("Timeline.start", { maxCallStackDepth: 0 });
    const [state, sent, seen] = (await input.line(`key-change ${KEY_NAMES[ch] ?? ch} ${rect} 3000`)).split(" ");
    await sleep(GAP_MS);
    await page.send("Timeline.stop");
    const { paints, layouts } = summary(page.events);
    const ms = state === "ok" ? (Number(seen) - Number(sent)).toFixed(0) : "none";
    console.log(`${JSON.stringify(ch).padEnd(4)} ${ms.padStart(5)}  ${String(layouts).padStart(7)}  ${paints.join(" | ")}`);
    if (RECORDS) for (const e of page.events) if (e.method === "Timeline.eventRecorded") printRecord(e.params.record, 1);
  }
  page.close();
} finally {
  input.close();
  for (const c of [program?.app, program?.feed]) c?.kill("SIGKILL");
  xvfb.kill("SIGKILL");
  rmSync(work, { recursive: true, force: true });
}
