// The window page's entry: asks for the first chart's data, then loads the rest of the page. Only
// the first requests' code is in this entry, so they leave as soon as it arrives (the page's HTML
// runs it as soon as its file is in, without waiting for the style sheets); the rest is fetched
// and run once the first look has painted or is ruled out (rest-files.ts), and the document and
// its sheets are in.
import { first } from "./first";
import "../kit/fonts";
import "./styles/index.css";
import { LocalStore, pageLocalStorage } from "../core/storage";
import { renameLegacyKeys } from "../core/settings-mirror";
import { SETTINGS_KEY } from "../features/workspace/settings";
import { prepareZoneData, resolveZone, zoneNeedsFormatter } from "../engine/markets/zones";
import { whenIdle } from "./idle";
import { documentReady } from "./page-ready";
import { firstLook, lookViewCode } from "./first-look";
import { pageQuery } from "../platform";
import { fetchRestScripts } from "./rest-files";

/** The longest the time-zone set-up below waits for the first bars to be asked for. */
const ZONES_WAIT_MS = 1_000;

// Setting up the browser's time-zone data takes tens of milliseconds. The broker's clock (on New
// York's rules or a fixed offset), UTC and New York need none of it, so with those the first chart
// does not wait for it: it is done once the window is idle, before a zone menu needs it. A display zone that does need it has it set up
// once the first bars are asked for, overlapping their answer and the rest's download instead of
// holding the first chart after them.
// The former product's keys are carried over before any read (the first requests may not have read yet).
const local = pageLocalStorage();
renameLegacyKeys(local);
const store = new LocalStore(local);
const stored = store.readJson<unknown>(SETTINGS_KEY, () => null);
const choice = stored !== null && typeof stored === "object" ? (stored as { timeZone?: unknown }).timeZone : undefined;
const city = typeof choice === "string" && choice !== "" && choice !== "server" && choice !== "utc" && choice !== "local";
if (choice === "local" || (city && zoneNeedsFormatter(choice))) {
  void first.asked(ZONES_WAIT_MS).then(() => prepareZoneData(resolveZone(choice) ?? "UTC"));
} else whenIdle(() => prepareZoneData());
// A plain first chart whose answers come before the page is built is drawn at once, and the page
// is built after that paint rather than ahead of it (first-look.ts). The look's code is its own
// (the chart engine's drawing, the pane's legend, Solid): the page's files are asked for only
// after its paint, all at once (rest-files.ts), and then run.
const look = firstLook(first, store, pageQuery("win") ?? "main", lookViewCode(() => import("./first-look-view")));
void look.restDue.then(() => fetchRestScripts());
void look.settled
  .then(() => Promise.all([import("./page"), documentReady()]))
  .then(([m]) => m.startPage(first, look));
