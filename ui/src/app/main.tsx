// The window page's entry: asks for the first chart's data, then loads the rest of the page. Only
// the first requests' code is in this entry, so they leave as soon as it arrives; the rest is
// fetched alongside (the page's HTML names its files) and runs once those requests are out.
import { first } from "./first";
import "../kit/fonts";
import "./styles/index.css";
import { zoneOffset } from "../engine/markets/zones";

const rest = import("./page");
// The server clocks read New York's offset as soon as the terminals are listed, and the page's
// first date formatter sets up the browser's time-zone data, which takes tens of milliseconds.
// Done now, it overlaps the rest's download instead of holding the first chart after it.
zoneOffset("America/New_York", Date.now() / 1000);
void rest.then((m) => m.startPage(first));
