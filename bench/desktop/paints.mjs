// What each keystroke makes WebKit paint in the desktop program: starts `build/zentavira` (or
// ZV_DESKTOP_BIN) on the simulated feed on a private Xvfb display with WebKit's remote inspector
// on a loopback port, opens the script editor (`--field editor`, the default) or the symbol
// search (`--field search`) as the keystroke bench does, then types `--text` one key at a time
// (`--gap` ms apart, 400 by default) and prints per key the time from the key to the screen
// showing it and the rectangles of the page painted meanwhile (the inspector's timeline), with
// the number of layouts. A frame with more than ten changed rectangles is painted as the one
// rectangle around them all, so a key that changes a few far-apart places paints the window.
// `--css TEXT` adds a style sheet to the page before the field opens (to try a style change
// without a build); `--js TEXT` runs a script in the page once the field is open (to try a change
// of its elements or of their handling the same way); `--records` prints each key's timeline
// records (layouts with their roots, timers, frames, paints) in the order the page ran them.
import { addStyle, args, inspect, KEY_NAMES, openField, opt, sleep, timelinePaints, withInspectedProgram } from "./common.mjs";

const FIELD = opt("--field", "editor");
const TEXT = opt("--text", FIELD === "editor" ? "const lagTest = 12345;" : "urusd");
const GAP_MS = Number(opt("--gap", "400"));
const CSS = opt("--css", null);
const JS = opt("--js", null);
const RECORDS = args.includes("--records");

/** One timeline record and those under it, indented by depth, with its data (a layout's root, a paint's clip, a timer). */
function printRecord(r, depth) {
  console.log(`${"  ".repeat(depth)}${r.type} ${JSON.stringify(r.data ?? {}).slice(0, 200)}`);
  for (const c of r.children ?? []) printRecord(c, depth + 1);
}

await withInspectedProgram("zv-desktop-paints-", async (input) => {
    const page = await inspect();
    if (CSS !== null) await addStyle(page, CSS);
    const rect = await openField(input, FIELD);
    await sleep(2500);
    if (JS !== null) {
      const r = await page.send("Runtime.evaluate", { expression: JS });
      console.log(`--js: ${JSON.stringify(r.result?.result ?? r.error ?? r).slice(0, 300)}`);
    }
    for (const m of ["Inspector.enable", "Inspector.initialized", "Timeline.enable"]) await page.send(m);
    console.log(`key  ms     layouts  painted (x,y wxh)`);
    for (const ch of TEXT) {
      page.events.length = 0;
      await page.send("Timeline.start", { maxCallStackDepth: 0 });
      const [state, sent, seen] = (await input.line(`key-change ${KEY_NAMES[ch] ?? ch} ${rect} 3000`)).split(" ");
      await sleep(GAP_MS);
      await page.send("Timeline.stop");
      const { paints, layouts } = timelinePaints(page.events);
      const ms = state === "ok" ? (Number(seen) - Number(sent)).toFixed(0) : "none";
      console.log(`${JSON.stringify(ch).padEnd(4)} ${ms.padStart(5)}  ${String(layouts).padStart(7)}  ${paints.join(" | ")}`);
      if (RECORDS) for (const e of page.events) if (e.method === "Timeline.eventRecorded") printRecord(e.params.record, 1);
    }
    page.close();
});
