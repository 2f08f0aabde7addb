// Where a keystroke's time goes in the desktop program: starts `build/zentavira` (or
// ZV_DESKTOP_BIN) on the simulated feed as the keystroke bench does, opens the script editor
// (`--field editor`, the default), the symbol search (`--field search`) or a plain field over an
// empty page where the search's field is (`--field bare`, the floor), puts a few listeners on
// the page through WebKit's remote inspector (then closes it), types `--text` one key at a time
// (`--gap` ms apart, 150 by default as in the bench) and prints per key, in ms: the key to the
// screen showing it (XTest to the X server's picture, as the bench times it), and on the page's
// clock from the keydown's dispatch (its first listener): the end of the keydown's handlers, the
// end of the input event's handlers, the start of the next frame (its animation frames), the
// first task after that frame is painted, and the same after the frame that follows it (where
// the symbol search's rows are painted). The screen's time less the painted frame's is the input
// path before the page and the window's part (the frame handed to the program and drawn in).
// `--css TEXT` adds a style sheet to the page first, to try one.
// `node --experimental-websocket bench/desktop/key-work.mjs [--field editor|search|bare] [--text T] [--gap MS] [--css TEXT]`, under taskset.
import { addStyle, inspect, KEY_NAMES, openField, opt, SEARCH_FIELD, sleep, withInspectedProgram } from "./common.mjs";

const FIELD = opt("--field", "editor");
const TEXT = opt("--text", FIELD === "search" ? "urusd" : "const lagTest = 12345;");
const GAP_MS = Number(opt("--gap", "150"));
const CSS = opt("--css", null);

/** Listeners timing each key on the page's clock into window.__keyWork. */
const LISTEN = `(() => {
  const out = (window.__keyWork = []);
  let rec = null;
  addEventListener("keydown", (e) => {
    rec = { key: e.key, at: performance.now() };
    out.push(rec);
    const r = rec;
    requestAnimationFrame(() => {
      r.frame = performance.now() - r.at;
      setTimeout(() => (r.painted = performance.now() - r.at), 0);
      requestAnimationFrame(() => setTimeout(() => (r.next = performance.now() - r.at), 0));
    });
  }, true);
  addEventListener("keydown", () => rec && (rec.keydown = performance.now() - rec.at));
  addEventListener("input", () => rec && (rec.input = performance.now() - rec.at));
  return true;
})()`;

await withInspectedProgram("zv-desktop-key-work-", async (input) => {
    const page = await inspect();
    if (CSS !== null) await addStyle(page, CSS);
    let rect;
    if (FIELD === "bare") {
      // A plain field over an empty page (the app's elements hidden), where the symbol search's is.
      const make = `(() => {
        for (const el of document.body.children) if (el.tagName === "DIV") el.style.display = "none";
        const f = document.createElement("input");
        f.style.cssText = "position:fixed;left:400px;top:88px;width:560px;height:40px;box-sizing:border-box;font-size:15px;border:0;padding:0 8px;background:#fff;color:#000;outline:none";
        document.body.append(f);
        f.focus();
      })()`;
      await page.send("Runtime.evaluate", { expression: make });
      rect = SEARCH_FIELD;
    } else rect = await openField(input, FIELD);
    await sleep(2500);
    await page.send("Runtime.evaluate", { expression: LISTEN });
    page.close();
    // The inspector's going costs the page a while: the keys start after it.
    await sleep(2000);
    const screen = [];
    for (const ch of TEXT) {
      const [state, sent, seen] = (await input.line(`key-change ${KEY_NAMES[ch] ?? ch} ${rect} 3000`)).split(" ");
      screen.push(state === "ok" ? Number(seen) - Number(sent) : null);
      await sleep(GAP_MS);
    }
    const again = await inspect();
    const got = JSON.parse((await again.send("Runtime.evaluate", { expression: "JSON.stringify(window.__keyWork)", returnByValue: true })).result.result.value);
    again.close();
    const f = (v) => (v === null || v === undefined ? "-" : v.toFixed(1)).padStart(7);
    console.log(`key     screen  keydown    input    frame  painted     next`);
    [...TEXT].forEach((ch, i) => {
      const r = got[i] ?? {};
      console.log(`${JSON.stringify(ch).padEnd(5)} ${f(screen[i])}  ${f(r.keydown)}  ${f(r.input)}  ${f(r.frame)}  ${f(r.painted)}  ${f(r.next)}`);
    });
    const med = (xs) => {
      const s = xs.filter((x) => typeof x === "number").sort((a, b) => a - b);
      return s.length ? s[Math.floor(s.length / 2)] : null;
    };
    console.log(`median ${f(med(screen))}  ${f(med(got.map((r) => r.keydown)))}  ${f(med(got.map((r) => r.input)))}  ${f(med(got.map((r) => r.frame)))}  ${f(med(got.map((r) => r.painted)))}  ${f(med(got.map((r) => r.next)))}`);
});
