// The floor under the keystroke figures: how soon the desktop program can show a typed key at
// all. Starts `build/zentavira` (or ZV_DESKTOP_BIN) on the simulated feed on a private Xvfb
// display as the keystroke bench does, types into the symbol search as the bench does (the
// reference, same start), then puts a plain text field on the page through WebKit's remote
// inspector and types into it, timed the same way (XTest key to the first change of the field's
// row on the X server's screen, polled every 0.5 ms):
//   bare field, empty page   the app's elements hidden (display: none): nothing else to paint,
//                            lay out or blur; the page's code keeps running (the live feed)
//   bare field over frame    the same field on an opaque box over the live frame, no dialog
// The inspector is closed before any key is typed. A floor at or above 16 ms is the cost of the
// input path and the frame clocks of the web process and the window, whatever the page does.
// `node --experimental-websocket bench/desktop/floor.mjs [--text TEXT] [--rounds N]`, under taskset.
import { inspect, KEY_NAMES, openField, opt, PROGRAM, sleep, withInspectedProgram } from "./common.mjs";

const TEXT = opt("--text", "const lagTest = 12345;");
const ROUNDS = Number(opt("--rounds", "2"));
// The field's place on the screen: where the symbol search's field is, so both are timed over the same rows.
const FIELD = { left: 400, top: 88, width: 560, height: 40 };

async function typeTimed(input, text, { left, top, width, height }) {
  const times = [];
  for (const ch of text) {
    await sleep(150);
    const [state, sent, seen] = (await input.line(`key-change ${KEY_NAMES[ch] ?? ch} ${left} ${top} ${width} ${height} 3000`)).split(" ");
    times.push(state === "ok" ? Math.max(0, Number(seen) - Number(sent)) : Number.POSITIVE_INFINITY);
  }
  return times;
}

function print(label, times) {
  const s = [...times].sort((a, b) => a - b);
  console.log(
    `${label.padEnd(26)} median ${s[Math.floor(s.length / 2)].toFixed(1).padStart(6)}   slowest ${s[s.length - 1].toFixed(1).padStart(6)}   keys ${s.length}`,
  );
  console.log(`${"".padEnd(26)} each  ${times.map((t) => t.toFixed(0)).join(" ")}`);
}

/** A plain field at FIELD on an opaque box, focused and emptied; `bare` hides the app's elements. */
function fieldScript(bare) {
  return `(() => {
    document.getElementById("zv-floor")?.remove();
    const root = document.getElementById("root");
    if (root) root.style.display = ${bare ? '"none"' : '""'};
    for (const el of document.body.children) if (el !== root && el.id !== "zv-floor" && el.tagName === "DIV") el.style.display = ${bare ? '"none"' : '""'};
    const box = document.createElement("div");
    box.id = "zv-floor";
    box.style.cssText = "position:fixed;left:${FIELD.left - 10}px;top:${FIELD.top - 10}px;width:${FIELD.width + 20}px;height:${FIELD.height + 20}px;background:#fff;z-index:1000;";
    const f = document.createElement("input");
    f.type = "text";
    f.spellcheck = false;
    f.style.cssText = "position:absolute;left:10px;top:10px;width:${FIELD.width}px;height:${FIELD.height}px;box-sizing:border-box;font-size:15px;border:0;padding:0 8px;color:#000;background:#fff;outline:none;";
    box.append(f);
    document.body.append(box);
    f.focus();
    return document.activeElement === f;
  })()`;
}

await withInspectedProgram("zv-desktop-floor-", async (input) => {
    console.log(`${PROGRAM}`);
    for (let round = 0; round < ROUNDS; round++) {
      // The reference: the symbol search, opened and typed into as the keystroke bench does.
      await openField(input, "search");
      await sleep(2500);
      print("symbol search", await typeTimed(input, "urusd", { left: 400, top: 88, width: 560, height: 40 }));
      await input.line("key Escape");
      await sleep(1000);
      for (const [label, bare] of [["bare field, empty page", true], ["bare field over frame", false]]) {
        const page = await inspect();
        const r = await page.send("Runtime.evaluate", { expression: fieldScript(bare), returnByValue: true });
        page.close();
        if (r.result?.result?.value !== true) throw new Error(`floor: the field did not take the focus: ${JSON.stringify(r).slice(0, 300)}`);
        await sleep(1500);
        print(label, await typeTimed(input, TEXT, FIELD));
      }
      // Back to the app for the next round.
      const page = await inspect();
      await page.send("Runtime.evaluate", {
        expression: `document.getElementById("zv-floor")?.remove(); for (const el of document.body.children) if (el.tagName === "DIV") el.style.display = "";`,
      });
      page.close();
      await sleep(1500);
    }
});
