// The window page's entry: asks for the first chart's data, then loads the rest of the page. Only
// the first requests' code is in this entry, so they leave as soon as it arrives; the rest is
// fetched alongside (the page's HTML names its files) and runs once those requests are out.
import { first } from "./first";
import "../kit/fonts";
import "./styles/index.css";

void import("./page").then((m) => m.startPage(first));
