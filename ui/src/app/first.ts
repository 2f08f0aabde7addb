// The first code the window page runs: main imports it before anything else. It opens the core
// connection and asks for the first chart's data, then holds the rest of the page's script until
// those requests are out (at most FIRST_WAIT_MS). The rest is a separate file that main loads after
// this, so the wait comes before the bulk of the module code: while it lasts the page reads the
// socket's first answers, and the bars travel while the rest is built.
import { loadFirstFonts } from "./first-fonts";
import { firstRequests } from "./first-requests";

/** The longest the page's script waits for the first requests to leave. */
const FIRST_WAIT_MS = 100;

export const first = firstRequests();
loadFirstFonts();
await first.asked(FIRST_WAIT_MS);
