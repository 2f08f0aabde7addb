// The first code of the window page's entry: main imports it before anything else. It takes over
// the first requests the page's HTML started as it was read (boot.ts), or, in a page built without
// that script, opens the core connection and asks for the first chart's data itself; then it holds
// the rest of the page's script until the connection is on its way (at most FIRST_WAIT_MS). The
// rest is in files of its own, which main asks for and runs once the window's first look at its
// chart has painted or is ruled out (first-look.ts, rest-files.ts), so neither their download nor
// their modules' running stands between the socket and the first bars' answer and paint. The
// typeface is asked for once the connection is on its way: asking for a face has the page resolve
// its style sheets' faces first, some milliseconds the connection would otherwise wait behind.
import { loadFirstFonts } from "./first-fonts";
import { firstRequests, takeStartedRequests } from "./first-requests";
import { documentReady } from "./page-ready";

/** The longest the page's script waits for the connection to be opened. */
const FIRST_WAIT_MS = 100;

export const first = takeStartedRequests() ?? firstRequests();
await first.connecting(FIRST_WAIT_MS);
// The faces are declared in the style sheets, which may still be on their way.
void documentReady().then(() => loadFirstFonts());
