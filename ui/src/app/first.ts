// The first code the window page runs: main imports it before anything else. It opens the core
// connection and asks for the first chart's data, then holds the rest of the page's script until
// the connection is on its way (at most FIRST_WAIT_MS). The rest is in files of its own, asked for
// here before that wait: the browser gets its modules ready (their files are named in the page's
// HTML and parsed as they arrive) while the connection opens, and runs them once this module and
// main have run. Its modules run and the page's state is built while the terminals are listed,
// and the first bars are asked for from here meanwhile, so by their answer the page has only its
// frame left to build. The typeface is asked for once the connection is on its way: asking for a
// face has the page resolve its style sheets' faces first, some milliseconds the connection would
// otherwise wait behind.
import { loadFirstFonts } from "./first-fonts";
import { firstRequests } from "./first-requests";
import { documentReady } from "./page-ready";

/** The longest the page's script waits for the connection to be opened. */
const FIRST_WAIT_MS = 100;

export const first = firstRequests();
export const rest = import("./page");
await first.connecting(FIRST_WAIT_MS);
// The faces are declared in the style sheets, which may still be on their way.
void documentReady().then(() => loadFirstFonts());
