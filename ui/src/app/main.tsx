// The window page's entry: asks for the first chart's data, then loads the rest of the page. Only
// the first requests' code is in this entry, so they leave as soon as it arrives; the rest is
// fetched alongside (the page's HTML names its files) and runs once those requests are out.
import { first } from "./first";
import "../kit/fonts";
import "./styles/index.css";
import { zoneOffset } from "../engine/markets/zones";

/** The longest the time-zone set-up below waits for the first bars to be asked for. */
const ZONES_WAIT_MS = 1_000;

const rest = import("./page");
// The server clocks read New York's offset as soon as the terminals are listed, and the page's
// first date formatter sets up the browser's time-zone data, which takes tens of milliseconds.
// Done once the first bars are asked for, it overlaps their answer and the rest's download
// instead of holding the first chart after them (when the rest comes first, it does this itself).
void first.asked(ZONES_WAIT_MS).then(() => zoneOffset("America/New_York", Date.now() / 1000));
void rest.then((m) => m.startPage(first));
